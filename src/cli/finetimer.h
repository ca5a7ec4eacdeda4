// A single-shot timer to the microsecond for the pause between a sensor's
// reply and its next request. Qt's timers wake the event loop on whole
// milliseconds, rounded up, whenever the loop went to sleep for anything
// else in between: a 10 ms pause timed by them lasts some 10.5 ms on
// average, 5 % of the frame rate of a fast sensor. A timerfd wakes the loop
// when it is due. All timers of the thread share one timerfd, set for the
// earliest of them: every descriptor the loop watches is looked at on every
// wake-up, and the loop wakes up twice for every frame of every sensor.
#pragma once

#include <QObject>

#include <cstdint>
#include <map>

class FineTimer : public QObject {
    Q_OBJECT
public:
    explicit FineTimer(QObject *parent = nullptr);
    ~FineTimer() override;

    void start(double seconds);
    void stop();
    bool isActive() const { return active_; }

signals:
    void timeout();

private:
    friend class FineTimerQueue;
    bool active_ = false;
    bool firing_ = false; // taken from the queue, its timeout not yet told
    std::multimap<int64_t, FineTimer *>::iterator entry_;
};
