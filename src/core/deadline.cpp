#include "core/deadline.h"

#include "core/wakelatency.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>
#else
#include <QThread>
#endif

namespace
{

#ifdef Q_OS_LINUX

int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

timespec timespecAt(int64_t ns)
{
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// One kernel timer serves every wait. Waits nest (a button pressed during
// a pause may start a transfer that waits in turn) and an inner wait always
// ends before the one around it resumes, so the timer is set for the
// innermost wait, and set back for the one around it when that ends; a
// deadline that passed meanwhile then expires at once.
//
// Waking up takes the kernel a while, on a virtual machine a tenth of a
// millisecond and more, which on the measuring loop's 10 ms pause is a
// percent of the frame rate. So the timer is set early by what the wakes
// have been taking (a low quantile of the latest ones, so most still come
// after the deadline); a wake that comes before it sets the timer once more
// for the deadline itself. No wait ever ends before its deadline.
class KernelTimer
{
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
        arm(deadlineNs, true);
    }

    void pop()
    {
        waits_.pop_back();
        if (waits_.empty())
            disarm();
        else
            arm(waits_.back().deadlineNs, true);
    }

  private:
    explicit KernelTimer(int fd) : fd_(fd), notifier_(fd, QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { expired(); });
    }

    void arm(int64_t deadlineNs, bool early)
    {
        const int64_t now = monotonicNs();
        armedAtNs_ = early ? deadlineNs - wakeLatency_.advanceNs() : deadlineNs;
        // One already past wakes at once and tells nothing of the latency.
        learn_ = armedAtNs_ > now;
        set(armedAtNs_);
    }

    void disarm()
    {
        learn_ = false;
        set(0); // 0 disarms
    }

    void set(int64_t atNs)
    {
        itimerspec when{};
        when.it_value = timespecAt(atNs);
        timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    void expired()
    {
        // Reading clears the timer's readiness; unread, it would wake the
        // loop again and again.
        uint64_t expirations = 0;
        const ssize_t n = read(fd_, &expirations, sizeof expirations);
        const int64_t now = monotonicNs();
        // Nothing read: the readiness was from a setting since replaced.
        if (learn_ && n == sizeof expirations)
            wakeLatency_.add(now - armedAtNs_);
        learn_ = false;
        for (const Wait &w : waits_)
            if (w.deadlineNs <= now)
                w.loop->quit();
        if (!waits_.empty() && waits_.back().deadlineNs > now)
            arm(waits_.back().deadlineNs, false);
    }

    struct Wait {
        QEventLoop *loop;
        int64_t deadlineNs;
    };
    int fd_;
    QSocketNotifier notifier_;
    std::vector<Wait> waits_;
    WakeLatency wakeLatency_;
    int64_t armedAtNs_ = 0;
    bool learn_ = false;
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

void SleepPrecisely(double seconds)
{
    if (seconds <= 0)
        return;
#ifdef Q_OS_LINUX
    // The same early setting as the event loop's timer, learnt apart: this
    // sleep blocks the thread, so its wakes are not the loop's.
    thread_local WakeLatency latency;
    const int64_t deadline = monotonicNs() + static_cast<int64_t>(std::llround(seconds * 1e9));
    // A plain sleep may also run late by the thread's timer slack (50 us
    // unless set), which the kernel spends to bunch wakes together.
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
    auto sleepUntil = [](int64_t ns) {
        const timespec until = timespecAt(ns);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    };
    // These sleeps are long and few, so there are seldom wakes enough to
    // learn from; and a long sleep wakes later than a short one (the
    // processor has gone deeper to rest). A short second sleep at the end
    // keeps the lateness to that of a short one.
    constexpr int64_t kShortSleepNs = 250000;
    const int64_t early = deadline - std::max(latency.advanceNs(), kShortSleepNs);
    if (early > monotonicNs()) {
        sleepUntil(early);
        latency.add(monotonicNs() - early);
    }
    if (monotonicNs() < deadline)
        sleepUntil(deadline);
    if (slack > 0)
        prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0);
#else
    QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
#endif
}

Deadline::~Deadline()
{
#ifdef Q_OS_LINUX
    if (onKernelTimer_)
        KernelTimer::instance()->pop();
#endif
    delete fallback_;
}
