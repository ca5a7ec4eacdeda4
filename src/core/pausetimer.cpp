/*
 * Serves the running PauseTimers from one queue ordered by due time, with one wake source set for
 * the earliest. start() and stop() go through the queue's add() and remove(), which set the source
 * anew when the front changes; a wake leads to fire(), which takes out what is due, arms for the
 * rest and then emits the timeouts. On Linux the source is a timerfd set ahead by the learned wake
 * latency; elsewhere, or when that cannot be created, a QTimer stands in.
 */
#include "core/pausetimer.h"

#include "core/wakelatency.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

class QSocketNotifier;

namespace
{

int64_t nowNs()
{
#ifdef Q_OS_LINUX
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
#else
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.nsecsElapsed();
#endif
}

} // namespace

// The running timers by when they are due. They all live in the program's
// one thread.
class PauseTimerQueue : public QObject
{
  public:
    static PauseTimerQueue &instance()
    {
        static PauseTimerQueue *queue = new PauseTimerQueue; // kept to the process's end
        return *queue;
    }

    // The timer must not be queued already, since entry_ holds one place; start() calls remove()
    // first. A due time equal to the front's goes in behind it and needs no new arming.
    void add(PauseTimer *t, int64_t dueNs)
    {
        t->firing_ = false;
        const bool first = due_.empty() || dueNs < due_.begin()->first;
        t->entry_ = due_.emplace(dueNs, t);
        t->active_ = true;
        if (first)
            arm(true);
    }

    void remove(PauseTimer *t)
    {
        // Cleared even for a timer no longer queued: fire() may have taken it out with its timeout
        // still to come, and a stop then cancels that timeout.
        t->firing_ = false;
        if (!t->active_)
            return;
        const bool first = t->entry_ == due_.begin();
        due_.erase(t->entry_);
        t->active_ = false;
        if (first)
            arm(true);
    }

  private:
    PauseTimerQueue()
    {
#ifdef Q_OS_LINUX
        fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ >= 0) {
            notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, &PauseTimerQueue::onReadable);
            return;
        }
#endif
        fallback_ = new QTimer(this);
        fallback_->setSingleShot(true);
        fallback_->setTimerType(Qt::PreciseTimer);
        connect(fallback_, &QTimer::timeout, this, &PauseTimerQueue::fire);
    }

    void arm(bool early)
    {
        // The QTimer takes whole milliseconds, rounded up so as not to ask for a wake before the
        // due time: 2.3 ms left is 2300000 + 999999 ns, which divides to 3.
        if (fallback_) {
            if (due_.empty())
                fallback_->stop();
            else
                fallback_->start(
                    static_cast<int>((std::max<int64_t>(0, due_.begin()->first - nowNs()) + 999999) / 1000000));
            return;
        }
#ifdef Q_OS_LINUX
        itimerspec when{}; // all zero: disarmed
        learn_ = false;
        if (!due_.empty()) {
            const int64_t due = due_.begin()->first;
            // If the advance is 60000 ns, a timer due in 10 ms is armed for 9.94 ms from now.
            armedAtNs_ = early ? due - latency_.advanceNs() : due;
            // One already past wakes at once and tells nothing of the latency.
            learn_ = armedAtNs_ > nowNs();
            // An absolute time of 0 would disarm it.
            const int64_t at = std::max<int64_t>(1, armedAtNs_);
            when.it_value.tv_sec = static_cast<time_t>(at / 1000000000);
            when.it_value.tv_nsec = static_cast<long>(at % 1000000000);
        }
        ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr);
#endif
    }

    void onReadable()
    {
#ifdef Q_OS_LINUX
        uint64_t expirations = 0;
        // Nothing to read: the timer was set anew after it had woken the loop.
        if (::read(fd_, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
            return;
        if (learn_)
            latency_.add(nowNs() - armedAtNs_);
        learn_ = false;
#endif
        fire();
    }

    void fire()
    {
        const int64_t now = nowNs();
        std::vector<QPointer<PauseTimer>> due;
        // The due timers leave the queue before any slot runs, as a slot may change due_; one
        // restarted with 0 seconds waits for the next wake.
        while (!due_.empty() && due_.begin()->first <= now) {
            PauseTimer *t = due_.begin()->second;
            t->active_ = false;
            t->firing_ = true;
            due.emplace_back(t);
            due_.erase(due_.begin());
        }
        // Woken early (it was set early): once more, for the due time itself.
        arm(due.size() > 0);
        // A timeout may start, stop or delete the others due with it.
        for (const QPointer<PauseTimer> &t : due) {
            // The pointer is null for a timer an earlier slot deleted, and firing_ is false for
            // one it stopped or restarted. firing_ is cleared before the signal because the slot
            // may delete the timer.
            if (t && t->firing_) {
                t->firing_ = false;
                emit t->timeout();
            }
        }
    }

    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QTimer *fallback_ = nullptr;
    std::multimap<int64_t, PauseTimer *> due_;
    WakeLatency latency_;
    int64_t armedAtNs_ = 0;
    bool learn_ = false;
};

PauseTimer::PauseTimer(QObject *parent) : QObject(parent) {}

PauseTimer::~PauseTimer()
{
    stop();
}

void PauseTimer::start(double seconds)
{
    PauseTimerQueue &queue = PauseTimerQueue::instance();
    queue.remove(this);
    // Negative seconds count as 0, and even then the timeout comes from the event loop, not from
    // inside start(); 0.0123 s becomes 12300000 ns.
    queue.add(this, nowNs() + static_cast<int64_t>(std::llround(std::max(seconds, 0.0) * 1e9)));
}

void PauseTimer::stop()
{
    PauseTimerQueue::instance().remove(this);
}
