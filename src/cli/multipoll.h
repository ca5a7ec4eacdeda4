// One sensor of several polled side by side in one thread: each over a
// SensorLink of its own, through the link's asynchronous exchange, so that a
// sensor that is slow or gone holds up no other. A request goes out, its
// reply comes, a short pause counted from the reply, the next request. On
// connection the sensor is told to stop sending by itself and asked for its
// version text and its calculation mode; a sensor that is lost is tried
// again every 2 s until it answers.
#pragma once

#include "cli/payloads.h"
#include "cli/sensors.h"
#include "core/link.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class PauseTimer;
class QTimer;
class Sensor;
class Transaction;

struct PollTimes {
    double pauseSeconds = 0.01; // after a reply, before the next request
    int retryMs = 2000;         // a lost sensor is tried again after this
    // A retry gives up sooner, as the program's own does.
    int firstConnectTimeoutMs = kConnectTimeoutMs;
    int retryConnectTimeoutMs = 800;
    double replyTimeout = kReplyTimeout;
    double retryVersionTimeout = 1.0;
};

class SensorPoller : public QObject
{
    Q_OBJECT
  public:
    enum class State {
        Idle,
        Connecting,
        Version, // the core's version transaction: auto-send off, a pause, the version request
        Mode,
        Polling,
        Waiting,  // for the next attempt
        Stopping, // the exchange under way finishes first
        Done,
    };

    // `frames`: stop after that many data frames; 0 runs until stop().
    SensorPoller(const SensorPlace &place, int frames, const PollTimes &times, QObject *parent = nullptr);
    ~SensorPoller() override;

    void start();
    // No further request; the frame under way is still delivered, then
    // finished() follows.
    void stop();

    const SensorPlace &place() const { return place_; }
    State state() const { return state_; }
    bool done() const { return state_ == State::Done; }
    qint64 framesDelivered() const { return delivered_; }
    QString version() const { return version_; }
    int calcmode() const { return calcmode_; }
    int strayReplies() const { return strayReplies_; }
    SensorLink &link() { return *link_; }

  signals:
    // It answers: its version text and calculation mode, with its first
    // data frame (before it).
    void online(const QString &version, int calcmode);
    // A reply came with more bytes behind it than a frame has, or bytes came
    // that nobody asked for; `count` such replies so far, `first` the first.
    void strayReply(int count, bool first);
    // One data frame; `time` is when its reply came, `seq` counts the
    // sensor's frames from 1, across reconnections.
    void frame(const QByteArray &time, const FrameValues &values, qint64 seq);
    // It did not answer or open, or went away; the next attempt follows
    // (after a longer wait each time while its replies are garbage).
    // Said again only when the reason changes by more than its numbers.
    void lost(const QString &reason);
    // All its frames were delivered, or it was stopped. Once.
    void finished();

  private:
    void attempt();
    void quiet();
    void onVersion(bool ok);
    void dropVersion();
    void onTcpOpened(bool ok);
    void onExchange(bool ok, const QByteArray &reply, const QString &);
    void onLinkLost(const QString &reason);
    void request();
    void exchange(uint16_t command, double timeoutSeconds, int writeTimeoutMs = kWriteTimeoutMs);
    void fail(const QString &reason, bool garbage = false);
    void answered();
    void noteStrayBytes();
    void finish();

    SensorPlace place_;
    int frames_;
    PollTimes times_;
    std::unique_ptr<Sensor> sensor_; // owns the link
    SensorLink *link_;
    std::unique_ptr<Transaction> versionRead_; // while the version is asked for
    PauseTimer *pauseTimer_;
    QTimer *retryTimer_;
    State state_ = State::Idle;
    State stoppedFrom_ = State::Idle; // what Stopping interrupted
    bool attempted_ = false;
    bool firstAttempt_ = true; // the first gets the first time-outs
    bool stopRequested_ = false;
    int connectTimeoutMs_ = 0;
    qint64 delivered_ = 0;
    QString version_;
    int calcmode_ = -1;
    QString lastLost_;
    bool announced_ = false; // online() said for this connection
    int garbageRetries_ = 0; // attempts in a row that met garbage
    bool lastLostGarbage_ = false;
    double cleanSince_ = -1; // after garbage: the first clean frame, by Timer()
    qint64 strayBytesSeen_ = 0;
    int strayReplies_ = 0;
};
