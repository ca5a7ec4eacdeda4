// What one sensor puts on the broker: its frames on P/NAME/frame and its
// state, retained, on P/NAME/status, over a broker connection of its own
// whose last will says "offline".
#pragma once

#include "cli/framequeue.h"
#include "cli/payloads.h"
#include "mqtt/client.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

// Why the broker library would refuse the client id or a topic of the
// sensor `name` under `prefix`, in its own words; empty when it takes them.
QString sensorTopicsProblem(const QString &prefix, const QString &name);

// A frame as its message on P/NAME/frame; `historical` when it waited in
// the queue rather than going out as it came.
using FrameEncoder = std::function<QByteArray(const QueuedFrame &frame, bool historical)>;
QByteArray frameJsonOf(const QueuedFrame &frame, bool historical);

class SensorPublisher : public QObject
{
    Q_OBJECT
  public:
    // `broker` holds the broker, the credentials and the QoS; the client id,
    // the last will and the topics come from `prefix` and `name`.
    SensorPublisher(const MqttOptions &broker, const QString &prefix, const QString &name, QObject *parent = nullptr);

    // Store and forward: from now on every frame goes to `queue` first and
    // leaves it once the broker has it; what an earlier run left there goes
    // out first, and `seq` goes on from the last one stored. Before start().
    void setQueue(std::unique_ptr<FrameQueue> queue);
    // How frames become messages; frameJsonOf() unless set.
    void setFrameEncoder(FrameEncoder encoder) { encoder_ = std::move(encoder); }

    void start();
    void sensorOnline(const QString &version, int calcmode);
    void sensorLost(const QString &reason);
    // One frame; without a queue dropped and counted when the broker does
    // not take it.
    // `seq` counts the sensor's frames, so that a reader sees a gap.
    void frame(const QByteArray &time, const FrameValues &values, qint64 seq);
    // Replies of the sensor with stray bytes behind them so far; the first
    // is told at once, later counts with the next status.
    void strayReplies(int count, bool first);
    // The status "offline", then a clean end of the broker connection;
    // finished() follows, at the latest after `timeoutMs`.
    void finish(int timeoutMs);
    // The same once every queued frame has reached the broker (at once
    // without a queue); finish() still ends it sooner.
    void finishWhenSent(int timeoutMs);
    bool finishPending() const { return finishAfterSentMs_ >= 0; }

    QString name() const { return name_; }
    qint64 framesSent() const { return sent_; }
    qint64 framesDropped() const;
    FrameQueue *queue() { return queue_.get(); }
    MqttClient &client() { return *client_; }

  signals:
    void brokerLost(const QString &reason, int retryMs);
    void brokerConnected();
    void failed(const QString &reason);
    // The queue gave up frames for the first time: full (then `reason` is
    // empty), or a write failed.
    void queueTrouble(const QString &reason);
    void finished();

  private:
    void publishStatus();
    void pump();
    void onConfirmed(qint64 count);
    void connectionEnded();

    QString name_;
    QByteArray frameTopic_, statusTopic_;
    MqttClient *client_;
    QTimer *statusTimer_;
    SensorStatus status_;
    bool known_ = false;
    qint64 sent_ = 0;
    qint64 dropped_ = 0;
    std::unique_ptr<FrameQueue> queue_;
    FrameEncoder encoder_ = frameJsonOf;
    QTimer *pumpTimer_ = nullptr;
    QTimer *ackTimer_ = nullptr;
    qint64 seqBase_ = 0;
    qint64 liveSeq_ = -1;      // the frame that may go out as it came
    qint64 confirmedHere_ = 0; // of this connection's frames
    bool toldBacklog_ = false; // the last status told of frames waiting
    bool toldTrouble_ = false;
    int finishAfterSentMs_ = -1; // finishWhenSent() waiting
    bool finishing_ = false;
};
