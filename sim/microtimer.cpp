#include "microtimer.h"

#include <QTimer>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace sim
{

MicroTimer::MicroTimer(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_LINUX
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            // Read, or the descriptor stays ready and wakes the loop forever.
            uint64_t expirations = 0;
            if (::read(fd_, &expirations, sizeof expirations) == sizeof expirations)
                fire();
        });
        return;
    }
#endif
    fallback_ = new QTimer(this);
    fallback_->setSingleShot(true);
    fallback_->setTimerType(Qt::PreciseTimer);
    connect(fallback_, &QTimer::timeout, this, &MicroTimer::fire);
}

MicroTimer::~MicroTimer()
{
#ifdef Q_OS_LINUX
    if (fd_ >= 0) {
        delete notifier_;
        ::close(fd_);
    }
#endif
}

void MicroTimer::start(qint64 us)
{
#ifdef Q_OS_LINUX
    if (fd_ >= 0) {
        // A zero time would disarm the timer; the shortest it takes is 1 ns.
        const qint64 ns = us > 0 ? us * 1000 : 1;
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
        timerfd_settime(fd_, 0, &when, nullptr);
        return;
    }
#endif
    // Rounded up: never before the time asked for.
    fallback_->start(static_cast<int>(us > 0 ? (us + 999) / 1000 : 0));
}

void MicroTimer::stop()
{
#ifdef Q_OS_LINUX
    if (fd_ >= 0) {
        const itimerspec off{};
        timerfd_settime(fd_, 0, &off, nullptr);
        // An expiry already counted but not yet read must not fire later.
        uint64_t expirations = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd_, &expirations, sizeof expirations);
        return;
    }
#endif
    fallback_->stop();
}

void MicroTimer::fire()
{
    emit timeout();
}

} // namespace sim
