// The broker connection against a real mosquitto: what arrives, the last
// will, a broker that is down, killed, stopped or refusing, and TLS.
#include "broker.h"
#include "mqtt/client.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>

namespace
{

using testing_mqtt::Broker;
using testing_mqtt::Subscriber;
using testing_mqtt::waitUntil;

MqttOptions optionsFor(const Broker &broker, const QByteArray &id = "test-client")
{
    MqttOptions o;
    o.broker = parseBrokerUrl(broker.url()).url;
    o.clientId = id;
    o.willTopic = "t/" + id + "/status";
    o.willPayload = "offline";
    o.firstRetryMs = 100;
    o.maxRetryMs = 400;
    o.willDelaySeconds = 1;
    return o;
}

bool connects(MqttClient &client, int timeoutMs = 10000)
{
    return waitUntil([&] { return client.isConnected(); }, timeoutMs);
}

TEST(MqttClient, PublishesInOrderAndEndsCleanly)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port(), "t/#");
    ASSERT_TRUE(sub.waitSubscribed());

    MqttClient client(optionsFor(broker));
    client.start();
    ASSERT_TRUE(connects(client));
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(client.publish("t/a/frame", QByteArray::number(i), false));
    EXPECT_TRUE(client.publish("t/a/status", "online", true));
    QSignalSpy finished(&client, &MqttClient::finished);
    client.finish("t/test-client/status", "bye", 5000);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(client.state(), MqttClient::State::Closed);

    ASSERT_TRUE(sub.waitFor([](const auto &m) { return m.size() >= 202; }, 5000));
    // The last will stays with the broker after a clean end.
    waitUntil([] { return false; }, 300);
    ASSERT_EQ(sub.on("t/test-client/status").size(), 1);
    const auto frames = sub.on("t/a/frame");
    ASSERT_EQ(frames.size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(frames[i].payload, QByteArray::number(i));
    EXPECT_EQ(sub.on("t/test-client/status").last().payload, "bye");
    EXPECT_EQ(client.sent(), 201);
    EXPECT_EQ(client.dropped(), 0);

    // Both kept by the broker for whoever subscribes later.
    Subscriber late(broker.port(), "t/+/status");
    ASSERT_TRUE(late.waitFor([](const auto &m) { return m.size() >= 2; }, 5000));
    for (const auto &m : late.messages())
        EXPECT_TRUE(m.retained) << m.topic.constData();
}

// A client that goes away without a word (a killed process) leaves its last
// will with the broker, retained.
TEST(MqttClient, LastWillWhenTheClientVanishes)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    {
        MqttClient client(optionsFor(broker, "vanishing"));
        client.start();
        ASSERT_TRUE(connects(client));
        EXPECT_TRUE(client.publish("t/vanishing/status", "online", true));
        waitUntil([] { return false; }, 200);
    }
    Subscriber sub(broker.port(), "t/vanishing/status");
    ASSERT_TRUE(sub.waitFor([](const auto &m) { return !m.isEmpty() && m.last().payload == "offline"; }, 5000));
    // Published once the will delay had passed, and kept.
    Subscriber late(broker.port(), "t/vanishing/status");
    ASSERT_TRUE(late.waitFor([](const auto &m) { return !m.isEmpty() && m.last().payload == "offline"; }, 5000));
    EXPECT_TRUE(late.messages().last().retained);
}

// The broker stopped (SIGSTOP) for longer than the keepalive: the client
// gives the connection up and tries again while the broker reads nothing,
// leaving connections with a will in its queue. When it goes on, the
// status topic sees "online" again and never "offline": the old
// connection's will and those of the abandoned attempts are cancelled by
// the connection that takes the session over within the will delay.
TEST(MqttClient, NoStaleWillAfterTheBrokerWasStopped)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port(), "t/staying/status");
    ASSERT_TRUE(sub.waitSubscribed());
    MqttOptions o = optionsFor(broker, "staying");
    o.keepaliveSeconds = 5;
    o.connectTimeoutMs = 1000;
    o.willDelaySeconds = 5;
    MqttClient client(o);
    QObject::connect(&client, &MqttClient::connected, &client,
                     [&client] { client.publish("t/staying/status", "online", true); });
    QSignalSpy lost(&client, &MqttClient::lost);
    QSignalSpy connected(&client, &MqttClient::connected);
    client.start();
    ASSERT_TRUE(connects(client));

    ASSERT_TRUE(broker.pause());
    ASSERT_TRUE(waitUntil([&] { return !lost.isEmpty(); }, 20000));
    // Attempts that time out while nobody reads them.
    ASSERT_TRUE(waitUntil([&] { return lost.size() >= 3; }, 10000));
    ASSERT_TRUE(broker.resume());
    ASSERT_TRUE(waitUntil([&] { return connected.size() >= 2 && client.isConnected(); }, 15000));
    waitUntil([] { return false; }, 6500); // past the will delay
    QList<QByteArray> states;
    for (const auto &m : sub.messages())
        states << m.payload;
    EXPECT_FALSE(states.contains("offline")) << states.join(' ').constData();
    EXPECT_EQ(states.last(), "online");
}

// Down at the start, then up: each failed attempt is reported with its
// reason and the wait, which grows; what is published meanwhile is counted
// and dropped, and nothing of it arrives later.
TEST(MqttClient, RetriesWithBackOffAndDropsWhileDown)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    broker.kill();
    MqttClient client(optionsFor(broker));
    QSignalSpy lost(&client, &MqttClient::lost);
    client.start();
    ASSERT_TRUE(waitUntil([&] { return lost.size() >= 4; }, 5000));
    EXPECT_TRUE(lost[0][0].toString().contains(QLatin1String("Connection refused")))
        << qPrintable(lost[0][0].toString());
    EXPECT_TRUE(lost[0][0].toString().contains(QStringLiteral("127.0.0.1:%1").arg(broker.port())));
    EXPECT_EQ(lost[0][1].toInt(), 100);
    EXPECT_EQ(lost[1][1].toInt(), 200);
    EXPECT_EQ(lost[2][1].toInt(), 400);
    EXPECT_EQ(lost[3][1].toInt(), 400);
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(client.publish("t/a/frame", "lost", false));
    EXPECT_EQ(client.dropped(), 50);

    ASSERT_TRUE(broker.restart());
    Subscriber sub(broker.port(), "t/#");
    ASSERT_TRUE(sub.waitSubscribed());
    ASSERT_TRUE(connects(client));
    EXPECT_TRUE(client.publish("t/a/frame", "after", false));
    ASSERT_TRUE(sub.waitFor([](const auto &m) { return !m.isEmpty(); }, 5000));
    waitUntil([] { return false; }, 200);
    ASSERT_EQ(sub.messages().size(), 1);
    EXPECT_EQ(sub.messages().first().payload, "after");
}

// Killed while connected, then back on the same port: the client notices,
// reconnects by itself, and the back-off starts again from the first wait.
TEST(MqttClient, ReconnectsAfterTheBrokerIsKilled)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    MqttClient client(optionsFor(broker));
    QSignalSpy connected(&client, &MqttClient::connected);
    QSignalSpy lost(&client, &MqttClient::lost);
    client.start();
    ASSERT_TRUE(connects(client));
    broker.kill();
    ASSERT_TRUE(waitUntil([&] { return !lost.isEmpty(); }, 5000));
    EXPECT_TRUE(lost[0][0].toString().contains(QLatin1String("closed the connection")) ||
                lost[0][0].toString().contains(QLatin1String("Connection reset")))
        << qPrintable(lost[0][0].toString());
    ASSERT_TRUE(broker.restart());
    ASSERT_TRUE(waitUntil([&] { return connected.size() == 2; }, 10000));

    broker.kill();
    ASSERT_TRUE(waitUntil([&] { return lost.size() >= 2; }, 5000));
    EXPECT_EQ(lost.last()[1].toInt(), 100);
}

// The broker stops reading (stopped, or its host overloaded): at QoS 1 no
// more than the backlog waits for acknowledgement, and the rest is dropped
// rather than kept; once the broker goes on, publishing does too.
TEST(MqttClient, BacklogIsBoundedWhileTheBrokerDoesNotRead)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    MqttOptions o = optionsFor(broker);
    o.qos = 1;
    o.backlogLimit = 50;
    MqttClient client(o);
    client.start();
    ASSERT_TRUE(connects(client));
    ASSERT_TRUE(broker.pause());
    int accepted = 0;
    for (int i = 0; i < 1000; ++i)
        accepted += client.publish("t/a/frame", QByteArray(100, 'x'), false);
    EXPECT_EQ(accepted, 50);
    EXPECT_EQ(client.dropped(), 950);
    ASSERT_TRUE(broker.resume());
    ASSERT_TRUE(waitUntil([&] { return client.publish("t/a/frame", "again", false); }, 5000));
}

TEST(MqttClient, WrongPasswordIsRefusedForGood)
{
    Broker broker({"line1", "right password", false});
    ASSERT_TRUE(broker.start());
    for (const QByteArray &password : {QByteArray("wrong password"), QByteArray()}) {
        MqttOptions o = optionsFor(broker);
        o.username = "line1";
        o.password = password;
        MqttClient client(o);
        QSignalSpy failed(&client, &MqttClient::failed);
        QSignalSpy lost(&client, &MqttClient::lost);
        client.start();
        ASSERT_TRUE(failed.wait(5000));
        EXPECT_TRUE(failed[0][0].toString().contains(QLatin1String("refused the user name or password")))
            << qPrintable(failed[0][0].toString());
        EXPECT_EQ(client.state(), MqttClient::State::Failed);
        EXPECT_TRUE(lost.isEmpty());
    }
    MqttOptions o = optionsFor(broker);
    o.username = "line1";
    o.password = "right password";
    MqttClient client(o);
    client.start();
    EXPECT_TRUE(connects(client));
}

TEST(MqttClient, TlsWithTheBrokersAuthorityAndWithAnother)
{
    Broker broker({{}, {}, true});
    ASSERT_TRUE(broker.start());
    MqttOptions o = optionsFor(broker);
    o.caFile = broker.caFile();
    Subscriber sub(broker.port(), "t/#", {}, {}, broker.caFile());
    ASSERT_TRUE(sub.waitSubscribed());
    {
        MqttClient client(o);
        QSignalSpy finished(&client, &MqttClient::finished);
        client.start();
        ASSERT_TRUE(connects(client)) << broker.log().right(2000).constData();
        EXPECT_TRUE(client.publish("t/a/frame", "over TLS", false));
        client.finish("t/test-client/status", "bye", 5000);
        ASSERT_TRUE(finished.wait(5000));
    }
    ASSERT_TRUE(sub.waitFor([](const auto &m) { return m.size() == 2; }, 5000));
    EXPECT_EQ(sub.messages()[0].payload, "over TLS");
    EXPECT_EQ(sub.messages()[1].payload, "bye");

    const QString other = broker.path(QStringLiteral("other.crt"));
    ASSERT_TRUE(broker.makeOtherAuthority(other));
    o.caFile = other;
    MqttClient client(o);
    QSignalSpy failed(&client, &MqttClient::failed);
    client.start();
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_TRUE(failed[0][0].toString().contains(QLatin1String("certificate verify failed")))
        << qPrintable(failed[0][0].toString());
}

} // namespace

namespace
{

// Subscriptions come back with every connection, and what arrives on them
// is handed on, binary as it came; nothing else is.
TEST(MqttClient, SubscribedTopicsAreHandedOnOnEveryConnection)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    MqttOptions o = optionsFor(broker, "listener");
    o.subscriptions = {"cmd/listener/#"};
    MqttClient client(o);
    QList<std::pair<QByteArray, QByteArray>> got;
    QObject::connect(&client, &MqttClient::message, [&](const QByteArray &t, const QByteArray &p) {
        got.append({t, p});
    });
    MqttClient host(optionsFor(broker, "host"));
    host.start();
    ASSERT_TRUE(connects(host));
    const QByteArray binary("\x08\x00\xff\x01", 4);
    EXPECT_TRUE(host.publish("cmd/listener/a", binary, true));
    waitUntil([] { return false; }, 200);

    client.start();
    ASSERT_TRUE(connects(client));
    // The retained one, then one sent while connected; not the other topic.
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 1; }, 5000));
    EXPECT_TRUE(host.publish("cmd/other", "x", false));
    EXPECT_TRUE(host.publish("cmd/listener/b", "second", false));
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 2; }, 5000));
    waitUntil([] { return false; }, 200);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0], std::pair(QByteArray("cmd/listener/a"), binary));
    EXPECT_EQ(got[1], std::pair(QByteArray("cmd/listener/b"), QByteArray("second")));

    ASSERT_TRUE(broker.restart());
    ASSERT_TRUE(waitUntil([&] { return !client.isConnected(); }, 5000));
    ASSERT_TRUE(connects(client) && connects(host));
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(host.publish("cmd/listener/c", "after", false));
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 3; }, 5000));
    EXPECT_EQ(got[2].second, "after");
}

// A will that is not retained, at its own QoS, and changed for the next
// connection once the first was lost: the broker sends the newer one.
TEST(MqttClient, WillOfTheLatestConnection)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port(), "t/#", {}, {}, {}, 60);
    ASSERT_TRUE(sub.waitSubscribed());
    {
        MqttOptions o = optionsFor(broker, "node");
        o.willDelaySeconds = 0;
        o.willRetain = false;
        o.willQos = 1;
        o.willPayload = "first";
        MqttClient client(o);
        QObject::connect(&client, &MqttClient::lost, [&] { client.setWillPayload("second"); });
        client.start();
        ASSERT_TRUE(connects(client));
        ASSERT_TRUE(broker.restart());
        ASSERT_TRUE(sub.waitSubscribed(2));
        ASSERT_TRUE(connects(client));
        waitUntil([] { return false; }, 200);
    }
    ASSERT_TRUE(sub.waitFor([](const auto &m) { return !m.isEmpty(); }, 5000));
    ASSERT_EQ(sub.on("t/node/status").size(), 1);
    EXPECT_EQ(sub.on("t/node/status").first().payload, "second");
    EXPECT_FALSE(sub.on("t/node/status").first().retained);
    Subscriber late(broker.port(), "t/#");
    ASSERT_TRUE(late.waitSubscribed());
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(late.messages().isEmpty());
}

} // namespace
