// A sensor's measuring loop on the main event loop: a data request, its
// reply (the link's exchangeFinished), the frame decoded into that sensor,
// what the loop's owner does with it, and the next request once the pause
// after the reply is over, until `poll` is cleared, the owner has enough,
// or a reply does not come. Nothing in it waits in a nested event loop, so
// the sensors of one process measure side by side, each at its own pace.
//
// GO, the calibration measurement and the timed recordings are loops of
// this kind with their own per-frame work and end. The link is held for the
// whole run: by the loop's own token, or by whoever started it (`hold`, for
// the panels' LinkUse, which also dims the controls that would start
// other work).
#pragma once

#include "core/link.h"

#include <QObject>

#include <functional>
#include <memory>

class PauseTimer;
class Sensor;

enum class LoopEnd : uint8_t {
    Stopped, // `poll` was found cleared (STOP, a close, a mode change ...)
    Done,    // the per-frame work had what it wanted
    NoReply, // a request had no whole reply (see MeasuringLoop::failure())
};

// The data request (command 5) into the sensor's transmit frame.
void BuildDataRequest(Sensor &s);
// The reply in the sensor's receive buffer into databuf and the current
// values; false (nothing taken) when it is no data frame.
bool TakeDataFrame(Sensor &s);

class MeasuringLoop : public QObject
{
    Q_OBJECT
  public:
    struct Run {
        // After each frame, decoded; false ends the loop (Done).
        std::function<bool(Sensor &)> frame;
        // After the loop has ended and given the link back; may start the
        // next run of this loop.
        std::function<void(LoopEnd)> ended;
        // Whoever holds the link for the run; released when it ends,
        // before `ended`. None: the loop takes the link's token itself.
        std::shared_ptr<void> hold;
        // Called just before each request (a recording stamps its cycle).
        std::function<void(Sensor &)> beforeRequest;
        // When (Timer()) the next request goes out. None: kRequestPause
        // after the reply came.
        std::function<double(Sensor &)> nextRequestAt;
        // Off: `poll` is neither set nor looked at (the calibration's 100
        // frames, which only the per-frame work, a missing reply or the
        // program's end stop).
        bool untilPollCleared = true;
    };

    explicit MeasuringLoop(Sensor &sensor);
    ~MeasuringLoop() override;

    // Sets `poll` (see Run) and sends the first request; returns at once. False when
    // a run is under way or, without a `hold`, the link is taken.
    bool start(Run run);
    bool running() const { return running_; }
    // Why the last request of a NoReply end had no reply (None: the reply
    // was no data frame).
    ExchangeFailure failure() const { return failure_; }
    Sensor &sensor() { return sensor_; }

  signals:
    void frameTaken();
    void finished(LoopEnd why);

  private:
    void request();
    void onExchangeFinished(bool ok);
    void onReply(bool ok);
    void pauseUntil(double at);
    void onPauseOver();
    void end(LoopEnd why);
    bool stopped() const;

    Sensor &sensor_;
    PauseTimer *pause_;
    Run run_;
    LinkToken token_;
    double nextAt_ = 0;
    ExchangeFailure failure_ = ExchangeFailure::None;
    bool running_ = false;
    bool awaiting_ = false;
};
