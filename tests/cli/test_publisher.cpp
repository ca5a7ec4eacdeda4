// One sensor's messages on a real broker: frames, the retained status as
// the sensor and the broker come and go, the count of what was dropped,
// and the last will.
#include "broker.h"
#include "cli/publisher.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {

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

// A publisher whose process dies leaves "offline" through the broker; one
// that starts again under the same name replaces it at once.
TEST(SensorPublisher, LastWillAndTakeOver)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port(), "vantor/+/status");
    ASSERT_TRUE(sub.waitSubscribed());
    auto *first = new SensorPublisher(brokerOptions(broker), QStringLiteral("vantor"), QStringLiteral("ttyUSB0"));
    QSignalSpy connected(first, &SensorPublisher::brokerConnected);
    first->start();
    ASSERT_TRUE(connected.wait(5000));
    first->sensorOnline(QStringLiteral("V1"), 0);
    ASSERT_TRUE(sub.waitFor([](const auto &m) { return !m.isEmpty(); }, 5000));
    EXPECT_EQ(state(sub.messages().first()), QLatin1String("online"));

    // A second one under the same name takes the session over: the broker
    // gives the first one's will at once, and the newcomer's status follows.
    SensorPublisher second(brokerOptions(broker), QStringLiteral("vantor"), QStringLiteral("ttyUSB0"));
    QSignalSpy connected2(&second, &SensorPublisher::brokerConnected);
    second.start();
    ASSERT_TRUE(connected2.wait(5000));
    second.sensorOnline(QStringLiteral("V2"), 0);
    delete first; // gone without a word, like a killed process
    ASSERT_TRUE(sub.waitFor(
        [](const auto &m) { return !m.isEmpty() && json(m.last().payload).value(QLatin1String("version")) == QLatin1String("V2"); },
        5000));
    QStringList states;
    for (const auto &m : sub.messages())
        states << state(m);
    EXPECT_TRUE(states.contains(QLatin1String("offline"))) << qPrintable(states.join(QLatin1Char(' ')));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(state(sub.messages().last()), QLatin1String("online"));
}

} // namespace
