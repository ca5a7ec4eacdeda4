// A single-shot timer to the tenth of a millisecond, for the pause between
// a sensor's reply and its next request when the loop that makes it runs
// on the main event loop (core/measuring.h) rather than inside a wait of
// its own.
//
// Qt's timers wake the loop on whole milliseconds, rounded up whenever the
// loop went to sleep for anything else meanwhile: with several sensors, or
// a busy window, that is nearly always, and on a 10 ms pause it costs a
// fast sensor some 5 % of its frames. One kernel timer serves all of them,
// set for the earliest due, and set early by what the wakes have been
// taking lately (core/wakelatency.h), as the waits' own timer is
// (core/deadline.h); a wake before the due time sets it once more for the
// due time itself. No timeout comes before its time.
#pragma once

#include <QObject>

#include <cstdint>
#include <map>

class PauseTimer : public QObject
{
    Q_OBJECT
  public:
    explicit PauseTimer(QObject *parent = nullptr);
    ~PauseTimer() override;

    void start(double seconds);
    void stop();
    bool isActive() const { return active_; }

  signals:
    void timeout();

  private:
    friend class PauseTimerQueue;
    bool active_ = false;
    bool firing_ = false; // taken from the queue, its timeout not yet told
    std::multimap<int64_t, PauseTimer *>::iterator entry_;
};
