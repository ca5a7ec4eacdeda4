// Two sensors in one process, each with its link to its own simulated
// sensor: neither sees the other's bytes, exchanges on both run side by
// side, both measuring loops run at once, each decoded frame stays in the
// object it was read for, and the operations that act on the current
// sensor act on the one made current.
#include "core/commands.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/link.h"
#include "core/measuring.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "simulator.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>

namespace
{

QByteArray request(uint16_t command)
{
    frame::Words w{};
    w[0] = frame::kSync;
    w[1] = command;
    QByteArray bytes(frame::kBytes, '\0');
    frame::encode(w, reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

struct Peer {
    explicit Peer(quint32 seed, const char *versionText, uint32_t rgb) : sim(seed), link(sensor.link())
    {
        sim.setVersionText(versionText);
        sim.setScene(sim::Scene::fixed(rgb));
        sim.setRecording(true);
    }
    sim::Simulator sim;
    Sensor sensor;
    SensorLink &link;
};

// The current values a data frame's words 2 to 17 decode to.
std::array<uint16_t, anzdata> valuesOf(const Sensor &s)
{
    return {s.dataR,    s.dataG,    s.dataB,    s.dataX,     s.dataY,       s.dataINT,    s.dataCOL,    s.dataRawR,
            s.dataRawG, s.dataRawB, s.dataTemp, s.dataGroup, s.dataTrigger, s.dataFrei14, s.dataFrei15, s.dataFrei16};
}
std::array<uint16_t, anzdata> valuesOf(const frame::Words &w)
{
    std::array<uint16_t, anzdata> v{};
    std::copy(w.begin() + 2, w.end(), v.begin());
    return v;
}

class TwoLinks : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(a.sim.listenTcp());
        a.link.comprotocol = PROTOCOL_TCP;
        a.link.ipBuf = QStringLiteral("127.0.0.1");
        a.link.portNum = a.sim.tcpPort();
        a.link.initTCP(kConnectTimeoutMs);
        ASSERT_EQ(a.link.ret, 0);

        const QString pty = b.sim.openPty();
        ASSERT_FALSE(pty.isEmpty());
        b.link.comprotocol = PROTOCOL_RS232;
        b.link.comportPath = pty;
        b.link.initRS232();
        ASSERT_EQ(b.link.ret, 0) << b.link.szStatus.toStdString();
    }
    void TearDown() override { SetCurrentSensor(nullptr); }

    Peer a{3, "SENSOR A", 0xC02020};
    Peer b{4, "SENSOR B", 0x2020C0};
};

TEST_F(TwoLinks, ExchangesSideBySideEachWithItsOwnSensor)
{
    QSignalSpy doneA(&a.link, &SensorLink::exchangeFinished);
    QSignalSpy doneB(&b.link, &SensorLink::exchangeFinished);
    const QByteArray version = request(frame::kVersion);
    const QByteArray data = request(frame::kDataRequest);
    ASSERT_TRUE(a.link.exchangeAsync(reinterpret_cast<const uint8_t *>(version.constData()), 1.0));
    ASSERT_TRUE(b.link.exchangeAsync(reinterpret_cast<const uint8_t *>(data.constData()), 1.0));
    // One exchange at a time on a link: a second is refused, not queued.
    EXPECT_FALSE(a.link.exchangeAsync(reinterpret_cast<const uint8_t *>(data.constData()), 1.0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return doneA.size() == 1 && doneB.size() == 1; }, 3000));

    EXPECT_TRUE(doneA[0][0].toBool()) << doneA[0][2].toString().toStdString();
    EXPECT_TRUE(doneA[0][1].toByteArray().startsWith("SENSOR A"));
    EXPECT_TRUE(doneB[0][0].toBool()) << doneB[0][2].toString().toStdString();
    EXPECT_EQ(frame::decode(reinterpret_cast<const uint8_t *>(doneB[0][1].toByteArray().constData()))[0],
              frame::kReplyStart);

    ASSERT_EQ(a.sim.received().size(), 1);
    EXPECT_EQ(a.sim.received()[0][1], frame::kVersion);
    ASSERT_EQ(b.sim.received().size(), 1);
    EXPECT_EQ(b.sim.received()[0][1], frame::kDataRequest);
}

TEST_F(TwoLinks, TheTextsOperationsActOnTheCurrentLinkOnly)
{
    SetCurrentSensor(&b.sensor);
    ASSERT_TRUE(ReadVersion());
    EXPECT_TRUE(QByteArray(b.link.version).startsWith("SENSOR B"));
    EXPECT_EQ(a.link.version[0], '\0');

    SetCurrentSensor(&a.sensor);
    ASSERT_TRUE(ReadVersion());
    EXPECT_TRUE(QByteArray(a.link.version).startsWith("SENSOR A"));
    EXPECT_TRUE(QByteArray(b.link.version).startsWith("SENSOR B"));

    // A's loss is A's alone.
    QSignalSpy lostA(&a.link, &SensorLink::linkLost);
    QSignalSpy lostB(&b.link, &SensorLink::linkLost);
    a.sim.dropClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lostA.size() == 1; }, 3000));
    EXPECT_FALSE(a.link.isOpen());
    EXPECT_TRUE(b.link.isOpen());
    EXPECT_TRUE(lostB.isEmpty());
    SetCurrentSensor(&b.sensor);
    EXPECT_TRUE(GetDataFrame());
}

TEST_F(TwoLinks, EachFrameIsDecodedIntoItsOwnSensorOnly)
{
    ASSERT_TRUE(GetDataFrame(a.sensor));
    ASSERT_EQ(a.sim.dataSent().size(), 1);
    const std::array<uint16_t, anzdata> fromA = valuesOf(a.sim.dataSent()[0]);
    EXPECT_EQ(valuesOf(a.sensor), fromA);
    EXPECT_EQ(a.sensor.databuf[1], frame::kDataRequest);
    EXPECT_EQ(a.sensor.order, frame::kDataRequest);
    EXPECT_EQ(valuesOf(b.sensor), (std::array<uint16_t, anzdata>{})) << "A's frame reached B";
    EXPECT_EQ(b.sensor.databuf[0], 0);
    EXPECT_EQ(b.sensor.order, 1);

    ASSERT_TRUE(GetDataFrame(b.sensor));
    ASSERT_EQ(b.sim.dataSent().size(), 1);
    const std::array<uint16_t, anzdata> fromB = valuesOf(b.sim.dataSent()[0]);
    EXPECT_EQ(valuesOf(b.sensor), fromB);
    EXPECT_EQ(valuesOf(a.sensor), fromA) << "B's frame changed A";
    // The two scenes differ: red against blue.
    EXPECT_GT(a.sensor.dataR, a.sensor.dataB);
    EXPECT_GT(b.sensor.dataB, b.sensor.dataR);
    EXPECT_EQ(a.sim.dataSent().size(), 1) << "B's request went to A";

    // A request through the current sensor lands in that one.
    SetCurrentSensor(&a.sensor);
    ASSERT_TRUE(GetDataFrame());
    ASSERT_EQ(a.sim.dataSent().size(), 2);
    EXPECT_EQ(valuesOf(a.sensor), valuesOf(a.sim.dataSent()[1]));
    EXPECT_EQ(valuesOf(b.sensor), fromB);
    EXPECT_EQ(b.sim.dataSent().size(), 1);
}

// Both loops run at once on the one event loop: each sensor's frames come
// while the other's exchange is under way, each frame lands in its own
// sensor only, and one loop's end leaves the other running.
TEST_F(TwoLinks, BothSensorsMeasureAtOnceEachIntoItsOwnObject)
{
    // B answers late: A's loop gets several frames inside each of B's
    // exchanges, which a loop waiting inside the other's wait never could.
    sim::Faults slow;
    slow.delayMs = 30;
    b.sim.setFaults(slow);
    struct Taken {
        int frames = 0;
        int whileOtherExchanging = 0;
        bool ownValues = true; // each frame's values those its simulator sent last
        bool otherKept = true; // the other sensor's values as its own last frame left them
        std::array<uint16_t, anzdata> last{};
        LoopEnd end{};
        bool ended = false;
    };
    Taken takenA, takenB;
    std::string order; // 'a' and 'b' in the order the frames came
    auto start = [&order](Peer &self, Peer &other, Taken &t, const Taken &otherTaken, char tag, int stopAt) {
        MeasuringLoop::Run run;
        run.frame = [&self, &other, &t, &otherTaken, &order, tag, stopAt](Sensor &s) {
            ++t.frames;
            order += tag;
            if (&s != &self.sensor || self.sim.dataSent().isEmpty() ||
                valuesOf(s) != valuesOf(self.sim.dataSent().back()))
                t.ownValues = false;
            if (valuesOf(other.sensor) != otherTaken.last)
                t.otherKept = false;
            t.last = valuesOf(s);
            if (other.link.exchanging())
                ++t.whileOtherExchanging;
            return t.frames < stopAt;
        };
        run.ended = [&t](LoopEnd why) {
            t.end = why;
            t.ended = true;
        };
        return self.sensor.measuring().start(std::move(run));
    };
    ASSERT_TRUE(start(a, b, takenA, takenB, 'a', 1000));
    ASSERT_TRUE(start(b, a, takenB, takenA, 'b', 8));
    EXPECT_TRUE(a.link.busy() && b.link.busy()) << "each loop holds its own link";
    EXPECT_FALSE(a.sensor.measuring().start({})) << "a second run on a running loop";

    // A is stopped through its run flag once B has ended by itself: B's
    // end must not have ended A.
    ASSERT_TRUE(QTest::qWaitFor([&] { return takenB.ended; }, 10000));
    EXPECT_EQ(takenB.end, LoopEnd::Done);
    EXPECT_EQ(takenB.frames, 8);
    EXPECT_FALSE(b.link.busy()) << "B's loop kept its link";
    EXPECT_TRUE(a.sensor.measuring().running());
    const int aWhenBEnded = takenA.frames;
    ASSERT_TRUE(QTest::qWaitFor([&] { return takenA.frames >= aWhenBEnded + 3; }, 5000)) << "A ended with B";
    a.link.poll = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return takenA.ended; }, 5000));
    EXPECT_EQ(takenA.end, LoopEnd::Stopped);
    EXPECT_EQ(b.link.poll, 0) << "B's flag is B's";

    EXPECT_TRUE(takenA.ownValues);
    EXPECT_TRUE(takenB.ownValues);
    EXPECT_TRUE(takenA.otherKept);
    EXPECT_TRUE(takenB.otherKept);
    // Each sensor's request went to its own simulator only, one per frame
    // (and none after the end).
    EXPECT_EQ(b.sim.dataSent().size(), 8);
    EXPECT_EQ(a.sim.dataSent().size(), takenA.frames);
    // Interleaved: A's frames came inside B's exchanges, and B's between A's.
    EXPECT_GE(takenA.whileOtherExchanging, 8) << order;
    const size_t firstB = order.find('b'), lastB = order.rfind('b');
    ASSERT_NE(firstB, std::string::npos);
    EXPECT_NE(order.find('a'), std::string::npos);
    EXPECT_LT(order.find('a'), lastB) << order;
    EXPECT_GE(std::count(order.begin() + static_cast<std::ptrdiff_t>(firstB),
                         order.begin() + static_cast<std::ptrdiff_t>(lastB), 'a'),
              7)
        << "A got no frames between B's: " << order;
}

TEST_F(TwoLinks, ParameterReadsFillOnlyTheirOwnSensorsTables)
{
    a.sim.ram()[frame::rowWordIndex(4, 0)] = 1111;
    b.sim.ram()[frame::rowWordIndex(4, 0)] = 2222;
    a.sim.ram()[0] = 300;
    b.sim.ram()[0] = 600;
    ASSERT_TRUE(ReadParameters(a.sensor, false));
    EXPECT_EQ(a.sensor.ctt[4][0], 1111);
    EXPECT_EQ(a.sensor.power, 300);
    EXPECT_EQ(b.sensor.ctt[4][0], 0);
    EXPECT_EQ(b.sensor.power, 0);
    ASSERT_TRUE(ReadParameters(b.sensor, false));
    EXPECT_EQ(b.sensor.ctt[4][0], 2222);
    EXPECT_EQ(b.sensor.power, 600);
    EXPECT_EQ(a.sensor.ctt[4][0], 1111);
    EXPECT_EQ(a.sensor.power, 300);
}

TEST_F(TwoLinks, EachLinkHasItsOwnTokenAndRunFlag)
{
    LinkToken ta = a.link.take();
    ASSERT_TRUE(ta);
    EXPECT_FALSE(a.link.take()) << "a taken link was given out again";
    LinkToken tb = b.link.take();
    EXPECT_TRUE(tb) << "one link's token held the other";
    a.link.poll = 1;
    EXPECT_EQ(b.link.poll, 0);
    ta.release();
    EXPECT_TRUE(a.link.take());
}

} // namespace
