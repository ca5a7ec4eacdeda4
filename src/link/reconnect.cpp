#include "link/reconnect.h"

#include "core/base.h"
#include "core/link.h"
#include "core/sensorconfig.h"
#include "core/transactions.h"
#include "params/unsentmarks.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"
#include "ui/usersettings.h"

#include "ui_interface_panel.h"

#include <QCheckBox>
#include <QTimer>

#include <optional>

namespace
{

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
    return Panels().state<State>();
}

void attempt();

// Why reading the RAM back did not give the whole of it.
QString ramReadFailure(const TransferStop &stop)
{
    const QString where = stop.step == TransferStop::Row ? QStringLiteral("row %1").arg(stop.row)
                                                         : QStringLiteral("the general parameters");
    return QStringLiteral("reading the RAM stopped at %1: %2")
        .arg(where, stop.reason.isEmpty() ? QStringLiteral("no reply") : stop.reason);
}

// The sensor that answers again may have been switched off meanwhile and
// run with its EEPROM's configuration since: what it holds now is read
// beside the panel, under the token the attempt holds, right after the
// version request. Empty when it was read whole, else why not.
QString readBackRam(unsent::Image &ram)
{
    TransferStop stop;
    if (sensorconfig::ReadRam(ram, &stop))
        return {};
    return ramReadFailure(stop);
}

// What the bar tells when the link is back: the version text, or how many
// values on the panels the sensor does not hold.
QString restoredDetail(int differing, const QString &version)
{
    if (differing <= 0)
        return version;
    return differing == 1 ? QStringLiteral("the sensor holds 1 value other than the panel")
                          : QStringLiteral("the sensor holds %1 values other than the panel").arg(differing);
}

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

// One try from the event loop, only while nothing else uses the link;
// the next tick comes soon enough.
void attempt()
{
    State &s = state();
    if (!s.up)
        return;
    LinkUse use{false};
    if (!use)
        return;
    SensorLink &link = CurrentLink();
    s.attempting = true;
    const int n = ++s.attempts;
    s.up->use();
    const uint16_t protocol = link.comprotocol;
    SetStatusText(reconnectStatus(n, {}));
    // A server that hangs up on an attempt is one more failed attempt, not
    // news for a popup.
    link.setReportLoss(false);
    if (protocol == PROTOCOL_TCP)
        link.initTCP(kReconnectConnectTimeoutMs);
    else
        link.initRS232();
    QString failure;
    unsent::Image ram{};
    if (link.ret < 0)
        failure = link.openFailure();
    else if (!ReadVersion(kReconnectReplyTimeout))
        failure = QStringLiteral("no answer");
    else
        failure = readBackRam(ram);
    link.setReportLoss(true);
    // The status tells how the attempt ended even when STOP or the switch
    // came while it waited: the line shows what the link is.
    if (!failure.isEmpty()) {
        if (protocol == PROTOCOL_TCP)
            link.closeTCP();
        else
            link.closeRS232();
        SetStatusText(reconnectStatus(n, failure));
        ShowLinkState(eventlog::LinkState::Retrying, failure, n);
    } else {
        timer()->stop();
        s.lost = false;
        SetStatusText(QString::fromLatin1(link.version));
        const int differing = NoteSensorHolds(ram);
        ShowLinkState(eventlog::LinkState::Restored,
                      restoredDetail(differing, QString::fromLatin1(link.version).trimmed()));
    }
    s.attempting = false;
}

} // namespace

QString ReconnectSettingsFile()
{
    return UserSettingsFile();
}

QString reconnectStatus(int attempt, const QString &reason)
{
    const QString text = QStringLiteral("RETRY %1").arg(attempt);
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}

void InitReconnect()
{
    state().enabled = UserSetting(kKey, false).toBool();
    interfaceUi().CheckReconnect->setChecked(state().enabled);
}

void SetReconnectEnabled(bool on)
{
    state().enabled = on;
    if (on)
        startRetries();
    else
        StopReconnect();
    SaveUserSettings({{kKey, on}});
}

bool ReconnectEnabled()
{
    return state().enabled;
}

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

bool Reconnecting()
{
    return timer()->isActive();
}

void RetryNow()
{
    if (Reconnecting())
        attempt();
}

int ReconnectAttempts()
{
    return state().attempts;
}
