#include "app/closing.h"

#include "core/link.h"
#include "core/pendingrestore.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

QString closedWithout(const restore::Action &a)
{
    QString doing = a.doing;
    if (!doing.isEmpty())
        doing[0] = doing[0].toLower();
    return QStringLiteral("Closed without %1: %2").arg(doing, a.ifNot);
}

void sayNotPutBack(const QStringList &texts)
{
    for (const QString &t : texts) {
        std::fprintf(stderr, "vantor-scope: %s\n", t.toLocal8Bit().constData());
        if (GetPanel(mainpanel))
            LogEvent(t);
    }
    std::fflush(stderr);
}

} // namespace

void BeginProgramClose()
{
    if (restore::Closing())
        return;
    restore::BeginClose(kCloseRestoreBound);
    // The bar says what the close waits for; it is no popup, the operator
    // has nothing to answer.
    for (const QString &t : restore::PendingTexts())
        ShowNote(t);
}

QStringList FinishProgramClose()
{
    if (!restore::Closing())
        restore::BeginClose(0);
    // Work that runs on the event loop has none left: it ends here, and
    // gives the link back for what is still to be put back.
    restore::EndPendingWork();
    QStringList failed;
    restore::Action a;
    while (restore::TakeOldest(a)) {
        bool ok = false;
        // Only what gave up before it could put its change back is left
        // here; the link's token is free again since that work returned.
        if (restore::SecondsLeft() > 0 && !WaitsCancelled()) {
            ShowNote(a.doing + QStringLiteral(" before closing…"));
            const LinkToken token = CurrentLink().take();
            ok = token && a.run && a.run();
        }
        if (!ok)
            failed << closedWithout(a);
    }
    CancelWaits(true);
    restore::EndClose();
    sayNotPutBack(failed);
    return failed;
}

// ------------------------------------------------------------ signals

namespace
{

int signalPipe[2] = {-1, -1};
QSocketNotifier *signalNotifier = nullptr;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void defaultActions()
{
    for (int s : kSignals) {
        struct sigaction sa {
        };
        sa.sa_handler = SIG_DFL;
        sigemptyset(&sa.sa_mask);
        sigaction(s, &sa, nullptr);
    }
}

extern "C" void onCloseSignal(int signal)
{
    const unsigned char n = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t w = ::write(signalPipe[1], &n, 1);
    defaultActions();
}

void onSignalReadable()
{
    unsigned char n = 0;
    if (::read(signalPipe[0], &n, 1) != 1)
        return;
    const char *name = n == SIGINT ? "SIGINT" : n == SIGTERM ? "SIGTERM" : "SIGHUP";
    std::fprintf(stderr, "vantor-scope: %s: closing\n", name);
    std::fflush(stderr);
    if (Panel *main = GetPanel(mainpanel))
        main->close(); // the window's own close, with everything it does
}

} // namespace

void InstallCloseSignals()
{
    if (signalNotifier)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier, &QSocketNotifier::activated, signalNotifier, [] { onSignalReadable(); });
    for (int s : kSignals) {
        struct sigaction sa {
        };
        sa.sa_handler = onCloseSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(s, &sa, nullptr);
    }
}

void RemoveCloseSignals()
{
    if (!signalNotifier)
        return;
    defaultActions();
    delete signalNotifier;
    signalNotifier = nullptr;
    for (int &fd : signalPipe) {
        ::close(fd);
        fd = -1;
    }
}
