// A single-shot timer to the microsecond for the pause between a sensor's
// reply and its next request. Qt's timers wake the event loop on whole
// milliseconds, rounded up, whenever the loop went to sleep for anything
// else in between: a 10 ms pause timed by them lasts some 10.5 ms on
// average, 5 % of the frame rate of a fast sensor. A timerfd wakes the loop
// when it is due.
#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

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
    void onReadable();

    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QTimer *fallback_ = nullptr; // where the system has no timerfd
    bool active_ = false;
};
