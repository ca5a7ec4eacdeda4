// One sensor's messages on a real broker: frames, the retained status as
// the sensor and the broker come and go, the count of what was dropped,
// and the last will.
#include "broker.h"
#include "cli/multipoll.h"
#include "cli/publisher.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace
{

using testing_mqtt::Broker;
using testing_mqtt::Subscriber;
using testing_mqtt::waitUntil;

QJsonObject json(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QString state(const Subscriber::Message &m)
{
    return json(m.payload).value(QLatin1String("state")).toString();
}

MqttOptions brokerOptions(const Broker &broker)
{
    MqttOptions o;
    o.broker = parseBrokerUrl(broker.url()).url;
    o.firstRetryMs = 100;
    o.maxRetryMs = 100;
    return o;
}

FrameValues values(uint16_t r)
{
    FrameValues v;
    v.r = r;
    v.x = 11;
    return v;
}

TEST(SensorPublisher, FramesAndStatusThroughBrokerLossAndBack)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port(), "plant/line1/#");
    ASSERT_TRUE(sub.waitSubscribed());

    SensorPublisher p(brokerOptions(broker), QStringLiteral("plant/line1"), QStringLiteral("inlet"));
    QSignalSpy connected(&p, &SensorPublisher::brokerConnected);
    p.start();
    ASSERT_TRUE(connected.wait(5000));
    p.sensorOnline(QStringLiteral("VANTOR TEST 1.0"), 1);
    for (uint16_t i = 0; i < 10; ++i)
        p.frame("2025-03-01T14:05:09.123+01:00", values(i), i + 1);
    ASSERT_TRUE(sub.waitFor([](const auto &m) { return m.size() >= 11; }, 5000));
    const auto status = sub.on("plant/line1/inlet/status");
    ASSERT_EQ(status.size(), 1);
    const QJsonObject online = json(status[0].payload);
    EXPECT_EQ(online.value(QLatin1String("state")).toString(), QLatin1String("online"));
    EXPECT_EQ(online.value(QLatin1String("version")).toString(), QLatin1String("VANTOR TEST 1.0"));
    EXPECT_EQ(online.value(QLatin1String("calcmode")).toString(), QLatin1String("s/i M"));
    const auto frames = sub.on("plant/line1/inlet/frame");
    ASSERT_EQ(frames.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const QJsonObject f = json(frames[i].payload);
        EXPECT_EQ(f.value(QLatin1String("R")).toInt(), i);
        EXPECT_EQ(f.value(QLatin1String("seq")).toInteger(), i + 1);
        // The sensor's s/i mode names the coordinates.
        EXPECT_EQ(f.value(QLatin1String("s")).toInt(), 11);
        EXPECT_FALSE(f.contains(QLatin1String("X")));
        EXPECT_FALSE(frames[i].retained);
    }

    // At QoS 0 the frames count as delivered once the broker has
    // acknowledged the marker sent after them.
    ASSERT_TRUE(waitUntil([&] { return p.client().unconfirmed() == 0; }, 5000));
    EXPECT_FALSE(sub.on("plant/line1/inlet/marker").isEmpty());

    // The broker goes away: frames are counted, not kept.
    broker.kill();
    ASSERT_TRUE(waitUntil([&] { return !p.client().isConnected(); }, 5000));
    for (uint16_t i = 0; i < 25; ++i)
        p.frame("2025-03-01T14:05:10.000+01:00", values(100 + i), 11 + i);
    p.sensorLost(QStringLiteral("time-out: no reply to the data request"));
    EXPECT_EQ(p.framesDropped(), 25);
    EXPECT_EQ(p.framesSent(), 10);

    // Back: the status the broker had lost arrives first, with the count.
    ASSERT_TRUE(broker.restart());
    Subscriber after(broker.port(), "plant/line1/#");
    ASSERT_TRUE(after.waitSubscribed());
    ASSERT_TRUE(after.waitFor([](const auto &m) { return !m.isEmpty(); }, 5000));
    const QJsonObject lost = json(after.messages().first().payload);
    EXPECT_EQ(lost.value(QLatin1String("state")).toString(),
              QLatin1String("lost: time-out: no reply to the data request"));
    EXPECT_EQ(lost.value(QLatin1String("dropped")).toInt(), 25);
    EXPECT_TRUE(after.on("plant/line1/inlet/frame").isEmpty());

    QSignalSpy finished(&p, &SensorPublisher::finished);
    p.finish(3000);
    ASSERT_TRUE(finished.wait(5000));
    ASSERT_TRUE(after.waitFor([](const auto &m) { return m.size() >= 2; }, 5000));
    EXPECT_EQ(state(after.messages().last()), QLatin1String("offline"));
    EXPECT_EQ(json(after.messages().last().payload).value(QLatin1String("dropped")).toInt(), 25);
}

// A publisher whose process dies leaves "offline" through the broker once
// the will delay has passed; one that starts again under the same name
// within it takes the session over, and no "offline" comes at all.
TEST(SensorPublisher, LastWillAndTakeOver)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port(), "vantor/+/status");
    ASSERT_TRUE(sub.waitSubscribed());
    MqttOptions o = brokerOptions(broker);
    o.willDelaySeconds = 2;
    auto *first = new SensorPublisher(o, QStringLiteral("vantor"), QStringLiteral("ttyUSB0"));
    QSignalSpy connected(first, &SensorPublisher::brokerConnected);
    first->start();
    ASSERT_TRUE(connected.wait(5000));
    first->sensorOnline(QStringLiteral("V1"), 0);
    ASSERT_TRUE(sub.waitFor([](const auto &m) { return !m.isEmpty(); }, 5000));
    EXPECT_EQ(state(sub.messages().first()), QLatin1String("online"));

    auto second = std::make_unique<SensorPublisher>(o, QStringLiteral("vantor"), QStringLiteral("ttyUSB0"));
    QSignalSpy connected2(second.get(), &SensorPublisher::brokerConnected);
    second->start();
    ASSERT_TRUE(connected2.wait(5000));
    second->sensorOnline(QStringLiteral("V2"), 0);
    delete first; // gone without a word, like a killed process
    ASSERT_TRUE(sub.waitFor(
        [](const auto &m) {
            return !m.isEmpty() && json(m.last().payload).value(QLatin1String("version")) == QLatin1String("V2");
        },
        5000));
    waitUntil([] { return false; }, 3000); // past the will delay
    QStringList states;
    for (const auto &m : sub.messages())
        states << state(m);
    EXPECT_FALSE(states.contains(QLatin1String("offline"))) << qPrintable(states.join(QLatin1Char(' ')));
    EXPECT_EQ(json(sub.messages().last().payload).value(QLatin1String("version")), QLatin1String("V2"));

    second.reset();
    ASSERT_TRUE(sub.waitFor([](const auto &m) { return state(m.last()) == QLatin1String("offline"); }, 10000));
}

// Frames made while the broker cannot be reached wait in the queue; past
// its limit the oldest go, counted, and the status says so. Once the broker
// is there, the queue goes first, in order, marked historical, through the
// encoder that is set, then the live frames.
TEST(SensorPublisher, QueuedFramesGoFirstAsHistoricalAndAFullQueueSaysSo)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    QTemporaryDir dir;
    QString problem;
    auto queue =
        FrameQueue::open(dir.path(), QStringLiteral("plant/line1"), QStringLiteral("inlet"), 64 * 1024, &problem);
    ASSERT_TRUE(queue) << qPrintable(problem);
    MqttOptions o = brokerOptions(broker);
    o.qos = 1;
    SensorPublisher p(o, QStringLiteral("plant/line1"), QStringLiteral("inlet"));
    p.setQueue(std::move(queue));
    QList<QPair<qint64, bool>> encoded;
    p.setFrameEncoder([&encoded](const QueuedFrame &f, bool historical) {
        encoded << qMakePair(f.seq, historical);
        return frameJsonOf(f, historical);
    });
    QSignalSpy trouble(&p, &SensorPublisher::queueTrouble);
    // Not started: as good as a broker that is away.
    p.sensorOnline(QStringLiteral("V1"), 0);
    const qint64 n = 3000;
    for (qint64 i = 1; i <= n; ++i)
        p.frame("2025-03-01T14:05:09.123+01:00", values(static_cast<uint16_t>(i)), i);
    ASSERT_EQ(trouble.size(), 1);
    EXPECT_TRUE(trouble[0][0].toString().isEmpty());
    const qint64 dropped = p.framesDropped();
    const qint64 kept = p.queue()->pending();
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(dropped + kept, n);
    EXPECT_TRUE(encoded.isEmpty());

    Subscriber sub(broker.port(), "plant/line1/#");
    ASSERT_TRUE(sub.waitSubscribed());
    p.start();
    ASSERT_TRUE(waitUntil([&] { return p.queue()->pending() == 0; }, 10000));
    p.frame("2025-03-01T14:05:19.000+01:00", values(1), n + 1);
    ASSERT_TRUE(sub.waitFor([&](const auto &) { return sub.on("plant/line1/inlet/frame").size() == kept + 1; }, 5000));

    const QJsonObject status = json(sub.on("plant/line1/inlet/status").first().payload);
    EXPECT_EQ(status.value(QLatin1String("dropped")).toInteger(), dropped);
    EXPECT_EQ(status.value(QLatin1String("queuefull")).toInteger(), dropped);
    EXPECT_EQ(status.value(QLatin1String("queued")).toInteger(), kept);
    // Once the backlog is on its way, the status says so.
    ASSERT_TRUE(sub.waitFor([&](const auto &) { return sub.on("plant/line1/inlet/status").size() >= 2; }, 5000));
    EXPECT_EQ(json(sub.on("plant/line1/inlet/status").last().payload).value(QLatin1String("queued")).toInteger(), 0);

    const auto frames = sub.on("plant/line1/inlet/frame");
    for (qsizetype k = 0; k < frames.size(); ++k) {
        const QJsonObject f = json(frames[k].payload);
        const qint64 seq = n - kept + 1 + k;
        ASSERT_EQ(f.value(QLatin1String("seq")).toInteger(), seq);
        EXPECT_EQ(f.value(QLatin1String("R")).toInt(), static_cast<uint16_t>(seq == n + 1 ? 1 : seq));
        EXPECT_EQ(f.value(QLatin1String("historical")).toBool(), seq <= n) << frames[k].payload.constData();
        EXPECT_EQ(f.value(QLatin1String("time")).toString(), seq <= n ? QLatin1String("2025-03-01T14:05:09.123+01:00")
                                                                      : QLatin1String("2025-03-01T14:05:19.000+01:00"));
    }
    ASSERT_FALSE(encoded.isEmpty());
    EXPECT_EQ(encoded.last(), qMakePair(n + 1, false));
    EXPECT_TRUE(encoded.first().second);
    // Its acknowledgement may come after the subscriber has it.
    EXPECT_TRUE(waitUntil([&] { return p.framesSent() == kept + 1; }, 5000)) << p.framesSent();
}

// One sensor polled and published as `publish` does it, in this process.
struct PublishedSensor {
    explicit PublishedSensor(const MqttOptions &broker, quint32 seed = 7)
        : sensor(seed), poller(place(), 0, PollTimes{}),
          publisher(broker, QStringLiteral("plant/line1"), QStringLiteral("inlet"))
    {
        QObject::connect(&publisher, &SensorPublisher::brokerConnected, &poller, [this] {
            if (poller.state() == SensorPoller::State::Idle)
                poller.start();
        });
        QObject::connect(&poller, &SensorPoller::online, &publisher, &SensorPublisher::sensorOnline);
        QObject::connect(&poller, &SensorPoller::lost, &publisher, &SensorPublisher::sensorLost);
        QObject::connect(&poller, &SensorPoller::frame, &publisher, &SensorPublisher::frame);
    }
    SensorPlace place()
    {
        EXPECT_TRUE(sensor.listenTcp());
        SensorPlace p;
        p.kind = SensorPlace::Tcp;
        p.host = QStringLiteral("127.0.0.1");
        p.port = sensor.tcpPort();
        p.name = QStringLiteral("inlet");
        return p;
    }
    // Polling stopped, then the publisher: "offline" with the final count.
    bool finish()
    {
        QSignalSpy pollerDone(&poller, &SensorPoller::finished);
        poller.stop();
        if (!poller.done() && !pollerDone.wait(5000))
            return false;
        QSignalSpy done(&publisher, &SensorPublisher::finished);
        publisher.finish(3000);
        return done.wait(5000);
    }

    sim::Simulator sensor;
    SensorPoller poller;
    SensorPublisher publisher;
};

QList<qint64> seqs(Subscriber &sub, const QByteArray &topic)
{
    QList<qint64> out;
    for (const auto &m : sub.on(topic))
        out << json(m.payload).value(QLatin1String("seq")).toInteger();
    return out;
}

// Frames the broker never got are counted, whether they died in the
// library's queue, in the socket buffers or on the way: the broker stopped
// shortly (the connection survives) and then long enough for the
// connection to be given up. What arrived is in the sensor's order, and a
// reader that counts the gaps in `seq` finds what `dropped` says, but for
// frames the broker took just before it stopped without acknowledging a
// marker after them: counted, yet delivered.
TEST(SensorPublisher, EveryFrameArrivesOrIsCountedWhileTheBrokerStops)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    // The subscriber's own connection outlives the stops: frames the broker
    // took while it reconnected would be gaps no publisher dropped.
    Subscriber sub(broker.port(), "plant/line1/inlet/frame", {}, {}, {}, 120);
    ASSERT_TRUE(sub.waitSubscribed());
    MqttOptions o = brokerOptions(broker);
    o.keepaliveSeconds = 5; // the library's least: the loss is noticed within 10 s
    o.willDelaySeconds = 30;
    PublishedSensor line(o);
    QSignalSpy lost(&line.publisher, &SensorPublisher::brokerLost);
    line.publisher.start();
    const auto frames = [&] { return sub.on("plant/line1/inlet/frame").size(); };
    ASSERT_TRUE(waitUntil([&] { return frames() >= 50; }, 10000));

    // Shorter than the keepalive: the connection stays, and what does not
    // fit its buffers is dropped at once.
    ASSERT_TRUE(broker.pause());
    waitUntil([] { return false; }, 3000);
    ASSERT_TRUE(broker.resume());
    qsizetype before = frames();
    ASSERT_TRUE(waitUntil([&] { return frames() >= before + 50; }, 10000));
    EXPECT_TRUE(lost.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return line.publisher.client().unconfirmed() == 0; }, 5000));
    const qint64 droppedShort = line.publisher.framesDropped();
    const qint64 answeredShort = line.sensor.dataSent().size();
    {
        const QList<qint64> s = seqs(sub, "plant/line1/inlet/frame");
        qint64 gaps = 0, last = 0;
        for (qint64 q : s) {
            if (q > answeredShort)
                break;
            gaps += q - last - 1;
            last = q;
        }
        EXPECT_EQ(gaps, droppedShort) << "stopped shortly";
    }

    // Long enough for the connection to be given up.
    ASSERT_TRUE(broker.pause());
    ASSERT_TRUE(waitUntil([&] { return !lost.isEmpty(); }, 20000));
    waitUntil([] { return false; }, 1000);
    ASSERT_TRUE(broker.resume());
    before = frames();
    ASSERT_TRUE(waitUntil([&] { return frames() >= before + 50; }, 20000));
    ASSERT_TRUE(line.finish());

    const qint64 answered = line.sensor.dataSent().size();
    const QList<qint64> s = seqs(sub, "plant/line1/inlet/frame");
    ASSERT_FALSE(s.isEmpty());
    qint64 gaps = 0, last = 0;
    for (qint64 q : s) {
        ASSERT_GT(q, last) << "seq strictly increasing";
        gaps += q - last - 1;
        last = q;
    }
    gaps += answered - last;
    const qint64 dropped = line.publisher.framesDropped();
    EXPECT_EQ(line.publisher.framesSent() + dropped, answered);
    EXPECT_GE(dropped, gaps) << "frames lost and not counted";
    EXPECT_LE(dropped, gaps + 50) << "frames counted that arrived";
    EXPECT_EQ(s.size() + gaps, answered);
}

} // namespace
