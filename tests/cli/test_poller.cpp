// The pollers of a line of sensors in this process, beside simulated
// sensors: what one sensor's trouble does to the others, and what a sensor
// that talks out of turn is made of.
#include "broker.h"
#include "cli/multipoll.h"
#include "core/frame.h"
#include "core/link.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QSignalSpy>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using testing_mqtt::waitUntil;

// A loopback port whose connections never complete: a listening socket
// with a backlog of 0 whose one place is taken by a connection nobody
// accepts, so the kernel drops every further SYN.
class StuckPort
{
  public:
    StuckPort()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(filler_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~StuckPort()
    {
        if (filler_ >= 0)
            ::close(filler_);
        if (listener_ >= 0)
            ::close(listener_);
    }
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

SensorPlace tcpPlace(int port, const QString &name)
{
    SensorPlace p;
    p.kind = SensorPlace::Tcp;
    p.host = QStringLiteral("127.0.0.1");
    p.port = port;
    p.name = name;
    return p;
}

// A sensor whose connection never completes holds up no other, before or
// after it on the command line: their frames come while its connect is
// still pending, and no poller ever waits in a nested loop.
TEST(SensorPoller, ConnectThatNeverCompletesHoldsUpNobody)
{
    StuckPort stuck;
    ASSERT_NE(stuck.port(), 0);
    sim::Simulator before(11), after(12);
    ASSERT_TRUE(before.listenTcp());
    ASSERT_TRUE(after.listenTcp());
    PollTimes times;
    times.firstConnectTimeoutMs = 60000;
    SensorPoller a(tcpPlace(before.tcpPort(), QStringLiteral("a")), 3, times);
    SensorPoller s(tcpPlace(stuck.port(), QStringLiteral("stuck")), 0, times);
    SensorPoller b(tcpPlace(after.tcpPort(), QStringLiteral("b")), 3, times);
    bool nested = false;
    for (SensorPoller *p : {&a, &s, &b}) {
        QObject::connect(p, &SensorPoller::frame, p, [&] { nested |= InsideWait(); });
        QObject::connect(p, &SensorPoller::online, p, [&] { nested |= InsideWait(); });
        QObject::connect(p, &SensorPoller::lost, p, [&] { nested |= InsideWait(); });
    }
    a.start();
    s.start();
    b.start();
    EXPECT_FALSE(nested);
    ASSERT_TRUE(waitUntil([&] { return a.done() && b.done(); }, 10000));
    EXPECT_EQ(a.framesDelivered(), 3);
    EXPECT_EQ(b.framesDelivered(), 3);
    EXPECT_EQ(s.state(), SensorPoller::State::Connecting);
    EXPECT_TRUE(s.link().tcpOpening());
    EXPECT_FALSE(nested);
    // Stopped while it connects, it gives the attempt up at once.
    QSignalSpy finished(&s, &SensorPoller::finished);
    s.stop();
    EXPECT_TRUE(s.done());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(s.link().tcpOpening());
}

int versionRequests(const sim::Simulator &sensor)
{
    int n = 0;
    for (const frame::Words &w : sensor.received())
        n += w[1] == frame::kVersion;
    return n;
}

// A sensor whose line carries garbage between and into its replies: online
// at most once (its first frames may be clean), lost once, with a reason,
// and tried again after longer and
// longer waits rather than every 2 s; its version text is never taken from
// bytes that merely end in it.
TEST(SensorPoller, GarbageIsOneLossWithABackOff)
{
    sim::Simulator sensor(21);
    ASSERT_TRUE(sensor.listenTcp());
    sim::Faults f;
    f.garbageMs = 30;
    f.garbageBytes = 3;
    sensor.setFaults(f);
    PollTimes times;
    times.retryMs = 200;
    SensorPoller p(tcpPlace(sensor.tcpPort(), QStringLiteral("g")), 0, times);
    QSignalSpy online(&p, &SensorPoller::online);
    QSignalSpy lost(&p, &SensorPoller::lost);
    p.start();
    waitUntil([] { return false; }, 8000);
    EXPECT_LE(online.size(), 1);
    ASSERT_EQ(lost.size(), 1);
    // 200 ms, 400, 800, 1600, 3200: five waits at most in 8 s, where
    // every 200 ms would have been twenty and more.
    EXPECT_GE(versionRequests(sensor), 2);
    EXPECT_LE(versionRequests(sensor), 6);
    p.stop();
}

TEST(SensorPoller, VersionTextOnlyFromAReplyThatIsText)
{
    for (const QByteArray &text : {QByteArray("j\xF7;VANTOR-SIM V6.3 SIMULATED SENSO"),
                                   QByteArray("\x9B"
                                              "31mVANTOR"),
                                   QByteArray(" VANTOR")}) {
        SCOPED_TRACE(text.toHex().constData());
        sim::Simulator sensor(22);
        ASSERT_TRUE(sensor.listenTcp());
        sensor.setVersionText(text);
        SensorPoller p(tcpPlace(sensor.tcpPort(), QStringLiteral("v")), 0, PollTimes{});
        QSignalSpy online(&p, &SensorPoller::online);
        QSignalSpy lost(&p, &SensorPoller::lost);
        p.start();
        ASSERT_TRUE(lost.wait(5000));
        EXPECT_EQ(lost[0][0].toString(),
                  QStringLiteral("the reply to the version request is no version text; something else is on the line"));
        EXPECT_TRUE(online.isEmpty());
        p.stop();
    }
}

// Bytes behind every reply: the frames are still the sensor's, and the
// fault is told once, with a count that goes on.
TEST(SensorPoller, StrayBytesBehindRepliesAreCountedAndToldOnce)
{
    sim::Simulator sensor(23);
    ASSERT_TRUE(sensor.listenTcp());
    sim::Faults f;
    f.extraBytes = 5;
    sensor.setFaults(f);
    SensorPoller p(tcpPlace(sensor.tcpPort(), QStringLiteral("x")), 20, PollTimes{});
    QSignalSpy stray(&p, &SensorPoller::strayReply);
    QList<FrameValues> frames;
    QObject::connect(&p, &SensorPoller::frame, &p,
                     [&](const QByteArray &, const FrameValues &v, qint64) { frames << v; });
    p.start();
    ASSERT_TRUE(waitUntil([&] { return p.done(); }, 10000));
    ASSERT_EQ(frames.size(), 20);
    ASSERT_EQ(sensor.dataSent().size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(frames[i].r, sensor.dataSent()[i][frame::DataWord::R]) << i;
    ASSERT_FALSE(stray.isEmpty());
    EXPECT_TRUE(stray[0][1].toBool());
    for (int i = 1; i < stray.size(); ++i)
        EXPECT_FALSE(stray[i][1].toBool());
    // The general parameters' replies have them too; what came during the
    // version read is forgiven, as frames a sensor sent by itself may be.
    EXPECT_GE(p.strayReplies(), 20);
}

// On connection a poller asks for the version as the program's line check
// does, through the same transaction: automatic sending off, the version
// request, then the general parameters and the data requests; the version
// text is the sensor's.
TEST(SensorPoller, AsksForTheVersionThroughTheCoresTransaction)
{
    sim::Simulator sensor(13);
    sensor.setVersionText("POLLED 2.0");
    sensor.setRecording(true);
    ASSERT_TRUE(sensor.listenTcp());
    SensorPoller p(tcpPlace(sensor.tcpPort(), QStringLiteral("p")), 2, PollTimes{});
    bool nested = false;
    QString version;
    QObject::connect(&p, &SensorPoller::online, &p, [&](const QString &v) {
        nested |= InsideWait();
        version = v;
    });
    p.start();
    ASSERT_TRUE(waitUntil([&] { return p.done(); }, 10000));
    EXPECT_FALSE(nested);
    EXPECT_EQ(version, QStringLiteral("POLLED 2.0"));
    const QList<frame::Words> &got = sensor.received();
    ASSERT_EQ(got.size(), 5);
    const uint16_t commands[] = {frame::kAutoSend, frame::kVersion, frame::kReadGeneral, frame::kDataRequest,
                                 frame::kDataRequest};
    for (int i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i][1], commands[i]) << "frame " << i;
    EXPECT_EQ(got[0][2], 0) << "automatic sending off";
    EXPECT_FALSE(p.link().busy()) << "the version transaction gave the link back";
}

} // namespace
