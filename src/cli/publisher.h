// What one sensor puts on the broker: its frames on P/NAME/frame and its
// state, retained, on P/NAME/status, over a broker connection of its own
// whose last will says "offline".
#pragma once

#include "cli/payloads.h"
#include "mqtt/client.h"

#include <QObject>
#include <QString>

class QTimer;

// Why the broker library would refuse the client id or a topic of the
// sensor `name` under `prefix`, in its own words; empty when it takes them.
QString sensorTopicsProblem(const QString &prefix, const QString &name);

class SensorPublisher : public QObject
{
    Q_OBJECT
  public:
    // `broker` holds the broker, the credentials and the QoS; the client id,
    // the last will and the topics come from `prefix` and `name`.
    SensorPublisher(const MqttOptions &broker, const QString &prefix, const QString &name, QObject *parent = nullptr);

    void start();
    void sensorOnline(const QString &version, int calcmode);
    void sensorLost(const QString &reason);
    // One frame; dropped and counted when the broker does not take it.
    // `seq` counts the sensor's frames, so that a reader sees a gap.
    void frame(const QByteArray &time, const FrameValues &values, qint64 seq);
    // Replies of the sensor with stray bytes behind them so far; the first
    // is told at once, later counts with the next status.
    void strayReplies(int count, bool first);
    // The status "offline", then a clean end of the broker connection;
    // finished() follows, at the latest after `timeoutMs`.
    void finish(int timeoutMs);

    QString name() const { return name_; }
    qint64 framesSent() const { return sent_; }
    qint64 framesDropped() const { return dropped_; }
    MqttClient &client() { return *client_; }

  signals:
    void brokerLost(const QString &reason, int retryMs);
    void brokerConnected();
    void failed(const QString &reason);
    void finished();

  private:
    void publishStatus();

    QString name_;
    QByteArray frameTopic_, statusTopic_;
    MqttClient *client_;
    QTimer *statusTimer_;
    SensorStatus status_;
    bool known_ = false;
    qint64 sent_ = 0;
    qint64 dropped_ = 0;
};
