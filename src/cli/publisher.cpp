#include "cli/publisher.h"

#include <QTimer>

namespace
{

// A count of drops while the broker is connected but not keeping up is
// told at most this often.
constexpr int kDroppedReportMs = 1000;
// Queued frames sent in one go before the event loop gets its turn again,
// so that a long queue holds up no poller.
constexpr int kBurst = 50;
// Frames on their way and not yet acknowledged; at QoS 0 the marker's
// acknowledgement (four times a second) makes room again.
constexpr qint64 kMaxInFlight = 1000;
// How often at most the progress of acknowledgements is written down: a
// kill before it sends these frames once more, no more.
constexpr int kAckWriteMs = 200;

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

QByteArray frameJsonOf(const QueuedFrame &f, bool historical)
{
    return frameJson(f.time, f.values, f.calcmode, f.seq, historical);
}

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
    pumpTimer_ = new QTimer(this);
    pumpTimer_->setSingleShot(true);
    pumpTimer_->setInterval(0);
    connect(pumpTimer_, &QTimer::timeout, this, &SensorPublisher::pump);
    connect(client_, &MqttClient::connected, this, [this] {
        connectionEnded();
        // What the broker may have kept of an earlier run, or the last
        // will, is out of date now.
        publishStatus();
        emit brokerConnected();
        if (queue_)
            pumpTimer_->start();
    });
    connect(client_, &MqttClient::lost, this, [this](const QString &reason, int retryMs) {
        connectionEnded();
        emit brokerLost(reason, retryMs);
    });
    connect(client_, &MqttClient::messagesLost, this, [this](int count) {
        // Taken, then lost with the connection before the broker vouched
        // for them: not sent after all. The queue sends them again; without
        // one, the status that follows the reconnection tells the count.
        if (queue_) {
            connectionEnded();
            return;
        }
        sent_ -= count;
        dropped_ += count;
    });
    connect(client_, &MqttClient::confirmed, this, &SensorPublisher::onConfirmed);
    connect(client_, &MqttClient::ready, pumpTimer_, qOverload<>(&QTimer::start));
    connect(client_, &MqttClient::failed, this, &SensorPublisher::failed);
    connect(client_, &MqttClient::finished, this, [this] {
        if (queue_)
            queue_->writeAcknowledged();
    });
    connect(client_, &MqttClient::finished, this, &SensorPublisher::finished);
}

void SensorPublisher::setQueue(std::unique_ptr<FrameQueue> queue)
{
    queue_ = std::move(queue);
    seqBase_ = queue_->lastSeq();
    ackTimer_ = new QTimer(this);
    ackTimer_->setSingleShot(true);
    ackTimer_->setInterval(kAckWriteMs);
    connect(ackTimer_, &QTimer::timeout, this, [this] { queue_->writeAcknowledged(); });
}

qint64 SensorPublisher::framesDropped() const
{
    return dropped_ + (queue_ ? queue_->overflowed() + queue_->damaged() : 0);
}

void SensorPublisher::connectionEnded()
{
    // What went out on it and was not vouched for goes again, in order.
    confirmedHere_ = 0;
    if (queue_)
        queue_->rewind();
}

void SensorPublisher::onConfirmed(qint64 count)
{
    if (!queue_ || count <= confirmedHere_)
        return;
    const qint64 n = count - confirmedHere_;
    confirmedHere_ = count;
    queue_->acknowledge(n);
    sent_ += n;
    if (!ackTimer_->isActive())
        ackTimer_->start();
    // Called from inside the broker library's read: what may publish waits
    // for the event loop.
    pumpTimer_->start();
}

void SensorPublisher::pump()
{
    if (!queue_ || finishing_)
        return;
    if (finishAfterSentMs_ >= 0 && queue_->pending() == 0) {
        finish(finishAfterSentMs_);
        return;
    }
    // The backlog the last status told of is on its way.
    if (toldBacklog_ && !queue_->hasUnsent() && client_->isConnected())
        publishStatus();
    for (int sent = 0; queue_->hasUnsent(); ++sent) {
        if (!client_->canTake()) {
            if (client_->isConnected())
                client_->notifyWhenReady();
            return;
        }
        // The acknowledgements under way make room.
        if (queue_->inFlight() >= kMaxInFlight)
            return;
        if (sent == kBurst) {
            pumpTimer_->start();
            return;
        }
        QueuedFrame f;
        if (!queue_->next(&f))
            return;
        if (!client_->publish(frameTopic_, encoder_(f, f.seq != liveSeq_), false, true)) {
            queue_->unhandLast();
            return;
        }
    }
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
    if (queue_) {
        const QueuedFrame f{time, epochMsOf(time), values, seqBase_ + seq, status_.calcmode};
        // It goes out as it came only if nothing waits before it.
        const bool live = !queue_->hasUnsent();
        const qint64 overflowed = queue_->overflowed();
        if (!queue_->append(f)) {
            if (!toldTrouble_) {
                toldTrouble_ = true;
                emit queueTrouble(queue_->problem());
            }
            // Not stored: as without a queue, sent now (uncounted, as the
            // queue knows nothing of it) or dropped.
            if (live && client_->canTake() && client_->publish(frameTopic_, encoder_(f, false), false)) {
                ++sent_;
            } else {
                ++dropped_;
                if (client_->isConnected() && !statusTimer_->isActive())
                    statusTimer_->start();
            }
            return;
        }
        if (queue_->overflowed() > overflowed) {
            if (!toldTrouble_) {
                toldTrouble_ = true;
                emit queueTrouble({});
            }
            if (client_->isConnected() && !statusTimer_->isActive())
                statusTimer_->start();
        }
        if (live) {
            liveSeq_ = f.seq;
            pump();
            liveSeq_ = -1;
        } else if (!pumpTimer_->isActive()) {
            pumpTimer_->start();
        }
        return;
    }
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
    status_.dropped = framesDropped();
    if (queue_) {
        // The frames still to be sent; those on their way are not told.
        status_.queued = queue_->pending() - queue_->handedOut();
        toldBacklog_ = queue_->hasUnsent();
        status_.full = queue_->overflowed();
        status_.damaged = queue_->damaged();
    }
    // A status that does not get through is sent again on reconnection.
    client_->publish(statusTopic_, statusJson(status_), true);
}

void SensorPublisher::finishWhenSent(int timeoutMs)
{
    if (!queue_ || queue_->pending() == 0)
        finish(timeoutMs);
    else
        finishAfterSentMs_ = timeoutMs;
}

void SensorPublisher::finish(int timeoutMs)
{
    if (finishing_)
        return;
    finishing_ = true;
    finishAfterSentMs_ = -1;
    statusTimer_->stop();
    pumpTimer_->stop();
    status_.kind = SensorStatus::Offline;
    status_.dropped = framesDropped();
    if (queue_) {
        status_.queued = queue_->pending() - queue_->handedOut();
        status_.full = queue_->overflowed();
        status_.damaged = queue_->damaged();
    }
    client_->finish(statusTopic_, statusJson(status_), timeoutMs);
}
