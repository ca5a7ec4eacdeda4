// Two links in one process, each to its own sensor: neither sees the other's
// bytes, exchanges on both run side by side, and the operations that act on
// the current link act on the one made current.
#include "core/commands.h"
#include "core/frame.h"
#include "core/link.h"
#include "core/transactions.h"
#include "simulator.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QByteArray request(uint16_t command)
{
    frame::Words w{};
    w[0] = frame::kSync;
    w[1] = command;
    QByteArray bytes(frame::kBytes, '\0');
    frame::encode(w, reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

struct Sensor {
    explicit Sensor(quint32 seed, const char *versionText) : sim(seed)
    {
        sim.setVersionText(versionText);
    }
    sim::Simulator sim;
    SensorLink link;
};

class TwoLinks : public ::testing::Test {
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
    void TearDown() override { SetCurrentLink(nullptr); }

    Sensor a{3, "SENSOR A"};
    Sensor b{4, "SENSOR B"};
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
    SetCurrentLink(&b.link);
    ASSERT_TRUE(ReadVersion());
    EXPECT_TRUE(QByteArray(b.link.version).startsWith("SENSOR B"));
    EXPECT_EQ(a.link.version[0], '\0');

    SetCurrentLink(&a.link);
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
    SetCurrentLink(&b.link);
    EXPECT_TRUE(GetDataFrame());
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
