#include "core/deadline.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>
#endif

namespace {

#ifdef Q_OS_LINUX

int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// One kernel timer serves every wait. Waits nest (a button pressed during
// a pause may start a transfer that waits in turn) and an inner wait always
// ends before the one around it resumes, so the timer is set for the
// innermost wait, and set back for the one around it when that ends; a
// deadline that passed meanwhile then expires at once.
class KernelTimer {
public:
    // Null when the kernel has no such timer for us.
    static KernelTimer *instance()
    {
        static KernelTimer *timer = [] {
            const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            return fd < 0 ? nullptr : new KernelTimer(fd);
        }();
        return timer;
    }

    void push(QEventLoop *loop, int64_t deadlineNs)
    {
        waits_.push_back({loop, deadlineNs});
        arm(deadlineNs);
    }

    void pop()
    {
        waits_.pop_back();
        arm(waits_.empty() ? 0 : waits_.back().deadlineNs);
    }

private:
    explicit KernelTimer(int fd) : fd_(fd), notifier_(fd, QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { expired(); });
    }

    // 0 disarms.
    void arm(int64_t deadlineNs)
    {
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
        timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    void expired()
    {
        // Reading clears the timer's readiness; unread, it would wake the
        // loop again and again.
        uint64_t expirations = 0;
        [[maybe_unused]] const ssize_t n = read(fd_, &expirations, sizeof expirations);
        const int64_t now = monotonicNs();
        for (const Wait &w : waits_)
            if (w.deadlineNs <= now)
                w.loop->quit();
    }

    struct Wait {
        QEventLoop *loop;
        int64_t deadlineNs;
    };
    int fd_;
    QSocketNotifier notifier_;
    std::vector<Wait> waits_;
};

#endif

} // namespace

Deadline::Deadline(QEventLoop &loop, double seconds)
{
    const double s = std::max(0.0, seconds);
#ifdef Q_OS_LINUX
    if (KernelTimer *k = KernelTimer::instance()) {
        k->push(&loop, monotonicNs() + static_cast<int64_t>(std::llround(s * 1e9)));
        onKernelTimer_ = true;
        return;
    }
#endif
    fallback_ = new QTimer;
    fallback_->setSingleShot(true);
    fallback_->setTimerType(Qt::PreciseTimer);
    QObject::connect(fallback_, &QTimer::timeout, &loop, &QEventLoop::quit);
    fallback_->start(static_cast<int>(std::lround(s * 1000.0)));
}

Deadline::~Deadline()
{
#ifdef Q_OS_LINUX
    if (onKernelTimer_)
        KernelTimer::instance()->pop();
#endif
    delete fallback_;
}
