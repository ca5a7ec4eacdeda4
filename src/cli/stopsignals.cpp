/*
 * Carries a signal from its handler to the event loop as one byte through a non-blocking pipe. The
 * pipe belongs to the process and stays open when an object goes, so a later one uses it again;
 * the notifier and the remembered number belong to the object.
 */
#include "cli/stopsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{

int signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void setAll(void (*handler)(int))
{
    struct sigaction sa {
    };
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int s : kSignals)
        ::sigaction(s, &sa, nullptr);
}

void onSignal(int signal)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    setAll(SIG_DFL);
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::onReadable);
    setAll(onSignal);
}

StopSignals::~StopSignals()
{
    setAll(SIG_DFL);
}

QString StopSignals::name(int signal)
{
    switch (signal) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signal);
    }
}

void StopSignals::onReadable()
{
    char bytes[16];
    ssize_t n = 0;
    // Empties the pipe, or the notifier would fire again; the first byte read wins, and the loop
    // ends once read finds nothing.
    while ((n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0)
        if (signal_ == 0)
            signal_ = static_cast<unsigned char>(bytes[0]);
    emit stopRequested();
}
