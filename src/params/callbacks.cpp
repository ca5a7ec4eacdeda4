/*
 * Turns events of the parameter panel's controls into calls of the functions that do the work.
 * Most handlers wait for a commit and hand over to an Init function, which takes the new value
 * from the panel itself and adjusts the controls that depend on it. The three target buttons react
 * to the change of value instead and keep one shared target. A new calculation mode goes further:
 * it takes the link and sends the parameters to the sensor.
 */
#include "params/callbacks.h"

#include "core/base.h"
#include "core/image.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "params/binding.h"
#include "params/compare.h"
#include "params/modes.h"
#include "params/recipepanel.h"
#include "params/transfer.h"
#include "teach/teachpanel.h"
#include "teach/teachtable.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_main_panel.h"

#include <QPushButton>

namespace
{

// Lights exactly the button of `t`; the three buttons always show `target`.
void selectTarget(uint16_t t)
{
    Panels().target = t;
    Ui::MainPanel &m = mainUi();
    m.SelectRAM->setChecked(t == RAM);
    m.SelectEEPROM->setChecked(t == EEPROM);
    m.SelectFILE->setChecked(t == DATFILE);
}

// A toggle has already changed its state when the event arrives. Switching
// the lit one off would leave no target, so RAM takes over.
void targetToggled(QPushButton *button, uint16_t buttonTarget)
{
    // Pressing the lit EEPROM button arrives here unchecked and selects RAM; pressing the lit RAM
    // button lights RAM again.
    selectTarget(button->isChecked() ? buttonTarget : static_cast<uint16_t>(RAM));
}

int CBF_EditPmode(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        InitPowerMode();
    return 0;
}

int CBF_Evalmode(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT) {
        // Goes first because it brings evalmode and calcmode from the panel into the variables
        // before the teach panel is set up.
        InitEvalMode();
        InitTeachPanel();
    }
    return 0;
}

int CBF_Calcmode(int, int, int event, void *, int, int)
{
    Sensor &sensor = CurrentSensor();
    if (event != EVENT_COMMIT)
        return 0;
    // The sensor must evaluate in the new mode at once, and only its RAM may
    // take that without the operator asking for a permanent store.
    LinkUse use;
    // Without the link the handler ends before it has touched the target, the variables or the
    // sensor.
    if (!use)
        return 0;
    selectTarget(RAM);
    // Saved before GetPanelValues, which overwrites calcmode with the ring's new value;
    // SortTableTolerance needs the mode the table was in until now.
    const uint16_t oldMode = sensor.calcmode;
    GetPanelValues();
    SortTableTolerance(oldMode);
    SendPara();
    // InitCalcMode sets the column and source labels, and InitEvalMode then renews the names of
    // the measured values through SetDispNames, which InitCalcMode does not call.
    InitCalcMode();
    InitEvalMode();
    InitTeachPanel();
    return 0;
}

int CBF_EditTrigger(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        InitTrigger();
    return 0;
}

int CBF_EditExteach(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        InitExteach();
    return 0;
}

int CBF_EditMaxcolNo(int, int, int event, void *, int, int)
{
    // MAXCOL-No. and OUTMODE share InitMaxVecNo, since whether the number is too high depends on
    // both.
    if (event == EVENT_COMMIT)
        InitMaxVecNo();
    return 0;
}

int CBF_EditOutmode(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        InitMaxVecNo();
    return 0;
}

// Plain values: they take effect with the next send, nothing depends on them.
int CBF_EditDynWinLoHi(int, int, int, void *, int, int)
{
    return 0;
}
int CBF_EditAverage(int, int, int, void *, int, int)
{
    return 0;
}
int CBF_EditIntlim(int, int, int, void *, int, int)
{
    return 0;
}
int CBF_EditHold(int, int, int, void *, int, int)
{
    return 0;
}

int CBF_SelectSource(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        DispVis();
    return 0;
}

int CBF_SelectRAM(int, int, int event, void *, int, int)
{
    if (event == EVENT_VAL_CHANGED)
        targetToggled(mainUi().SelectRAM, RAM);
    return 0;
}

int CBF_SelectEEPROM(int, int, int event, void *, int, int)
{
    if (event == EVENT_VAL_CHANGED)
        targetToggled(mainUi().SelectEEPROM, EEPROM);
    return 0;
}

int CBF_SelectFILE(int, int, int event, void *, int, int)
{
    if (event == EVENT_VAL_CHANGED)
        targetToggled(mainUi().SelectFILE, DATFILE);
    return 0;
}

int CBF_ButtonCompare(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        CompareWithSensor();
    return 0;
}

} // namespace

int CBF_PARAP(int, int, void *, int, int)
{
    return 0;
}

void RegisterParamsCallbacks()
{
    // A control's handler is found under the name given here, so a new handler needs its entry in
    // this table. EditDynWinLoHi and the other plain values are entered too, though their handlers
    // do nothing.
    static const CallbackEntry entries[] = {
        {"EditPmode", CBF_EditPmode},     {"Evalmode", CBF_Evalmode},
        {"Calcmode", CBF_Calcmode},       {"EditTrigger", CBF_EditTrigger},
        {"EditExteach", CBF_EditExteach}, {"EditMaxcolNo", CBF_EditMaxcolNo},
        {"EditOutmode", CBF_EditOutmode}, {"EditDynWinLoHi", CBF_EditDynWinLoHi},
        {"EditAverage", CBF_EditAverage}, {"EditIntlim", CBF_EditIntlim},
        {"EditHold", CBF_EditHold},       {"SelectSource", CBF_SelectSource},
        {"SelectRAM", CBF_SelectRAM},     {"SelectEEPROM", CBF_SelectEEPROM},
        {"SelectFILE", CBF_SelectFILE},   {"ButtonCompare", CBF_ButtonCompare},
    };
    RegisterCallbacks(entries);
    RegisterRecipeCallbacks();
}
