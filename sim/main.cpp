// vantor-sim: the simulated sensor as a program, for the demo, for scripts and
// for anyone without a sensor at hand. Options: vantor-sim --help.
#include "options.h"
#include "simulator.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{

// Read end first, then write end. Global because a signal handler gets no context argument.
int signalPipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions. write() is one, quit() is not, so the byte
// carries the request into the event loop.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the pty and the socket are closed in order.
void quitOnSignals(QCoreApplication &app)
{
    // Without a pipe no handler is installed, and both signals keep their default action.
    if (::pipe(signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

void printLine(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Flushed at once: stdout into a pipe is buffered in blocks, and a script waiting for the
    // address would see nothing while the program runs on.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantor-sim"));

    const sim::ParsedOptions parsed = sim::parseOptions(QCoreApplication::arguments());
    if (parsed.help) {
        std::fputs(qPrintable(parsed.usage), stdout);
        return 0;
    }
    if (parsed.version) {
        std::puts("vantor-sim " VANTOR_VERSION);
        return 0;
    }
    // Bad options exit with 2, a transport that cannot be opened with 1.
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "vantor-sim: %s\n", qPrintable(parsed.error));
        return 2;
    }
    const sim::Options &o = parsed.options;

    sim::Simulator simulator(o.seed);
    simulator.setRecording(false); // nobody reads it here, and it would only grow
    // Set by --scene and also by --noise alone; without either, both calls are skipped.
    if (o.scene) {
        simulator.setScene(*o.scene);
        simulator.teachScene();
    }
    if (o.versionText)
        simulator.setVersionText(*o.versionText);
    simulator.setPaceAtBaud(o.pace);
    simulator.setFaults(o.faults);
    simulator.setAutoRate(o.autoRate);

    if (o.tcp) {
        if (!simulator.listenTcp(o.tcpAddress, o.tcpPort)) {
            std::fprintf(stderr, "vantor-sim: cannot listen on %s:%u\n", qPrintable(o.tcpAddress.toString()),
                         unsigned(o.tcpPort));
            return 1;
        }
        // Asked back from the simulator, because port 0 leaves the choice to the system. Printed
        // only after listening succeeded, so a reader of the line can connect.
        QString host = simulator.tcpAddress().toString();
        // Brackets keep an IPv6 address apart from the port, as in [::1]:5000, the form --tcp
        // accepts.
        if (host.contains(QLatin1Char(':')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        printLine(QStringLiteral("TCP %1:%2").arg(host).arg(simulator.tcpPort()));
    }
    if (o.pty) {
        const QString path = simulator.openPty();
        if (path.isEmpty()) {
            std::fprintf(stderr, "vantor-sim: cannot open a pseudo-terminal\n");
            return 1;
        }
        printLine(QStringLiteral("PTY %1").arg(path));
    }

    // A signal that arrives between this call and exec() is not lost: its byte waits in the pipe.
    quitOnSignals(app);
    return app.exec();
}
