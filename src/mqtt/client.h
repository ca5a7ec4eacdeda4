// One connection to an MQTT broker, driven from the Qt event loop on the
// thread that made it: the library's socket is watched with socket
// notifiers and its housekeeping runs on a timer, so publishing never
// blocks and needs no thread of its own.
//
// The connection only publishes. It subscribes to nothing, so nothing a
// broker sends can reach the code that uses it.
#pragma once

#include "mqtt/brokerurl.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

struct mosquitto;
class QHostInfo;
class QSocketNotifier;
class QTimer;

struct MqttOptions {
    BrokerUrl broker;
    QByteArray clientId;
    QByteArray username;      // empty: none
    QByteArray password;      // with a user name only
    QString caFile;           // mqtts: the authorities to trust; empty: the system's
    int qos = 0;              // 0 or 1, for every message
    int keepaliveSeconds = 10;
    QByteArray willTopic;     // empty: no last will
    QByteArray willPayload;   // the last will is retained
    // Messages that may wait for the socket or, at QoS 1, for the broker's
    // acknowledgement; a message beyond them is dropped, not kept.
    int backlogLimit = 100;
    int connectTimeoutMs = 10000;
    int firstRetryMs = 1000;  // the wait after a failed attempt, doubled each time ...
    int maxRetryMs = 30000;   // ... up to this
};

// Why the library would refuse `topic` as the topic of a message, or `id`
// as a client id, in its own words; empty when it takes them. Asked before
// connecting, so that nothing fails later for a reason known at the start.
QString mqttTopicProblem(const QByteArray &topic);
QString mqttClientIdProblem(const QByteArray &id);

class MqttClient : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,       // not started
        Resolving,  // looking the broker's name up
        Connecting, // the connection or its acknowledgement pending
        Connected,
        Waiting,    // for the next attempt
        Draining,   // finishing: acknowledgements still due
        Closing,    // finishing: the disconnect under way
        Closed,     // finished
        Failed,     // refused for good (see failed())
    };

    explicit MqttClient(const MqttOptions &options, QObject *parent = nullptr);
    ~MqttClient() override;

    // The first attempt; after a failure the next comes by itself.
    void start();
    // Hands one message to the broker connection, or drops and counts it
    // when the broker is not connected or the backlog is full.
    // A counted message that the library took but lost with the
    // connection before it was written comes back through messagesLost().
    bool publish(const QByteArray &topic, const QByteArray &payload, bool retain, bool counted = false);
    // The acknowledgements still due are awaited, then `payload` goes to
    // `topic` retained and the connection ends cleanly, so the broker keeps
    // the last will to itself. finished() follows, at the latest after
    // `timeoutMs`. Without a connection nothing is sent.
    void finish(const QByteArray &topic, const QByteArray &payload, int timeoutMs);

    State state() const { return state_; }
    bool isConnected() const { return state_ == State::Connected; }
    qint64 dropped() const { return dropped_; }
    qint64 sent() const { return sent_; }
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
    // (QoS 0, not yet written to the socket); they count as dropped.
    void messagesLost(int count);

private:
    void forgetUnwritten();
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
    int backlog_ = 0;        // messages published since the socket last took everything
    QSet<int> unacknowledged_;
    QSet<int> unwritten_; // counted QoS 0 messages the library has not written yet
    int writtenMid_ = -1; // told by the library while the publish call still ran
    QByteArray lastTopic_, lastPayload_;

    // Recorded by the library's callbacks, acted upon in settle().
    int connack_ = -1;
    int disconnect_ = -1;
    int disconnectErrno_ = 0;
    QString lastLog_;
};
