// Faults on demand, as the program sees them on the wire, over both transports.
#include "wire_client.h"

#include "simulator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace simtest;
using sim::Faults;
using sim::Simulator;

namespace
{

// What one request should bring back: nothing, or its echo with one word changed.
struct Expect {
    // An empty {} in a case row means a plain echo, and {false} means no reply at all. With word
    // left at -1, value is not looked at.
    bool answered = true;
    int word = -1;
    uint16_t value = 0;
};

// requests and expect run in parallel: request i is checked against expect[i], so a row needs an
// Expect for each request. The rows are filled by position, so a new field belongs at the end;
// SplitReplies' 0, 0, 80, true set extraBytes, minLatencyMs, minLastByteMs and inPieces.
struct FaultCase {
    const char *name;
    Faults faults;
    std::vector<frame::Words> requests;
    std::vector<Expect> expect;
    int extraBytes = 0;    // bytes after the 36 of each reply
    int minLatencyMs = 0;  // a reply may not begin sooner ...
    int minLastByteMs = 0; // ... nor end sooner
    bool inPieces = false; // the first read must hold only part of the reply
    bool dropped = false;  // the link goes down: TCP closed, pty deaf
    int heard = -1;        // frames that reach the sensor; -1: all
};

// GoogleTest finds this overload by argument type and uses it to show the parameter, so a failure
// names the case.
void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

// Starts from default Faults and lets the lambda change the fields it cares about. It takes a
// plain function pointer, so the lambdas in the table cannot capture anything.
Faults with(void (*set)(Faults &))
{
    Faults f;
    set(f);
    return f;
}

const auto writeGeneral = request(frame::kWriteGeneral, {500, 0, 1});
const auto writeRow = request(frame::kWriteRow, {2, 10, 20, 30, 40, 50, 1});
const auto writeCalib = request(frame::kWriteCalib, {1000, 1010, 1020});

const FaultCase kCases[] = {
    {"SilenceAfterTwo",
     with([](Faults &f) { f.silenceAfter = 2; }),
     {writeGeneral, writeRow, writeCalib},
     {{}, {}, {false}}},
    {"Delay", with([](Faults &f) { f.delayMs = 150; }), {writeCalib}, {{}}, 0, 150},
    {"CorruptWordOfOneCommand",
     with([](Faults &f) {
         // Words count from 0 with the start word and the command first, so word 4 of writeRow {2,
         // 10, 20, ...} is the 20. Its lowest bit flips and 21 comes back, while writeGeneral, a
         // different command, is echoed unchanged.
         f.corruptWord = 4;
         f.corruptCommand = frame::kWriteRow;
     }),
     {writeGeneral, writeRow},
     {{}, {true, 4, 20 ^ 1}}},
    {"CorruptWordOfAnyCommand", with([](Faults &f) { f.corruptWord = 0; }), {writeCalib}, {{true, 0, 0x00AB}}},
    {"WrongStartWord",
     with([](Faults &f) { f.startWord = 0x01AA; }),
     {writeGeneral, writeCalib},
     {{true, 0, 0x01AA}, {true, 0, 0x01AA}}},
    {"SplitReplies",
     with([](Faults &f) {
         // Three pieces have two gaps of 40 ms between them, hence the 80 ms before the last byte
         // may arrive.
         f.splitPieces = 3;
         f.splitGapMs = 40;
     }),
     {writeRow},
     {{}},
     0,
     0,
     80,
     true},
    {"ExtraBytes", with([](Faults &f) { f.extraBytes = 5; }), {writeCalib}, {{}}, 5},
    {"DisconnectAfterOne",
     with([](Faults &f) { f.disconnectAfter = 1; }),
     {writeGeneral, writeCalib},
     {{}, {false}},
     0,
     0,
     0,
     false,
     true,
     1},
    {"DisconnectAtOnce",
     with([](Faults &f) { f.disconnectAfter = 0; }),
     {writeGeneral},
     {{false}},
     0,
     0,
     0,
     false,
     true,
     1},
};

class FaultOnWire : public ::testing::TestWithParam<std::tuple<FaultCase, Transport>>
{
};

TEST_P(FaultOnWire, ShowsOnTheWire)
{
    const auto &[c, transport] = GetParam();
    Simulator simulator;
    WireClient client;
    ASSERT_TRUE(client.open(transport, simulator));
    simulator.setFaults(c.faults);

    // For ExtraBytes this is 36 + 5 = 41.
    const int replySize = frame::kBytes + c.extraBytes;
    int sent = 0;
    for (size_t i = 0; i < c.requests.size(); ++i) {
        SCOPED_TRACE(i);
        const Expect &e = c.expect[i];
        // A drop looks different on each transport: TCP reports a disconnect, while the pty just
        // goes quiet and takes the ordinary unanswered branch below. In DisconnectAfterOne over
        // TCP the second request is not sent, because sent is already 1; in DisconnectAtOnce sent
        // is 0, so the request that sets off the drop still goes out.
        const bool tcpClosing = c.dropped && !e.answered && transport == Transport::Tcp;
        // Once the sensor has closed the conversation there is nothing to send on.
        if (!(tcpClosing && sent > 0)) {
            client.send(c.requests[i]);
            ++sent;
        }
        if (tcpClosing) {
            EXPECT_TRUE(client.waitForTcpDisconnect(2000));
            // The close must not be preceded by any part of a reply.
            EXPECT_TRUE(client.take().isEmpty());
            continue;
        }
        if (!e.answered) {
            EXPECT_TRUE(client.collect(250).isEmpty());
            continue;
        }
        const QByteArray got = client.read(replySize);
        // Fatal, so a short reply is not taken apart into words below. This is also the check that
        // counts the extra bytes.
        ASSERT_EQ(got.size(), replySize);
        frame::Words expected = echoOf(c.requests[i]);
        if (e.word >= 0)
            expected[static_cast<size_t>(e.word)] = e.value;
        EXPECT_EQ(wordsOf(got), expected);
        // The limits default to 0, so rows without a timing fault pass both checks.
        EXPECT_GE(client.msToFirstArrival(), c.minLatencyMs);
        EXPECT_GE(client.msToLastArrival(), c.minLastByteMs);
        if (c.inPieces) {
            // Guards first(), which must not be called on an empty list.
            ASSERT_FALSE(client.arrivals().isEmpty());
            EXPECT_LT(client.arrivals().first(), frame::kBytes);
        }
    }
    // The sensor records what reached it, answered or not; after a drop nothing does.
    const qsizetype heard = c.heard >= 0 ? c.heard : qsizetype(c.requests.size());
    // Both disconnect rows expect 1. In DisconnectAtOnce the frame that causes the drop is itself
    // recorded, though it gets no reply.
    EXPECT_EQ(simulator.received().size(), heard);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultOnWire,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Transport::Tcp, Transport::Pty)),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name unique, so the case names contain no spaces.
                             return std::string(std::get<0>(info.param).name) + transportName(std::get<1>(info.param));
                         });

// The transmit line dies partway through a reply: the peer gets the first
// bytes of it and then nothing, whatever it asks, until the faults are set again.
class TruncatedReply : public ::testing::TestWithParam<Transport>
{
};

TEST_P(TruncatedReply, PartOfOneReplyThenSilence)
{
    // Request number `after`, counted from 0, gets the cut reply. In the first case requests 0 and
    // 1 are echoed whole, request 2 brings 20 of its 36 bytes, and request 3 brings nothing.
    const struct {
        const char *name;
        int after, bytes;
        std::vector<frame::Words> requests;
    } cases[] = {
        {"echo after two frames", 2, 20, {writeGeneral, writeRow, writeCalib, writeGeneral}},
        {"version text at once, one byte short", 0, 35, {request(frame::kVersion), writeCalib}},
        {"a single byte of a data frame", 1, 1, {writeGeneral, request(frame::kDataRequest), writeRow}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Simulator simulator;
        WireClient client;
        ASSERT_TRUE(client.open(GetParam(), simulator));
        Faults f;
        f.truncateAfter = c.after;
        f.truncateBytes = c.bytes;
        simulator.setFaults(f);
        for (size_t i = 0; i < c.requests.size(); ++i) {
            SCOPED_TRACE(i);
            const frame::Words &req = c.requests[i];
            const int n = static_cast<int>(i);
            if (n < c.after) {
                // Requests ahead of the cut are compared with their echo, so a version or data
                // request cannot stand there.
                EXPECT_EQ(client.exchange(req), bytesOf(echoOf(req)));
                continue;
            }
            client.send(req);
            if (n > c.after) {
                EXPECT_TRUE(client.collect(250).isEmpty());
                continue;
            }
            QByteArray got = client.read(c.bytes);
            got += client.collect(250); // and nothing behind it
            ASSERT_EQ(got.size(), c.bytes);
            QByteArray whole = bytesOf(echoOf(req));
            // Word 1 is the command. For a data request the words after the start word are left at
            // zero, not at what was measured, so such a case can compare no more than the start
            // word; this one cuts after 1 byte.
            if (req[1] == frame::kVersion)
                whole = simulator.versionText();
            else if (req[1] == frame::kDataRequest) // a measurement: only its start word is known
                whole = bytesOf(frame::Words{frame::kReplyStart});
            EXPECT_EQ(got, whole.left(c.bytes));
        }
        // Deaf it is not: every frame reached it.
        EXPECT_EQ(simulator.received().size(), qsizetype(c.requests.size()));

        // Setting default faults must revive the same open connection.
        simulator.setFaults({});
        EXPECT_EQ(client.exchange(writeCalib), bytesOf(echoOf(writeCalib)));
    }
}

TEST_P(TruncatedReply, SilentSensorSendsNoGarbageEither)
{
    Simulator simulator;
    WireClient client;
    ASSERT_TRUE(client.open(GetParam(), simulator));
    Faults f;
    f.truncateAfter = 0;
    f.truncateBytes = 10;
    f.garbageMs = 20;
    simulator.setFaults(f);
    // The result is dropped on purpose: no request has been sent yet, so the cut has not happened
    // and noise is allowed.
    client.collect(60); // garbage may come before the cut
    client.send(writeCalib);
    // Takes in the cut reply and any noise sent ahead of it. At one burst every 20 ms, the 200 ms
    // of quiet checked next would otherwise hold about ten bursts.
    const QByteArray tail = client.collect(60);
    EXPECT_TRUE(client.collect(200).isEmpty());
    // Shows that the link did carry something, so the quiet is not that of a dead connection.
    EXPECT_FALSE(tail.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Faults, TruncatedReply, ::testing::Values(Transport::Tcp, Transport::Pty),
                         [](const auto &info) { return std::string(transportName(info.param)); });

TEST(SimFaults, PtyStaysQuietAfterTheDropUntilFaultsAreSetAgain)
{
    Simulator simulator;
    WireClient client;
    ASSERT_TRUE(client.open(Transport::Pty, simulator));
    Faults f;
    f.disconnectAfter = 1;
    simulator.setFaults(f);
    EXPECT_EQ(client.exchange(writeCalib).size(), frame::kBytes);
    // Asked twice, so that a link which loses one frame and then recovers would fail.
    EXPECT_TRUE(client.exchange(writeCalib, 250).isEmpty());
    EXPECT_TRUE(client.exchange(writeCalib, 250).isEmpty());

    simulator.setFaults({});
    EXPECT_EQ(client.exchange(writeCalib), bytesOf(echoOf(writeCalib)));
}

TEST(SimFaults, TcpServesTheNextClientAfterTheDrop)
{
    Simulator simulator;
    WireClient first;
    ASSERT_TRUE(first.open(Transport::Tcp, simulator));
    Faults f;
    f.disconnectAfter = 1;
    simulator.setFaults(f);
    EXPECT_EQ(first.exchange(writeCalib).size(), frame::kBytes);
    EXPECT_TRUE(first.waitForTcpDisconnect(2000));

    // The faults are not reset here, so the echo shows that the one-reply allowance used up by the
    // first client does not count against the second.
    WireClient second;
    ASSERT_TRUE(second.open(Transport::Tcp, simulator));
    EXPECT_EQ(second.exchange(writeCalib), bytesOf(echoOf(writeCalib)));
}

TEST(SimFaults, SilentSensorStillActsOnWhatItHears)
{
    Simulator simulator;
    WireClient client;
    ASSERT_TRUE(client.open(Transport::Tcp, simulator));
    Faults f;
    f.silenceAfter = 0;
    simulator.setFaults(f);
    EXPECT_TRUE(client.exchange(writeCalib, 250).isEmpty());
    // The write took effect although its echo was withheld. The parentheses keep the commas in the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(simulator.factors(), (sim::Factors{1000, 1010, 1020}));
}

TEST(SimFaults, GarbageArrivesUnaskedUntilSwitchedOff)
{
    for (Transport t : {Transport::Tcp, Transport::Pty}) {
        SCOPED_TRACE(transportName(t));
        Simulator simulator;
        WireClient client;
        ASSERT_TRUE(client.open(t, simulator));
        Faults f;
        f.garbageMs = 20;
        f.garbageBytes = 4;
        simulator.setFaults(f);
        // Twelve bytes are three bursts of 4. More may have come by the time the read returns, so
        // the size is checked as a minimum and as a multiple of 4.
        const QByteArray noise = client.read(12, 2000);
        EXPECT_GE(noise.size(), 12);
        EXPECT_EQ(noise.size() % 4, 0);

        simulator.setFaults({});
        // Clears noise that was already on its way when the faults were reset.
        client.collect(30);
        EXPECT_TRUE(client.collect(200).isEmpty());
        // The client sent nothing, so the sensor's own noise must not show up as a request.
        EXPECT_TRUE(simulator.received().isEmpty());
    }
}

TEST(SimFaults, SameSeedSameNoise)
{
    // Garbage and measurement noise come from one seeded generator.
    const auto run = [](quint32 seed) {
        Simulator simulator(seed);
        simulator.setScene(sim::Scene::fixed(0x808080));
        QList<frame::Words> frames;
        for (int i = 0; i < 5; ++i) {
            // Measured directly, without a transport, so wire timing cannot affect the comparison.
            frames.append(simulator.measure());
            frames.last()[12] = 0; // the temperature drifts with the clock
        }
        return frames;
    };
    EXPECT_EQ(run(3), run(3));
    // Without this, a generator that ignored its seed would pass.
    EXPECT_NE(run(3), run(4));
}

} // namespace
