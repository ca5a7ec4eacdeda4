#include "cli/finetimer.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace {

int64_t nowNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

// The timers that are running, by when they are due, behind one timerfd;
// where the system has none, behind a Qt timer, to the millisecond.
class FineTimerQueue : public QObject {
public:
    FineTimerQueue()
    {
        fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ >= 0) {
            notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, &FineTimerQueue::onReadable);
        } else {
            fallback_ = new QTimer(this);
            fallback_->setSingleShot(true);
            fallback_->setTimerType(Qt::PreciseTimer);
            connect(fallback_, &QTimer::timeout, this, &FineTimerQueue::fire);
        }
    }

    // The pollers and their timers live in the program's one thread.
    static FineTimerQueue &instance()
    {
        static FineTimerQueue *queue = new FineTimerQueue;
        return *queue;
    }

    void add(FineTimer *t, int64_t dueNs)
    {
        t->firing_ = false;
        const bool first = due_.empty() || dueNs < due_.begin()->first;
        t->entry_ = due_.emplace(dueNs, t);
        t->active_ = true;
        if (first)
            arm();
    }
    void remove(FineTimer *t)
    {
        t->firing_ = false;
        if (!t->active_)
            return;
        const bool first = t->entry_ == due_.begin();
        due_.erase(t->entry_);
        t->active_ = false;
        if (first)
            arm();
    }

private:
    void arm()
    {
        if (fd_ < 0) {
            if (due_.empty())
                fallback_->stop();
            else
                fallback_->start(static_cast<int>(std::max<int64_t>(0, due_.begin()->first - nowNs()) / 1000000));
            return;
        }
        itimerspec when{}; // all zero: disarmed
        if (!due_.empty()) {
            // An absolute time of 0 would disarm it too.
            const int64_t at = std::max<int64_t>(1, due_.begin()->first);
            when.it_value.tv_sec = static_cast<time_t>(at / 1000000000);
            when.it_value.tv_nsec = static_cast<long>(at % 1000000000);
        }
        ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr);
    }
    void onReadable()
    {
        uint64_t expirations = 0;
        // Nothing to read: the timer was set anew after it had woken the loop.
        if (::read(fd_, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
            return;
        fire();
    }
    void fire()
    {
        const int64_t now = nowNs();
        std::vector<QPointer<FineTimer>> due;
        while (!due_.empty() && due_.begin()->first <= now) {
            FineTimer *t = due_.begin()->second;
            t->active_ = false;
            t->firing_ = true;
            due.emplace_back(t);
            due_.erase(due_.begin());
        }
        arm();
        // A timeout may start, stop or delete the others due with it.
        for (const QPointer<FineTimer> &t : due) {
            if (t && t->firing_) {
                t->firing_ = false;
                emit t->timeout();
            }
        }
    }

    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QTimer *fallback_ = nullptr;
    std::multimap<int64_t, FineTimer *> due_;
};

FineTimer::FineTimer(QObject *parent) : QObject(parent) {}

FineTimer::~FineTimer()
{
    stop();
}

void FineTimer::start(double seconds)
{
    FineTimerQueue &queue = FineTimerQueue::instance();
    queue.remove(this);
    queue.add(this, nowNs() + static_cast<int64_t>(std::max(seconds, 0.0) * 1e9));
}

void FineTimer::stop()
{
    FineTimerQueue::instance().remove(this);
}
