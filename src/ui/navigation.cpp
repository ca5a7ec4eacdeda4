#include "ui/navigation.h"

#include "core/frame.h"
#include "core/link.h"
#include "core/measuring.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "ui/linkbar.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_main_panel.h"

#include <QPointer>

#include <map>
#include <set>

namespace
{

QWidget *navButton(int index)
{
    Ui::MainPanel &m = mainUi();
    switch (index) {
    case NAV_INTERFACE: return m.ButtonConnect;
    case NAV_PARA: return m.ButtonPara;
    case NAV_TEACHTABLE: return m.ButtonTeachTable;
    case NAV_GROUPS: return m.ButtonColorGroups;
    case NAV_RECORDER: return m.ButtonRecorder;
    case NAV_CALIB: return m.ButtonCalibrate;
    case NAV_TABLEATTR: return m.ButtonTableAttr;
    default: return nullptr;
    }
}

int navPanel(int index)
{
    if (index < NAV_INTERFACE || index > NAV_TABLEATTR)
        return 0;
    return Panels().workAreaPanels()[static_cast<size_t>(index - NAV_INTERFACE)];
}

// The controls that start transactions, each by its panel and the name its
// form gives it: the panel set knows panels, not the forms of the subsystems.
struct DimmedControl {
    int PanelSet::*panel;
    const char *name;
};
constexpr DimmedControl kDimmedControls[] = {
    {&PanelSet::mainpanel, "ButtonSend"},
    {&PanelSet::mainpanel, "ButtonGet"},
    {&PanelSet::mainpanel, "ButtonGo"},
    {&PanelSet::mainpanel, "SelectRAM"},
    {&PanelSet::mainpanel, "SelectEEPROM"},
    {&PanelSet::mainpanel, "SelectFILE"},
    {&PanelSet::parapanel, "Calcmode"},
    {&PanelSet::parapanel, "ButtonCompare"},
    {&PanelSet::interfacepanel, "ButtonTryToConnect"},
    {&PanelSet::interfacepanel, "ButtonDiscard"},
    {&PanelSet::interfacepanel, "ButtonSearch"},
    {&PanelSet::calibpanel, "ButtonSendCF"},
    {&PanelSet::calibpanel, "ButtonGetCF"},
    {&PanelSet::calibpanel, "ButtonCalcCF"},
    {&PanelSet::recpanel, "EditSelectDataRec"},
    {&PanelSet::recpanel, "ButtonStartRecord"},
    {&PanelSet::recpanel, "ButtonStartTrigRec"},
    {&PanelSet::recpanel, "ButtonSelRecFile"},
};

std::map<int, std::function<void()>> &comingHooks()
{
    static std::map<int, std::function<void()>> hooks;
    return hooks;
}

// A control of a panel, by the name its form gives it.
QWidget *control(int panel, const char *name)
{
    Panel *p = GetPanel(panel);
    return p ? p->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
}

void enable(int panel, const char *name, bool on)
{
    if (QWidget *w = control(panel, name))
        w->setEnabled(on);
}

std::function<void()> &popupTimeoutHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<bool()> &reconnectsHook()
{
    static std::function<bool()> hook;
    return hook;
}

struct ExtraPanel {
    int handle;
    QWidget *button;
};
std::vector<ExtraPanel> &extraPanels()
{
    static std::vector<ExtraPanel> panels;
    return panels;
}

std::function<void(Sensor &)> &otherTimeoutHook()
{
    static std::function<void(Sensor &)> hook;
    return hook;
}

} // namespace

void AddWorkAreaPanel(int handle, QWidget *button)
{
    std::erase_if(extraPanels(), [button](const ExtraPanel &p) { return p.button == button; });
    extraPanels().push_back({handle, button});
}

void ShowWorkAreaPanel(int handle)
{
    ShowChildPanel(0);
    for (const ExtraPanel &p : extraPanels())
        if (p.handle == handle) {
            SetButtonColor(p.button, kNavButtonMarked);
            DisplayPanel(handle);
        }
}

void OnOtherSensorTimeout(std::function<void(Sensor &)> hook)
{
    otherTimeoutHook() = std::move(hook);
}

void OnChildPanelShown(int index, std::function<void()> coming)
{
    comingHooks()[index] = std::move(coming);
}

void ShowChildPanel(int index)
{
    const int shown = navPanel(index);
    const bool coming = shown != 0 && !PanelVisible(shown);
    for (int i = NAV_INTERFACE; i <= NAV_TABLEATTR; ++i)
        SetButtonColor(navButton(i), kNavButtonColor);
    for (int h : Panels().workAreaPanels())
        HidePanel(h);
    for (const ExtraPanel &p : extraPanels()) {
        SetButtonColor(p.button, kNavButtonColor);
        HidePanel(p.handle);
    }
    if (index < NAV_INTERFACE || index > NAV_TABLEATTR)
        return;
    if (coming) {
        const auto hook = comingHooks().find(index);
        if (hook != comingHooks().end() && hook->second)
            hook->second();
    }
    SetButtonColor(navButton(index), kNavButtonMarked);
    if (index == NAV_INTERFACE)
        enable(interfacepanel, "ButtonAccept", false);
    DisplayPanel(shown);
}

void SetButtonsDimmed(int dimmed)
{
    const bool enabled = dimmed == 0;
    Panels().buttonsDimmed = !enabled;
    for (QWidget *w : DimmedControls())
        if (w)
            w->setEnabled(enabled);
    ProcessSystemEvents();
}

namespace
{

// What the last exchange says of the failure: a whole reply that does not
// repeat an echo-checked request came in time, and is no time-out.
QString failureForBar(const SensorLink &link)
{
    const int echoed = frame::echoWords(link.szWriteBuf);
    if (link.lastFailure() == ExchangeFailure::None && echoed > 0 &&
        !EchoMatches(link.szReadBuf, link.szWriteBuf, echoed))
        return QStringLiteral("the echo differed");
    return QStringLiteral("no answer (TIMEOUT)");
}

// When the sensor closed the connection, the link has told the bar so
// with its reason; no missing answer is to be put in its place.
void ShowLossOnBar(const SensorLink &link)
{
    const bool closed = link.lastFailure() == ExchangeFailure::Closed;
    const eventlog::LinkState shown = ShownLinkState();
    if (closed && (shown == eventlog::LinkState::Lost || shown == eventlog::LinkState::NoLink))
        return;
    ShowLinkState(eventlog::LinkState::Lost,
                  closed ? QStringLiteral("the sensor closed the connection") : failureForBar(link));
}

} // namespace

void SetPopupTimeout()
{
    SensorLink &link = Panels().sensor();
    link.poll = 0;
    link.comecho = 0;
    SetStatusText(QStringLiteral("TIMEOUT"));
    ShowLossOnBar(link);
    // With the retries on the link comes back by itself: the operator's
    // work stays in front of him.
    if (!ReconnectsByItself())
        ShowChildPanel(NAV_INTERFACE);
    if (popupTimeoutHook())
        popupTimeoutHook()();
}

void OnPopupTimeout(std::function<void()> hook)
{
    popupTimeoutHook() = std::move(hook);
}

void OnAskReconnectsByItself(std::function<bool()> ask)
{
    reconnectsHook() = std::move(ask);
}

bool ReconnectsByItself()
{
    return reconnectsHook() && reconnectsHook()();
}

bool ButtonsDimmed()
{
    return Panels().buttonsDimmed;
}

std::vector<QWidget *> DimmedControls()
{
    std::vector<QWidget *> controls;
    for (const DimmedControl &c : kDimmedControls)
        controls.push_back(control(Panels().*c.panel, c.name));
    return controls;
}

namespace
{
std::function<void()> &linkBusyHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void OnLinkBusy(std::function<void()> hook)
{
    linkBusyHook() = std::move(hook);
}

LinkUse::LinkUse(bool tellBusy) : token_(Panels().sensor().take())
{
    if (token_)
        SetButtonsDimmed(1);
    else if (tellBusy && linkBusyHook())
        linkBusyHook()();
}

LinkUse::~LinkUse()
{
    if (!token_)
        return;
    // Undimmed while the token is still held: the pass of the event loop
    // that undimming runs must not start the next piece of work inside
    // this one.
    SetButtonsDimmed(0);
    token_.release();
}

bool StartMeasuringLoop(std::shared_ptr<void> hold)
{
    return StartMeasuringLoop(CurrentSensor(), std::move(hold));
}

namespace
{
std::set<const Sensor *> &goLoops()
{
    static std::set<const Sensor *> loops;
    return loops;
}
} // namespace

bool MeasuringLoopIsGo(Sensor &sensor)
{
    return goLoops().count(&sensor) > 0 && sensor.measuring().running();
}

bool StartMeasuringLoop(Sensor &sensor, std::shared_ptr<void> hold)
{
    MeasuringLoop::Run run;
    // The displays show the chosen sensor: a loop whose sensor is no
    // longer the chosen one goes on, but its frames are not theirs.
    run.frame = [](Sensor &s) {
        if (&s == &CurrentSensor())
            HandFrameToConsumers();
        return true;
    };
    Sensor *s = &sensor;
    QPointer<SensorLink> link = &sensor.link();
    run.ended = [s, link](LoopEnd why) {
        goLoops().erase(s);
        if (!link || why != LoopEnd::NoReply)
            return;
        if (s == &CurrentSensor())
            SetPopupTimeout();
        else if (otherTimeoutHook())
            otherTimeoutHook()(*s);
    };
    run.hold = std::move(hold);
    if (!sensor.measuring().start(std::move(run)))
        return false;
    goLoops().insert(s);
    return true;
}
