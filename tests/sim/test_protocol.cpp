// The simulator as a protocol peer: every command's sensor-side meaning,
// checked through a real TCP socket and through the pseudo-terminal.
#include "wire_client.h"

#include "colour_model.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace simtest;
using sim::Simulator;

namespace
{

class Wire : public ::testing::TestWithParam<Transport>
{
  protected:
    void SetUp() override { ASSERT_TRUE(client.open(GetParam(), simulator)); }

    frame::Words ask(const frame::Words &w)
    {
        const QByteArray reply = client.exchange(w);
        EXPECT_EQ(reply.size(), frame::kBytes) << "reply to command " << w[1];
        return reply.size() == frame::kBytes ? wordsOf(reply) : frame::Words{};
    }

    Simulator simulator{7};
    WireClient client;
};

std::string paramName(const ::testing::TestParamInfo<Transport> &info)
{
    return transportName(info.param);
}

TEST_P(Wire, GeneralParametersAndRowsRoundTripThroughRam)
{
    const auto general =
        request(frame::kWriteGeneral, {321, 1, 4, 2, 10, 77, 40, 2, 3, 0, 1, 1000, 3000, 1, 0xBEEF, 0xCAFE});
    const auto row = request(frame::kWriteRow, {30, 1111, 2222, 33, 444, 55, 9});

    EXPECT_EQ(ask(general), echoOf(general));
    EXPECT_EQ(ask(row), echoOf(row));

    // The sensor keeps what it was given, maxcolno 40 and the spare words included.
    frame::Words expected3 = echoOf(general);
    expected3[1] = frame::kReadGeneral;
    EXPECT_EQ(ask(request(frame::kReadGeneral)), expected3);
    EXPECT_EQ(ask(request(frame::kReadRow, {30})), (frame::Words{0xAA, 4, 30, 1111, 2222, 33, 444, 55, 9}));
    EXPECT_EQ(simulator.ram()[196], 1111);
    EXPECT_EQ(simulator.ram()[201], 9);

    // The bytes on the wire, in order.
    ASSERT_EQ(simulator.received().size(), 4);
    EXPECT_EQ(simulator.received()[0], general);
    EXPECT_EQ(simulator.received()[1], row);
    EXPECT_EQ(simulator.received()[3], request(frame::kReadRow, {30}));
}

TEST_P(Wire, RowsBeyondTheTableChangeNothing)
{
    const sim::Image before = simulator.ram();
    const auto write = request(frame::kWriteRow, {31, 5, 5, 5, 5, 5, 5});
    EXPECT_EQ(ask(write), echoOf(write));
    EXPECT_EQ(simulator.ram(), before);
    EXPECT_EQ(ask(request(frame::kReadRow, {31})), (frame::Words{0xAA, 4, 31}));
}

TEST_P(Wire, EepromHoldsWhatWasStoredUntilLoaded)
{
    const auto first = request(frame::kWriteGeneral, {100, 0, 8});
    const auto second = request(frame::kWriteGeneral, {900, 1, 2});
    const auto store = request(frame::kStoreEeprom);
    const auto load = request(frame::kLoadEeprom);

    ask(first);
    EXPECT_NE(simulator.eeprom()[0], 100) << "a RAM write reached the EEPROM";
    EXPECT_EQ(ask(store), echoOf(store));
    ask(second);
    EXPECT_EQ(simulator.eeprom()[0], 100);
    EXPECT_EQ(ask(request(frame::kReadGeneral))[2], 900);

    EXPECT_EQ(ask(load), echoOf(load));
    const frame::Words general = ask(request(frame::kReadGeneral));
    EXPECT_EQ(general[2], 100);
    EXPECT_EQ(general[3], 0);
    EXPECT_EQ(general[4], 8);
}

TEST_P(Wire, VersionReplyIsExactly36BytesOfText)
{
    struct Case {
        QByteArray set;
        QByteArray expected;
    };
    const QByteArray full("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    const Case cases[] = {
        {{}, "VANTOR-SIM  V6.3  SIMULATED SENSOR  "},
        {"V1", "V1" + QByteArray(34, ' ')},
        {full + "TOOLONG", full},
        {QByteArray("\0VOID", 5), QByteArray("\0VOID", 5) + QByteArray(31, ' ')},
    };
    for (const Case &c : cases) {
        if (!c.set.isEmpty())
            simulator.setVersionText(c.set);
        EXPECT_EQ(client.exchange(request(frame::kVersion)), c.expected);
        EXPECT_TRUE(client.collect(50).isEmpty()) << "bytes after the version text";
    }
}

TEST_P(Wire, CalibrationFactorsAndCubeRootMemory)
{
    const auto factors = request(frame::kWriteCalib, {900, 1100, 1024});
    EXPECT_EQ(ask(factors), echoOf(factors));
    EXPECT_EQ(ask(request(frame::kReadCalib)), (frame::Words{0xAA, 31, 900, 1100, 1024}));

    const auto start = request(frame::kCubeRootStart, {0x1700});
    EXPECT_EQ(ask(start), echoOf(start));
    EXPECT_EQ(simulator.tableAddress(), 0x1700);

    const sim::CubeTable before = simulator.cubeTable();
    // A full block, the short last block, and a block that runs past the table's end.
    const auto first = request(frame::kCubeRootBlock, {0x1700, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    const auto last = request(frame::kCubeRootBlock, {0x1700 + 252, 4, 501, 502, 503, 504});
    const auto over = request(frame::kCubeRootBlock, {0x1700 + 254, 4, 901, 902, 903, 904});
    for (const auto &block : {first, last, over})
        EXPECT_EQ(ask(block), echoOf(block));

    const sim::CubeTable &t = simulator.cubeTable();
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(t[13], 14);
    EXPECT_EQ(t[14], before[14]);
    EXPECT_EQ(t[252], 501);
    EXPECT_EQ(t[253], 502);
    EXPECT_EQ(t[254], 901);
    EXPECT_EQ(t[255], 902);
}

TEST_P(Wire, UnknownCommandsAreEchoed)
{
    const auto odd = request(99, {1, 2, 3, 0xFFFF});
    EXPECT_EQ(ask(odd), echoOf(odd));
}

TEST_P(Wire, LineNoiseBeforeARequestAndARequestInPiecesAreTolerated)
{
    const auto w = request(frame::kWriteCalib, {1000, 1001, 1002});
    client.sendRaw(QByteArray("\x13\x00\xAA\x55", 4));
    const QByteArray bytes = bytesOf(w);
    client.sendRaw(bytes.left(10));
    pause(20);
    client.sendRaw(bytes.mid(10));
    EXPECT_EQ(client.read(frame::kBytes), bytesOf(echoOf(w)));
    EXPECT_EQ(simulator.received().size(), 1);
}

TEST_P(Wire, DataFrameFollowsTheWordMap)
{
    simulator.setScene(sim::Scene::fixed(0xC06030));
    ask(request(frame::kWriteCalib, {800, 1024, 1200}));
    // No active rows: nothing can match.
    ask(request(frame::kWriteGeneral, {600, 0, 4, 0, 0, 10, 0, 1, 0, 0, 0}));

    for (int i = 0; i < 3; ++i) {
        const frame::Words d = ask(request(frame::kDataRequest));
        SCOPED_TRACE(i);
        EXPECT_EQ(d[0], 0xAA);
        EXPECT_EQ(d[1], 5);
        EXPECT_EQ(d[2], d[9] * 800 / 1024);
        EXPECT_EQ(d[3], d[10]);
        EXPECT_EQ(d[4], std::min(d[11] * 1200 / 1024, 4095));
        const sim::Coordinates xy = sim::xyInt(d[2], d[3], d[4]);
        EXPECT_EQ(d[5], xy.x);
        EXPECT_EQ(d[6], xy.y);
        EXPECT_EQ(d[7], xy.z);
        // The colour really is reddish orange, at a level set by power 600.
        EXPECT_GT(d[9], d[10]);
        EXPECT_GT(d[10], d[11]);
        EXPECT_NEAR(d[9], 12 + 0xC0 / 255.0 * 600 * 4.095, 30);
        EXPECT_EQ(d[8], 255);
        EXPECT_EQ(d[13], 255);
        EXPECT_GE(d[12], 30);
        EXPECT_LE(d[12], 40);
        EXPECT_EQ(d[14], 0);
        EXPECT_EQ(d[15] | d[16] | d[17], 0);
    }

    // In the s/i modes the same words carry s, i and M, through the cube-root memory.
    ask(request(frame::kWriteGeneral, {600, 0, 4, 0, 0, 10, 0, 1, 0, 0, 1}));
    const frame::Words d = ask(request(frame::kDataRequest));
    const sim::Coordinates si = sim::siM(d[2], d[3], d[4], simulator.cubeTable());
    EXPECT_EQ(d[5], si.x);
    EXPECT_EQ(d[6], si.y);
    EXPECT_EQ(d[7], si.z);
    EXPECT_GT(d[5], 5000) << "red over green lies right of grey";
    EXPECT_LE(d[5], 10000);
    EXPECT_LE(d[6], 4000);
    EXPECT_LE(d[7], 1200);
}

TEST_P(Wire, ColourNumberAndGroupFollowTheTaughtRow)
{
    simulator.setScene(sim::Scene::fixed(0x3050C0));
    ask(request(frame::kWriteGeneral, {500, 0, 1, 0, 0, 100, 0, 1, 0, 0, 0}));
    const frame::Words seen = ask(request(frame::kDataRequest));

    // Teach row 3 at the colour seen, group 7, and make rows 0..3 active with groups on.
    ask(request(frame::kWriteRow, {3, seen[5], seen[6], 100, seen[7], 100, 7}));
    ask(request(frame::kWriteGeneral, {500, 0, 1, 0, 0, 100, 4, 1, 0, 0, 0, 0, 0, 1}));
    frame::Words d = ask(request(frame::kDataRequest));
    EXPECT_EQ(d[8], 3);
    EXPECT_EQ(d[13], 7);

    // Row 3 outside the active rows, and the intensity limit above the signal.
    ask(request(frame::kWriteGeneral, {500, 0, 1, 0, 0, 100, 3, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(ask(request(frame::kDataRequest))[8], 255);
    ask(request(frame::kWriteGeneral, {500, 0, 1, 0, 0, 4000, 4, 1, 0, 0, 0, 0, 0, 1}));
    d = ask(request(frame::kDataRequest));
    EXPECT_EQ(d[8], 255);
    EXPECT_EQ(d[13], 255);
}

TEST_P(Wire, AutomaticSendingFollowsTheTriggerInput)
{
    sim::Scene scene;
    scene.steps = {{0x202020, 80, false}, {0xE0E0E0, 80, true}};
    simulator.setScene(scene);
    EXPECT_TRUE(client.collect(200).isEmpty()) << "sent before being asked to";

    client.send(request(frame::kAutoSend, {1}));
    // Two frames of their own, each taken while the object is in front of the sensor.
    const QByteArray two = client.read(2 * frame::kBytes, 3000);
    ASSERT_GE(two.size(), 2 * frame::kBytes);
    for (int i = 0; i < 2; ++i) {
        const frame::Words d = wordsOf(two.mid(i * frame::kBytes, frame::kBytes));
        EXPECT_EQ(d[0], 0xAA);
        EXPECT_EQ(d[1], 5);
        EXPECT_EQ(d[14], 1);
        EXPECT_GT(d[9], 1500) << "frame taken on the dark belt";
    }

    client.send(request(frame::kAutoSend, {0}));
    client.collect(30); // a frame may have been on its way
    EXPECT_TRUE(client.collect(300).isEmpty()) << "still sending after the stop";
    EXPECT_FALSE(simulator.autoSend());
}

TEST_P(Wire, TriggerEventOnDemandSendsOneFrame)
{
    simulator.setScene(sim::Scene::fixed(0x808080));
    simulator.fireTrigger();
    EXPECT_TRUE(client.collect(50).isEmpty()) << "sent without automatic sending on";

    client.send(request(frame::kAutoSend, {1}));
    pause(20);
    simulator.fireTrigger();
    const QByteArray frameBytes = client.read(frame::kBytes);
    ASSERT_EQ(frameBytes.size(), frame::kBytes);
    EXPECT_EQ(wordsOf(frameBytes)[14], 1);
}

// At a set rate the sensor sends on its own steadily, every frame it
// counts reaches the peer whole, and the stop ends it.
TEST_P(Wire, AutomaticSendingAtASetRate)
{
    simulator.setScene(sim::Scene::fixed(0x808080)); // no trigger events
    simulator.setAutoRate(200);
    EXPECT_TRUE(client.collect(100).isEmpty()) << "sent before being asked to";
    client.send(request(frame::kAutoSend, {1}));
    const QByteArray got = client.collect(500);
    client.send(request(frame::kAutoSend, {0}));
    const QByteArray rest = got + client.collect(100);
    ASSERT_EQ(rest.size() % frame::kBytes, 0);
    const qsizetype frames = rest.size() / frame::kBytes;
    EXPECT_EQ(frames, simulator.autoFramesSent());
    EXPECT_GE(frames, 80);
    EXPECT_LE(frames, 125);
    for (qsizetype i = 0; i < frames; ++i) {
        const frame::Words d = wordsOf(rest.mid(i * frame::kBytes, frame::kBytes));
        EXPECT_EQ(d[0], 0xAA);
        EXPECT_EQ(d[1], 5);
    }
    EXPECT_TRUE(client.collect(200).isEmpty()) << "still sending after the stop";
}

INSTANTIATE_TEST_SUITE_P(Transports, Wire, ::testing::Values(Transport::Tcp, Transport::Pty), paramName);

TEST(SimTcp, ANewClientReplacesTheOld)
{
    Simulator simulator;
    WireClient first, second;
    ASSERT_TRUE(first.open(Transport::Tcp, simulator));
    ASSERT_TRUE(second.open(Transport::Tcp, simulator));
    EXPECT_TRUE(first.waitForTcpDisconnect(2000));
    const auto w = request(frame::kReadCalib);
    EXPECT_EQ(second.exchange(w), bytesOf(frame::Words{0xAA, 31, 1024, 1024, 1024}));
}

TEST(SimPty, PacedRepliesTakeTheWireTime)
{
    Simulator simulator;
    simulator.setPaceAtBaud(true);
    WireClient client;
    ASSERT_TRUE(client.open(Transport::Pty, simulator));
    const auto w = request(frame::kWriteCalib, {1, 2, 3});
    EXPECT_EQ(client.exchange(w), bytesOf(echoOf(w)));
    // 36 bytes of 10 bits at 19200 baud take 18.75 ms each way: the reply
    // starts only once the request is whole on the line, and its first byte
    // has crossed the line after that.
    EXPECT_GE(client.msToFirstArrival(), 19);
    EXPECT_GE(client.msToLastArrival(), 37);
}

// A peer that floods the sensor with requests and never reads a reply. The
// sensor goes on hearing and acting on every request, but what it holds for
// that peer stays within its limit; once the peer reads again it gets whole
// replies and is served as before.
class SilentPeer
{
  public:
    ~SilentPeer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool open(Transport t, Simulator &sim)
    {
        if (t == Transport::Pty) {
            const QString path = sim.openPty();
            fd_ = path.isEmpty() ? -1 : ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            termios tio{};
            if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0)
                return false;
            ::cfmakeraw(&tio);
            return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
        }
        if (!sim.listenTcp())
            return false;
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // A small window, so the kernel's own buffers fill soon.
        const int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(sim.tcpPort());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool taken = false;
        const auto c = QObject::connect(&sim, &Simulator::clientConnected, &sim, [&] { taken = true; });
        const bool ok = ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                        waitFor(
                            &sim, &Simulator::clientConnected, [&] { return taken; }, 2000);
        QObject::disconnect(c);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        return ok;
    }

    // Writes what the kernel takes of `pending` and drops that from it.
    void push(QByteArray &pending)
    {
        const ssize_t n = ::write(fd_, pending.constData(), static_cast<size_t>(pending.size()));
        if (n > 0)
            pending.remove(0, n);
    }

    // Reads everything until nothing more comes for quietMs.
    QByteArray drain(int quietMs)
    {
        QByteArray all;
        for (;;) {
            pause(quietMs);
            char buf[65536];
            qsizetype got = 0;
            ssize_t n;
            while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
                all.append(buf, n);
                got += n;
            }
            if (got == 0)
                return all;
        }
    }

    QByteArray exchange(const frame::Words &w, int timeoutMs = 2000)
    {
        QByteArray out = bytesOf(w);
        push(out);
        QByteArray in;
        QElapsedTimer t;
        t.start();
        while (in.size() < frame::kBytes && t.elapsed() < timeoutMs) {
            pause(5);
            char buf[256];
            ssize_t n;
            while ((n = ::read(fd_, buf, sizeof buf)) > 0)
                in.append(buf, n);
        }
        return in;
    }

  private:
    int fd_ = -1;
};

struct FloodCase {
    Transport transport;
    int delayMs; // replies waiting for their time are held too
};

void PrintTo(const FloodCase &c, std::ostream *os)
{
    *os << transportName(c.transport) << ", replies held " << c.delayMs << " ms";
}

class Flood : public ::testing::TestWithParam<FloodCase>
{
};

TEST_P(Flood, WhatASilentPeerCostsStaysWithinTheLimit)
{
    const FloodCase c = GetParam();
    Simulator simulator;
    simulator.setRecording(false);
    qsizetype heard = 0;
    QObject::connect(&simulator, &Simulator::frameReceived, &simulator, [&] { ++heard; });
    SilentPeer peer;
    ASSERT_TRUE(peer.open(c.transport, simulator));
    sim::Faults f;
    f.delayMs = c.delayMs;
    simulator.setFaults(f);
    const auto held = [&] {
        return c.transport == Transport::Tcp ? simulator.tcpHeldBytes() : simulator.ptyHeldBytes();
    };

    // Requests until the sensor holds nearly all it may, then as many again
    // as would fill it a few times over.
    constexpr qsizetype kLimit = Simulator::kMaxHeldBytes;
    constexpr qsizetype kGiveUp = 64 * 1024 * 1024;
    qsizetype sent = 0, built = 0, maxHeld = 0, afterFull = -1;
    QByteArray pending;
    // Each request numbered in its first factor, so the last one heard shows.
    const auto step = [&](qsizetype upTo) {
        while (pending.size() < 64 * frame::kBytes)
            pending += bytesOf(request(frame::kWriteCalib, {static_cast<uint16_t>(built++), 1, 2}));
        QByteArray chunk = pending.left(upTo);
        const qsizetype before = chunk.size();
        peer.push(chunk);
        const qsizetype n = before - chunk.size();
        pending.remove(0, n);
        sent += n;
        if (afterFull >= 0)
            afterFull += n;
        QCoreApplication::processEvents();
        maxHeld = std::max(maxHeld, held());
    };
    while (afterFull < 4 * kLimit && sent < kGiveUp) {
        step(kLimit);
        ASSERT_LE(held(), kLimit) << "after " << sent << " bytes of requests";
        if (afterFull < 0 && held() > kLimit - 2 * frame::kBytes)
            afterFull = 0;
    }
    ASSERT_GE(afterFull, 0) << "the sensor never had to hold back; held at most " << maxHeld;
    while (sent % frame::kBytes != 0) // the last request whole
        step(frame::kBytes - sent % frame::kBytes);
    ASSERT_LE(maxHeld, kLimit);

    // Everything sent was heard and acted on, answered or not.
    waitFor(
        &simulator, &Simulator::frameReceived, [&] { return heard * frame::kBytes == sent; }, 2000);
    EXPECT_EQ(heard * frame::kBytes, sent);
    EXPECT_EQ(simulator.factors()[0], static_cast<uint16_t>(sent / frame::kBytes - 1));
    EXPECT_LE(held(), kLimit);

    if (c.delayMs == 0) {
        // Replies that did not fit were dropped whole: the peer finds only
        // complete frames, and the next request is answered as ever.
        const QByteArray backlog = peer.drain(100);
        EXPECT_GT(backlog.size(), 0);
        EXPECT_EQ(backlog.size() % frame::kBytes, 0);
        const auto w = request(frame::kWriteCalib, {7, 8, 9});
        EXPECT_EQ(peer.exchange(w), bytesOf(echoOf(w)));
    }
}

INSTANTIATE_TEST_SUITE_P(Sim, Flood,
                         ::testing::Values(FloodCase{Transport::Tcp, 0}, FloodCase{Transport::Pty, 0},
                                           FloodCase{Transport::Tcp, 60'000}, FloodCase{Transport::Pty, 60'000}),
                         [](const auto &info) {
                             return std::string(transportName(info.param.transport)) +
                                    (info.param.delayMs ? "Delayed" : "");
                         });

} // namespace
