#include "cli/finetimer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

FineTimer::FineTimer(QObject *parent) : QObject(parent)
{
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &FineTimer::onReadable);
        return;
    }
    fallback_ = new QTimer(this);
    fallback_->setSingleShot(true);
    fallback_->setTimerType(Qt::PreciseTimer);
    connect(fallback_, &QTimer::timeout, this, [this] {
        active_ = false;
        emit timeout();
    });
}

FineTimer::~FineTimer()
{
    if (fd_ >= 0) {
        notifier_->setEnabled(false);
        ::close(fd_);
    }
}

void FineTimer::start(double seconds)
{
    active_ = true;
    if (fd_ < 0) {
        fallback_->start(static_cast<int>(std::lround(seconds * 1000)));
        return;
    }
    // A zero time would disarm the timer: the shortest wait there is.
    const auto ns = std::max<int64_t>(1, std::llround(std::max(seconds, 0.0) * 1e9));
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    ::timerfd_settime(fd_, 0, &when, nullptr);
}

void FineTimer::stop()
{
    active_ = false;
    if (fd_ < 0) {
        fallback_->stop();
        return;
    }
    const itimerspec off{};
    ::timerfd_settime(fd_, 0, &off, nullptr);
}

void FineTimer::onReadable()
{
    uint64_t expirations = 0;
    // Nothing to read: the timer was set anew after it had woken the loop.
    if (::read(fd_, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations) || !active_)
        return;
    active_ = false;
    emit timeout();
}
