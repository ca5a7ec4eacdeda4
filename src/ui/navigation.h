// Navigation among the work-area panels, the dimming of the controls that
// start transactions, and the time-out handling every transaction shares.
#pragma once

#include "core/link.h"

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class Sensor;

enum NavIndex {
    NAV_INTERFACE = 1,
    NAV_PARA = 2,
    NAV_TEACHTABLE = 3,
    NAV_GROUPS = 4,
    NAV_RECORDER = 5,
    NAV_CALIB = 6,
    NAV_TABLEATTR = 7,
};
inline constexpr int kNavButtonColor = 0xE0E0E0;
inline constexpr int kNavButtonMarked = 0xC0C0C0;

void ShowChildPanel(int index);
// A work-area panel beyond the seven (the line's) with its navigation
// button: ShowChildPanel hides and unmarks it as it does theirs, and
// ShowWorkAreaPanel shows it in their place.
void AddWorkAreaPanel(int handle, QWidget *button);
void ShowWorkAreaPanel(int handle);
// Runs `coming` whenever ShowChildPanel brings the work-area panel `index`
// up from hidden.
void OnChildPanelShown(int index, std::function<void()> coming);
void SetButtonsDimmed(int dimmed);
// Whether the controls that start transactions are dimmed: a transaction
// owns the link.
bool ButtonsDimmed();
// The controls SetButtonsDimmed dims, on every panel; nullptr for one whose
// panel is not loaded or whose form lacks it.
std::vector<QWidget *> DimmedControls();
// A missing or wrong reply: the loops stop, both status displays say
// "TIMEOUT" and the connection panel comes up.
void SetPopupTimeout();
// Starts CurrentSensor()'s measuring loop, which hands every frame to the
// program's frame consumers and runs the time-out handling, from the event
// loop after the link was given back, when a reply does not come. `hold`
// (the press's LinkUse) is kept until the loop has ended. False when it did
// not start. GO's loop and the calibration panel's are this one.
bool StartMeasuringLoop(std::shared_ptr<void> hold);
// The same on one sensor of the line, chosen or not: its frames reach the
// consumers while it is the chosen one.
bool StartMeasuringLoop(Sensor &sensor, std::shared_ptr<void> hold);
// Whether `sensor`'s measuring loop is one of these, which leaves the
// panels free to show another sensor (a recording's is not).
bool MeasuringLoopIsGo(Sensor &sensor);
// What a measuring loop's missing reply does when its sensor is not the
// one the panels show (another sensor of the line was chosen meanwhile):
// the panels' time-out handling is not for it.
void OnOtherSensorTimeout(std::function<void(Sensor &)> hook);
// Runs `hook` at the end of every time-out handling.
void OnPopupTimeout(std::function<void()> hook);
// Whether a lost link is tried again by itself (the operator's switch on
// the connection panel): then a failed transfer is told on the bar and in
// the event log, with no popup to press OK on. Without `ask`, never.
void OnAskReconnectsByItself(std::function<bool()> ask);
bool ReconnectsByItself();

// The use of the link by one piece of work the operator started (a
// transfer, GO, a recording, a connection attempt, a search) or a timer
// started (a retry): takes the link's token and dims the controls that
// would start another. When the token is taken already the work must not
// run: the object tests false and the operator is told the link is busy.
class LinkUse
{
  public:
    // `tellBusy` off: a refusal is nobody's news (a timer's next tick
    // comes soon enough).
    explicit LinkUse(bool tellBusy = true);
    ~LinkUse();
    LinkUse(const LinkUse &) = delete;
    LinkUse &operator=(const LinkUse &) = delete;
    explicit operator bool() const { return static_cast<bool>(token_); }

  private:
    LinkToken token_;
};
// Who tells the operator that a press found the link busy.
void OnLinkBusy(std::function<void()> hook);
