// One connection to an MQTT broker, driven from the Qt event loop on the
// thread that made it: the library's socket is watched with socket
// notifiers and its housekeeping runs on a timer, so publishing never
// blocks and needs no thread of its own.
//
// The connection publishes; it subscribes only to the topics its options
// name, and what comes on them is handed on by message(), nothing else.
#pragma once

#include "mqtt/brokerurl.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <utility>

struct mosquitto;
class QHostInfo;
class QSocketNotifier;
class QTimer;

struct MqttOptions {
    BrokerUrl broker;
    QByteArray clientId;
    QByteArray username; // empty: none
    QByteArray password; // with a user name only
    QString caFile;      // mqtts: the authorities to trust; empty: the system's
    int qos = 0;         // 0 or 1, for every message
    int keepaliveSeconds = 10;
    QByteArray willTopic;   // empty: no last will
    QByteArray willPayload; // the last will is retained unless willRetain is false
    bool willRetain = true;
    int willQos = -1; // -1: the qos of every message
    // The broker holds the last will back this long after the connection
    // ended; a new connection of the same client id within it cancels the
    // will, so that a reconnection after a broker stop says no "offline".
    int willDelaySeconds = 10;
    // At QoS 0, a small QoS 1 message to this topic now and then while
    // counted messages flow: its acknowledgement tells that everything
    // written before it reached the broker. Empty: none.
    QByteArray markerTopic;
    int markerIntervalMs = 250;
    // Subscribed at QoS 1 on every connection before connected() is told;
    // empty: nothing the broker sends reaches the user of the connection.
    QList<QByteArray> subscriptions;
    // Messages that may wait for the socket or, at QoS 1, for the broker's
    // acknowledgement; a message beyond them is dropped, not kept.
    int backlogLimit = 100;
    int connectTimeoutMs = 10000;
    int firstRetryMs = 1000; // the wait after a failed attempt, doubled each time ...
    int maxRetryMs = 30000;  // ... up to this
};

// Why the library would refuse `topic` as the topic of a message, or `id`
// as a client id, in its own words; empty when it takes them. Asked before
// connecting, so that nothing fails later for a reason known at the start.
QString mqttTopicProblem(const QByteArray &topic);
QString mqttClientIdProblem(const QByteArray &id);

class MqttClient : public QObject
{
    Q_OBJECT
  public:
    enum class State {
        Idle,       // not started
        Resolving,  // looking the broker's name up
        Connecting, // the connection or its acknowledgement pending
        Connected,
        Waiting,  // for the next attempt
        Draining, // finishing: acknowledgements still due
        Closing,  // finishing: the disconnect under way
        Closed,   // finished
        Failed,   // refused for good (see failed())
    };

    explicit MqttClient(const MqttOptions &options, QObject *parent = nullptr);
    ~MqttClient() override;

    // The first attempt; after a failure the next comes by itself.
    void start();
    // Hands one message to the broker connection, or drops and counts it
    // when the broker is not connected or the backlog is full.
    // A counted message is delivered only once the broker has acknowledged
    // something sent after it on the same connection; one the connection
    // was lost before that comes back through messagesLost().
    bool publish(const QByteArray &topic, const QByteArray &payload, bool retain, bool counted = false);
    // The acknowledgements still due are awaited, then `payload` goes to
    // `topic` retained and the connection ends cleanly, so the broker keeps
    // the last will to itself. finished() follows, at the latest after
    // `timeoutMs`. Without a connection nothing is sent.
    void finish(const QByteArray &topic, const QByteArray &payload, int timeoutMs, bool retain = true);
    // The last will of the next connection attempt; the present
    // connection keeps the one it was made with.
    void setWillPayload(const QByteArray &payload) { options_.willPayload = payload; }

    // Whether publish() would take a message now rather than drop it.
    bool canTake() const
    {
        return state_ == State::Connected && backlog_ < options_.backlogLimit &&
               unacknowledged_.size() < options_.backlogLimit;
    }
    // ready() follows once publish() takes messages again.
    void notifyWhenReady() { wantReady_ = true; }

    State state() const { return state_; }
    bool isConnected() const { return state_ == State::Connected; }
    qint64 dropped() const { return dropped_; }
    qint64 sent() const { return sent_; }
    // Counted messages taken on this connection and not yet known to have
    // reached the broker.
    qint64 unconfirmed() const { return counted_ - confirmed_; }
    QString where() const { return options_.broker.where(); }

  signals:
    void connected();
    // The connection failed or was lost; the next attempt follows after
    // `retryMs`.
    void lost(const QString &reason, int retryMs);
    // The broker refused this client for good (credentials, TLS); no
    // further attempt is made.
    void failed(const QString &reason);
    void finished();
    // Counted messages the library had taken and lost with the connection
    // before the broker acknowledged anything sent after them (in the
    // library's queue, in the socket buffers or on the way); they count as
    // dropped.
    void messagesLost(int count);
    // A message on one of the subscribed topics, from the event loop.
    void message(const QByteArray &topic, const QByteArray &payload);
    // The first `count` counted messages of this connection are known to
    // have reached the broker (a new connection counts from 0 again).
    void confirmed(qint64 count);
    // After notifyWhenReady(): publish() takes messages again.
    void ready();

  private:
    void forgetUnconfirmed();
    bool makeHandle(QString *problem);
    void sendMarker();
    bool publishMarker();
    void confirm(int mid);
    void attempt();
    void onResolved(const QHostInfo &info);
    void onReadable();
    void onWritable();
    void onMisc();
    void onConnectTimeout();
    // After every call into the library: the notifiers follow its socket,
    // and what its callbacks recorded is acted upon.
    void settle(int rc = 0);
    void syncNotifiers();
    void dropNotifiers();
    void retryLater(const QString &reason);
    void fail(const QString &reason);
    void close();
    void finishNow();
    void sendLastAndDisconnect();
    QString describe(int rc, int error) const;

    static void onConnectCallback(mosquitto *, void *self, int rc);
    static void onDisconnectCallback(mosquitto *, void *self, int rc);
    static void onPublishCallback(mosquitto *, void *self, int mid);
    static void onMessageCallback(mosquitto *, void *self, const struct mosquitto_message *message);
    static void onLogCallback(mosquitto *, void *self, int level, const char *text);

    MqttOptions options_;
    mosquitto *mosq_ = nullptr;
    State state_ = State::Idle;
    int fd_ = -1;
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
    QTimer *miscTimer_ = nullptr;
    QTimer *retryTimer_ = nullptr;
    QTimer *connectTimer_ = nullptr;
    QTimer *finishTimer_ = nullptr;
    int lookupId_ = -1;
    int retryMs_ = 0;
    qint64 dropped_ = 0;
    qint64 sent_ = 0;
    int backlog_ = 0; // messages published since the socket last took everything
    QSet<int> unacknowledged_;
    // Of this connection: counted messages taken, and how many of them the
    // broker is known to have; each QoS 1 message awaiting its
    // acknowledgement with the count of counted ones taken before it.
    qint64 counted_ = 0;
    qint64 confirmed_ = 0;
    std::deque<std::pair<int, qint64>> awaiting_;
    QTimer *markerTimer_ = nullptr;
    bool markerDue_ = false; // finishing: the drain waits for one last marker
    bool wantReady_ = false;
    QByteArray password_;
    int protocol_ = 5;        // MQTT 5 until the broker refuses it
    bool usedHandle_ = false; // an attempt was made with mosq_
    QByteArray lastTopic_, lastPayload_;
    bool lastRetain_ = true;

    // Recorded by the library's callbacks, acted upon in settle().
    int connack_ = -1;
    int disconnect_ = -1;
    int disconnectErrno_ = 0;
    QString lastLog_;
    std::deque<std::pair<QByteArray, QByteArray>> received_;
};
