#include "link/reconnect.h"

#include "core/base.h"
#include "core/link.h"
#include "core/transactions.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_interface_panel.h"

#include <QCheckBox>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <optional>

namespace {

constexpr char kKey[] = "link/reconnect";

struct State {
    bool enabled = false;
    std::optional<LinkSettings> up; // of the last line check that answered
    bool lost = false;
    bool attempting = false;
    int attempts = 0;
    QTimer *timer = nullptr;
};

State &state()
{
    static State s;
    return s;
}

void attempt();

QTimer *timer()
{
    State &s = state();
    if (!s.timer) {
        s.timer = new QTimer;
        s.timer->setInterval(kReconnectIntervalMs);
        QObject::connect(s.timer, &QTimer::timeout, attempt);
    }
    return s.timer;
}

void startRetries()
{
    State &s = state();
    if (!s.enabled || !s.lost || !s.up || timer()->isActive())
        return;
    s.attempts = 0;
    timer()->start();
}

void closeLink()
{
    if (comprotocol == PROTOCOL_TCP)
        CloseTCP_IP();
    else
        CloseRS232();
}

// One try from the event loop. Another exchange, a loop or a transfer owns
// the link while it waits or has the controls dimmed; the next tick comes
// soon enough.
void attempt()
{
    State &s = state();
    if (s.attempting || InsideWait() || run::poll != 0 || ButtonsDimmed() || !s.up)
        return;
    s.attempting = true;
    const int n = ++s.attempts;
    SetButtonsDimmed(1);
    s.up->use();
    SetStatusText(reconnectStatus(n, {}));
    // A server that hangs up on an attempt is one more failed attempt, not
    // news for a popup.
    LinkHooks &hooks = linkHooks();
    const auto closed = hooks.serverClosed;
    hooks.serverClosed = nullptr;
    if (comprotocol == PROTOCOL_TCP)
        InitTCP_IP(kReconnectConnectTimeoutMs);
    else
        InitRS232();
    QString failure;
    if (ret < 0)
        failure = szStatus.trimmed();
    else if (!ReadVersion(kReconnectReplyTimeout))
        failure = QStringLiteral("no answer");
    hooks.serverClosed = closed;
    // The status tells how the attempt ended even when STOP or the switch
    // came while it waited: the line shows what the link is.
    if (!failure.isEmpty()) {
        if (ret >= 0)
            closeLink();
        SetStatusText(reconnectStatus(n, failure));
    } else {
        timer()->stop();
        s.lost = false;
        SetStatusText(QString::fromLatin1(version));
    }
    s.attempting = false;
    SetButtonsDimmed(0);
}

QString settingsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("VANTOR-Scope.conf"));
}

} // namespace

QString ReconnectSettingsFile() { return settingsFile(); }

QString reconnectStatus(int attempt, const QString &reason)
{
    const QString text = QStringLiteral("RETRY %1").arg(attempt);
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}

void InitReconnect()
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    state().enabled = settings.value(QLatin1String(kKey), false).toBool();
    interfaceUi().CheckReconnect->setChecked(state().enabled);
}

void SetReconnectEnabled(bool on)
{
    state().enabled = on;
    if (on)
        startRetries();
    else
        StopReconnect();
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kKey), on);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The setting could not be saved to\n%1\n\nIt holds until the program ends.")
                         .arg(settingsFile()));
}

bool ReconnectEnabled() { return state().enabled; }

void NoteLinkUp()
{
    State &s = state();
    s.up = LinkSettings::inUse();
    s.lost = false;
}

void NoteLinkTakenOver()
{
    StopReconnect();
    state().up.reset();
    state().lost = false;
}

void NoteLinkLost()
{
    // An attempt that fails is not a new loss.
    if (state().attempting)
        return;
    state().lost = true;
    startRetries();
}

void NoteStartupUnanswered()
{
    State &s = state();
    s.up = LinkSettings::inUse();
    s.lost = true;
    startRetries();
}

void StopReconnect()
{
    timer()->stop();
    state().attempts = 0;
}

bool Reconnecting() { return timer()->isActive(); }

int ReconnectAttempts() { return state().attempts; }
