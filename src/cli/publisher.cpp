#include "cli/publisher.h"

#include <QTimer>

namespace
{

// A count of drops while the broker is connected but not keeping up is
// told at most this often.
constexpr int kDroppedReportMs = 1000;

MqttOptions forSensor(MqttOptions o, const QByteArray &prefix, const QByteArray &name)
{
    // One id per sensor and prefix: a publisher that restarts takes over its
    // own session at once, so the broker drops the dead one's connection
    // before the new "online" status, not after it.
    o.clientId = "vantor-cli/" + prefix + '/' + name;
    o.willTopic = prefix + '/' + name + "/status";
    o.willPayload = willJson();
    // Of no use to a reader: its acknowledgement tells which frames reached
    // the broker at QoS 0, where nothing else would.
    o.markerTopic = prefix + '/' + name + "/marker";
    return o;
}

} // namespace

QString sensorTopicsProblem(const QString &prefix, const QString &name)
{
    const MqttOptions o = forSensor({}, prefix.toUtf8(), name.toUtf8());
    QString problem = mqttClientIdProblem(o.clientId);
    if (problem.isEmpty())
        problem = mqttTopicProblem(o.willTopic);
    if (problem.isEmpty())
        problem = mqttTopicProblem(prefix.toUtf8() + '/' + name.toUtf8() + "/frame");
    if (problem.isEmpty())
        problem = mqttTopicProblem(o.markerTopic);
    return problem;
}

SensorPublisher::SensorPublisher(const MqttOptions &broker, const QString &prefix, const QString &name, QObject *parent)
    : QObject(parent), name_(name)
{
    const QByteArray p = prefix.toUtf8();
    const QByteArray n = name.toUtf8();
    frameTopic_ = p + '/' + n + "/frame";
    statusTopic_ = p + '/' + n + "/status";
    client_ = new MqttClient(forSensor(broker, p, n), this);
    statusTimer_ = new QTimer(this);
    statusTimer_->setSingleShot(true);
    statusTimer_->setInterval(kDroppedReportMs);
    connect(statusTimer_, &QTimer::timeout, this, &SensorPublisher::publishStatus);
    connect(client_, &MqttClient::connected, this, [this] {
        // What the broker may have kept of an earlier run, or the last
        // will, is out of date now.
        publishStatus();
        emit brokerConnected();
    });
    connect(client_, &MqttClient::lost, this, &SensorPublisher::brokerLost);
    connect(client_, &MqttClient::messagesLost, this, [this](int count) {
        // Taken, then lost with the connection before the broker vouched
        // for them: not sent after all. The status that follows the
        // reconnection tells the count.
        sent_ -= count;
        dropped_ += count;
    });
    connect(client_, &MqttClient::failed, this, &SensorPublisher::failed);
    connect(client_, &MqttClient::finished, this, &SensorPublisher::finished);
}

void SensorPublisher::start()
{
    client_->start();
}

void SensorPublisher::sensorOnline(const QString &version, int calcmode)
{
    known_ = true;
    status_.kind = SensorStatus::Online;
    status_.version = version;
    status_.calcmode = calcmode;
    status_.reason.clear();
    publishStatus();
}

void SensorPublisher::sensorLost(const QString &reason)
{
    known_ = true;
    status_.kind = SensorStatus::Lost;
    status_.reason = reason;
    publishStatus();
}

void SensorPublisher::frame(const QByteArray &time, const FrameValues &values, qint64 seq)
{
    if (client_->publish(frameTopic_, frameJson(time, values, status_.calcmode, seq), false, true)) {
        ++sent_;
        return;
    }
    ++dropped_;
    // While the broker is away the count goes with the status that follows
    // the reconnection; while it is there but behind, it is told shortly.
    if (client_->isConnected() && !statusTimer_->isActive())
        statusTimer_->start();
}

void SensorPublisher::strayReplies(int count, bool first)
{
    status_.stray = count;
    if (first)
        publishStatus();
}

void SensorPublisher::publishStatus()
{
    statusTimer_->stop();
    // Until the sensor has answered or failed, whatever the broker holds
    // (the last run's "offline") stands.
    if (!known_)
        return;
    status_.dropped = dropped_;
    // A status that does not get through is sent again on reconnection.
    client_->publish(statusTopic_, statusJson(status_), true);
}

void SensorPublisher::finish(int timeoutMs)
{
    statusTimer_->stop();
    status_.kind = SensorStatus::Offline;
    status_.dropped = dropped_;
    client_->finish(statusTopic_, statusJson(status_), timeoutMs);
}
