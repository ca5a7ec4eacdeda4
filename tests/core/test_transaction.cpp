// The asynchronous transactions against a simulated sensor in this
// process: the frames on the wire are those the sensor has always been
// sent, each failure names its step, two sensors' transactions run side by
// side, nothing inside them waits in a nested loop, and the link's token is
// theirs while they run.
#include "core/calibration.h"
#include "core/cuberoot.h"
#include "core/frame.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/transaction.h"
#include "core/transactions.h"
#include "simulator.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace
{

QByteArray digestOf(const QList<frame::Words> &frames)
{
    QByteArray bytes;
    for (const frame::Words &w : frames) {
        uint8_t b[frame::kBytes];
        frame::encode(w, b);
        bytes.append(reinterpret_cast<const char *>(b), frame::kBytes);
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16);
}

// Runs the event loop itself, not WaitUntil: a wait inside a transaction
// shows as InsideWait() then.
bool spin(const std::function<bool()> &done, int ms = 10000)
{
    QEventLoop loop;
    QTimer tick, limit;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(2);
    limit.start(ms);
    if (!done())
        loop.exec();
    return done();
}

// Runs one transaction from the event loop to its end; false when it did
// not end.
bool runAsync(Transaction &t, int *finishedCount = nullptr, bool *nested = nullptr)
{
    int count = 0;
    QObject::connect(&t, &Transaction::finished, &t, [&] {
        ++count;
        if (nested)
            *nested |= InsideWait();
    });
    if (!t.start())
        return false;
    const bool ended = spin([&] { return t.ended(); });
    spin([] { return false; }, 20); // a second finished() would come now
    if (finishedCount)
        *finishedCount = count;
    return ended;
}

struct Peer {
    explicit Peer(quint32 seed = 7) : sim(seed)
    {
        sim.setVersionText("GOLDEN 1.0");
        sim.setRecording(true);
    }
    bool open()
    {
        if (!sim.listenTcp())
            return false;
        SensorLink &l = sensor.link();
        l.comprotocol = PROTOCOL_TCP;
        l.ipBuf = QStringLiteral("127.0.0.1");
        l.portNum = sim.tcpPort();
        l.initTCP(kConnectTimeoutMs);
        return l.ret == 0;
    }
    void fillImage(int salt = 0)
    {
        for (int i = 0; i < frame::kParaWords; ++i)
            sensor.pp[i] = static_cast<uint16_t>((i * 37 + 11 + salt) & 0x3FF);
        sensor.cfrot = 1001;
        sensor.cfgruen = 1002;
        sensor.cfblau = 1003;
    }
    sim::Simulator sim;
    Sensor sensor;
};

// The frames each transaction put on the wire before it was made
// asynchronous, one after the other on one sensor (the words a command does
// not define are those the frame before left): their count and digest.
struct Golden {
    const char *name;
    int frames;
    const char *digest;
    std::function<std::unique_ptr<Transaction>(Sensor &)> make;
    std::function<bool(Sensor &)> blocking;
};
std::array<uint16_t, 3> factorsRead{};
const Golden kGolden[] = {
    {"write RAM", 32, "21d70ce89cfec211", [](Sensor &s) { return ParameterWrite(s, false); },
     [](Sensor &s) { return WriteParameters(s, false); }},
    {"write EEPROM", 33, "b8cd06ad524ad65e", [](Sensor &s) { return ParameterWrite(s, true); },
     [](Sensor &s) { return WriteParameters(s, true); }},
    {"read RAM", 32, "2db7d4a1eb1f0dec", [](Sensor &s) { return ParameterRead(s, false); },
     [](Sensor &s) { return ReadParameters(s, false); }},
    {"read EEPROM", 33, "d12a42fb6d586967", [](Sensor &s) { return ParameterRead(s, true); },
     [](Sensor &s) { return ReadParameters(s, true); }},
    {"version", 2, "e39156b5b181fd0a", [](Sensor &s) { return VersionRead(s); },
     [](Sensor &s) { return ReadVersion(s); }},
    {"factors write", 1, "87dfa1cc32723f26", [](Sensor &s) { return FactorWrite(s); },
     [](Sensor &s) { return WriteCalibrationFactors(s); }},
    {"factors read", 1, "2b684fdd4f2ee01d", [](Sensor &s) { return FactorRead(s); },
     [](Sensor &s) { return ReadCalibrationFactors(s, factorsRead); }},
    {"cube root", 20, "6275fb088b09082c", [](Sensor &s) { return CubeRootTableWrite(s); },
     [](Sensor &s) { return SendCubeRootTable(s).complete(); }},
    {"stop sending", 1, "e8a3d5f613270037", [](Sensor &s) { return AutoSendStop(s); },
     [](Sensor &s) { return StopAutoSend(s); }},
};

TEST(Transaction, FramesOnTheWireAreThoseTheSensorWasAlwaysSent)
{
    for (const bool async : {true, false}) {
        Peer p;
        ASSERT_TRUE(p.open());
        p.fillImage();
        for (const Golden &g : kGolden) {
            SCOPED_TRACE(std::string(g.name) + (async ? " async" : " blocking"));
            p.sim.clearReceived();
            if (async) {
                const std::unique_ptr<Transaction> t = g.make(p.sensor);
                int finished = 0;
                ASSERT_TRUE(runAsync(*t, &finished));
                EXPECT_TRUE(t->succeeded()) << t->stop().reason.toStdString();
                EXPECT_EQ(finished, 1);
            } else {
                EXPECT_TRUE(g.blocking(p.sensor));
            }
            spin([&] { return p.sim.received().size() >= g.frames; }, 1000);
            EXPECT_EQ(p.sim.received().size(), g.frames);
            EXPECT_EQ(digestOf(p.sim.received()).toStdString(), g.digest);
        }
        EXPECT_TRUE(QByteArray(p.sensor.link().version).startsWith("GOLDEN 1.0"));
    }
}

TEST(Transaction, StandaloneEepromLoadAndStoreAreOneEchoedFrame)
{
    Peer p;
    ASSERT_TRUE(p.open());
    using Make = std::unique_ptr<Transaction> (*)(Sensor &);
    const std::pair<Make, uint16_t> kinds[] = {{&EepromLoad, frame::kLoadEeprom}, {&EepromStore, frame::kStoreEeprom}};
    for (const auto &[make, command] : kinds) {
        p.sim.clearReceived();
        const std::unique_ptr<Transaction> t = make(p.sensor);
        ASSERT_TRUE(runAsync(*t));
        EXPECT_TRUE(t->succeeded());
        ASSERT_EQ(p.sim.received().size(), 1);
        EXPECT_EQ(p.sim.received().front()[1], command);
        EXPECT_EQ(p.sensor.link().comecho, 1);
    }
}

// Where a transaction stops when the sensor falls silent, garbles a word or
// answers with the wrong start word at one of its frames.
struct StopCase {
    const char *name;
    std::function<std::unique_ptr<Transaction>(Sensor &)> make;
    sim::Faults faults;
    TransferStop::Step step;
    int row;
    const char *reason;
    int framesSent; // what reached the sensor
};

sim::Faults silentAfter(int n)
{
    sim::Faults f;
    f.silenceAfter = n;
    return f;
}
sim::Faults corrupt(int word, int command)
{
    sim::Faults f;
    f.corruptWord = word;
    f.corruptCommand = command;
    return f;
}
sim::Faults startWord(int w)
{
    sim::Faults f;
    f.startWord = w;
    return f;
}

const StopCase kStops[] = {
    {"write general", [](Sensor &s) { return ParameterWrite(s, false); }, silentAfter(0), TransferStop::General, -1,
     "TIMEOUT", 1},
    {"write row 0", [](Sensor &s) { return ParameterWrite(s, false); }, silentAfter(1), TransferStop::Row, 0, "TIMEOUT",
     2},
    {"write row 30", [](Sensor &s) { return ParameterWrite(s, true); }, silentAfter(31), TransferStop::Row, 30,
     "TIMEOUT", 32},
    {"write row echo", [](Sensor &s) { return ParameterWrite(s, true); }, corrupt(5, frame::kWriteRow),
     TransferStop::Row, 0, "echo differs", 2},
    {"store", [](Sensor &s) { return ParameterWrite(s, true); }, silentAfter(32), TransferStop::Store, -1, "TIMEOUT",
     33},
    {"load", [](Sensor &s) { return ParameterRead(s, true); }, silentAfter(0), TransferStop::Load, -1, "TIMEOUT", 1},
    // The general read's failure is told, but row 0 is still read.
    {"read general", [](Sensor &s) { return ParameterRead(s, false); }, silentAfter(0), TransferStop::General, -1,
     "TIMEOUT", 2},
    {"read row 7", [](Sensor &s) { return ParameterRead(s, true); }, silentAfter(9), TransferStop::Row, 7, "TIMEOUT",
     10},
    {"read start word", [](Sensor &s) { return ParameterRead(s, false); }, startWord(0x00AB), TransferStop::General, -1,
     "wrong reply", 2},
    {"version", [](Sensor &s) { return VersionRead(s, 0.2, 200); }, silentAfter(1), TransferStop::Version, -1,
     "TIMEOUT", 2},
    {"factors write", [](Sensor &s) { return FactorWrite(s); }, corrupt(3, frame::kWriteCalib), TransferStop::Factors,
     -1, "echo differs", 1},
    {"factors read", [](Sensor &s) { return FactorRead(s); }, startWord(0x0055), TransferStop::Factors, -1,
     "wrong reply", 1},
    {"table start", [](Sensor &s) { return CubeRootTableWrite(s); }, silentAfter(0), TransferStop::TableStart, -1,
     "TIMEOUT", 1},
    {"table block 0", [](Sensor &s) { return CubeRootTableWrite(s); }, silentAfter(1), TransferStop::TableBlock, 0,
     "TIMEOUT", 2},
    {"table block echo", [](Sensor &s) { return CubeRootTableWrite(s); }, corrupt(17, frame::kCubeRootBlock),
     TransferStop::TableBlock, 0, "echo differs", 2},
    {"table block 18", [](Sensor &s) { return CubeRootTableWrite(s); }, silentAfter(19), TransferStop::TableBlock, 18,
     "TIMEOUT", 20},
};

class ReplyScale : public ::testing::Test
{
  protected:
    void SetUp() override { SetReplyWaitScale(0.05); }
    void TearDown() override
    {
        SetReplyWaitScale(1.0);
        SetTransferStopCheck({});
    }
};
using TransactionStops = ReplyScale;

TEST_F(TransactionStops, FirstFailureNamesItsStepAndNothingFollows)
{
    for (const StopCase &c : kStops) {
        SCOPED_TRACE(c.name);
        Peer p;
        ASSERT_TRUE(p.open());
        p.fillImage();
        p.sim.setFaults(c.faults);
        const std::unique_ptr<Transaction> t = c.make(p.sensor);
        ASSERT_TRUE(runAsync(*t));
        EXPECT_FALSE(t->succeeded());
        EXPECT_EQ(t->stop().step, c.step);
        EXPECT_EQ(t->stop().row, c.row);
        EXPECT_EQ(t->stop().reason.toStdString(), c.reason);
        EXPECT_FALSE(t->stop().interrupted);
        spin([] { return false; }, 50);
        EXPECT_EQ(p.sim.received().size(), c.framesSent);
    }
}

TEST_F(TransactionStops, CubeRootStopsTellHowFarTheTableCame)
{
    Peer p;
    ASSERT_TRUE(p.open());
    p.sim.setFaults(silentAfter(6));
    const CubeRootSent sent = SendCubeRootTable(p.sensor);
    EXPECT_EQ(sent.stoppedAt, 5);
    EXPECT_EQ(sent.entriesWritten(), 5 * kCubeRootBlockEntries);
    EXPECT_EQ(sent.reason, QStringLiteral("TIMEOUT"));
    EXPECT_EQ(p.sensor.link().comecho, 0);
}

// The stop check is asked before each parameter frame, from the event
// loop: the frame it stops at does not go out.
TEST_F(TransactionStops, StopCheckEndsBeforeTheNextFrame)
{
    for (const int after : {0, 1, 12, 32}) {
        SCOPED_TRACE(after);
        Peer p;
        ASSERT_TRUE(p.open());
        bool nested = false;
        SetTransferStopCheck([&] {
            nested |= InsideWait();
            return p.sim.received().size() >= after;
        });
        const std::unique_ptr<Transaction> t = ParameterWrite(p.sensor, true);
        ASSERT_TRUE(runAsync(*t));
        const TransferStop::Step expected = after == 0    ? TransferStop::General
                                            : after == 32 ? TransferStop::Store
                                                          : TransferStop::Row;
        EXPECT_EQ(t->stop().step, expected);
        EXPECT_EQ(t->stop().row, expected == TransferStop::Row ? after - 1 : -1);
        EXPECT_TRUE(t->stop().interrupted);
        EXPECT_EQ(t->stop().reason, QStringLiteral("stopped"));
        spin([] { return false; }, 50);
        EXPECT_EQ(p.sim.received().size(), after);
        EXPECT_FALSE(nested);
    }
    // Held off, the stop does not end it.
    Peer p;
    ASSERT_TRUE(p.open());
    SetTransferStopCheck([] { return true; });
    const TransferStopHeld held;
    TransferStop stop;
    EXPECT_TRUE(WriteParameters(p.sensor, false, &stop));
    EXPECT_EQ(stop.step, TransferStop::None);
}

// Two sensors in one process, each its own transaction at once: both run to
// their ends, their frames interleaved in time, each sensor getting its own
// image, and nothing waits in a nested loop.
TEST(Transaction, TwoSensorsRunSideBySide)
{
    Peer a(3), b(4);
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    a.fillImage(0);
    b.fillImage(500);
    QList<char> order;
    QObject::connect(&a.sim, &sim::Simulator::frameReceived, [&] { order << 'a'; });
    QObject::connect(&b.sim, &sim::Simulator::frameReceived, [&] { order << 'b'; });
    bool nested = false;
    for (Sensor *s : {&a.sensor, &b.sensor})
        s->link().setFrameObserver([&](const LinkFrameEvent &) { nested |= InsideWait(); });
    const std::unique_ptr<Transaction> ta = ParameterWrite(a.sensor, false);
    const std::unique_ptr<Transaction> tb = ParameterWrite(b.sensor, false);
    for (Transaction *t : {ta.get(), tb.get()})
        QObject::connect(t, &Transaction::finished, [&] { nested |= InsideWait(); });
    ASSERT_TRUE(ta->start());
    ASSERT_TRUE(tb->start());
    ASSERT_TRUE(spin([&] { return ta->ended() && tb->ended(); }));
    EXPECT_TRUE(ta->succeeded());
    EXPECT_TRUE(tb->succeeded());
    EXPECT_FALSE(nested);
    ASSERT_EQ(order.size(), 64);
    // b's first frame came before a's last: neither waited for the other.
    EXPECT_LT(order.indexOf('b'), order.lastIndexOf('a'));
    EXPECT_LT(order.indexOf('a'), order.lastIndexOf('b'));
    for (Peer *p : {&a, &b}) {
        const QList<frame::Words> &got = p->sim.received();
        ASSERT_EQ(got.size(), 32);
        for (int j = 0; j < frame::kGeneralWords; ++j)
            EXPECT_EQ(got[0][static_cast<size_t>(2 + j)], p->sensor.pp[j]);
        for (int r = 0; r < frame::kRows; ++r)
            for (int j = 0; j < 6; ++j)
                EXPECT_EQ(got[1 + r][static_cast<size_t>(3 + j)], p->sensor.pp[frame::rowWordIndex(r, j)]);
    }
}

// The token is the transaction's from its start to its end: nothing else
// takes the link meanwhile, a second transaction does not start, and when
// finished() comes it is free for the next.
TEST(Transaction, HoldsTheLinksTokenForItsLength)
{
    Peer p;
    ASSERT_TRUE(p.open());
    SensorLink &link = p.sensor.link();
    const std::unique_ptr<Transaction> t = ParameterRead(p.sensor, true);
    const std::unique_ptr<Transaction> second = VersionRead(p.sensor);
    bool freeAtEnd = false;
    bool heldThroughout = true;
    link.setFrameObserver([&](const LinkFrameEvent &) { heldThroughout &= link.busy(); });
    QObject::connect(t.get(), &Transaction::finished, [&] {
        freeAtEnd = !link.busy();
        LinkToken next = link.take();
        freeAtEnd &= static_cast<bool>(next);
    });
    ASSERT_TRUE(t->start());
    EXPECT_TRUE(link.busy());
    EXPECT_FALSE(link.take());
    EXPECT_FALSE(second->start());
    EXPECT_FALSE(second->run()); // another transaction runs on this link
    EXPECT_EQ(second->stop().reason, QStringLiteral("link busy"));
    ASSERT_TRUE(spin([&] { return t->ended(); }));
    EXPECT_TRUE(t->succeeded());
    EXPECT_TRUE(heldThroughout);
    EXPECT_TRUE(freeAtEnd);
    EXPECT_FALSE(link.busy());
    EXPECT_EQ(p.sim.received().size(), 33);

    // A link someone else took is not used.
    p.sim.clearReceived();
    LinkToken other = link.take();
    const std::unique_ptr<Transaction> refused = ParameterWrite(p.sensor, false);
    EXPECT_FALSE(refused->start());
    spin([] { return false; }, 50);
    EXPECT_TRUE(p.sim.received().isEmpty());
    // ... unless that someone hands its token over, or runs the blocking form
    // under it (as the panels do).
    EXPECT_TRUE(WriteCalibrationFactors(p.sensor));
    EXPECT_TRUE(refused->start(std::move(other)));
    ASSERT_TRUE(spin([&] { return refused->ended(); }));
    EXPECT_TRUE(refused->succeeded());
    EXPECT_FALSE(link.busy());
}

TEST(Transaction, LinkThatIsNotOpenFailsEachKindAtOnce)
{
    Sensor s;
    const std::unique_ptr<Transaction> write = ParameterWrite(s, false);
    ASSERT_TRUE(runAsync(*write));
    EXPECT_EQ(write->stop().step, TransferStop::General);
    EXPECT_EQ(write->stop().reason, QStringLiteral("link not open"));
    const std::unique_ptr<Transaction> stop = AutoSendStop(s);
    ASSERT_TRUE(runAsync(*stop));
    EXPECT_EQ(stop->stop().step, TransferStop::StopSending);
    EXPECT_EQ(stop->stop().reason, QStringLiteral("frame not sent"));
    // The version request still goes (and fails) after a stop that did not.
    const std::unique_ptr<Transaction> version = VersionRead(s);
    ASSERT_TRUE(runAsync(*version));
    EXPECT_EQ(version->stop().step, TransferStop::Version);
}

} // namespace
