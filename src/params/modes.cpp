/*
 * Keeps the controls, labels and displays in line with the chosen modes. The Init functions take
 * their settings from the panel into the sensor's variables and then enable, fill or show what the
 * mode allows. The panel is therefore the source: values that come from elsewhere must be put on
 * it first, as ShowReadParameters does, or they are overwritten by what it still shows. Several
 * functions call one another, so the order of calls matters.
 */
#include "params/modes.h"

#include "core/base.h"
#include "core/image.h"
#include "core/sensor.h"
#include "display/modedisplays.h"
#include "params/binding.h"
#include "params/modes_logic.h"
#include "teach/groups.h"
#include "teach/modemarks.h"
#include "teach/teachpanel.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"
#include "ui/windowfit.h"

#include "ui_main_panel.h"
#include "ui_para_panel.h"

#include <algorithm>

namespace
{

constexpr int kTriggerCont = 0;
constexpr int kFirstExtTrigger = 2; // EXT1; EXT1..EXT4 are 2..5 at positions 2..5
constexpr int kExtTriggers = 4;

uint16_t u16(int v)
{
    return static_cast<uint16_t>(v);
}

} // namespace

// InitExteach follows InitPowerMode because DYN1 overrides the slider and window states set there.
// It also precedes InitTrigger, so external teaching wins a conflict: with exteach 1 and trigger 3
// the trigger falls back to 0, and InitTrigger then leaves exteach alone.
void InitPanelCtrlAttr()
{
    InitPowerMode();
    InitEvalMode();
    InitCalcMode();
    InitExteach();
    InitTrigger();
    InitColorGroups();
    InitMaxVecNo();
    DispVis();
    InitTeachPanel();
}

void InitPowerMode()
{
    Sensor &sensor = CurrentSensor();
    Ui::ParaPanel &p = paraUi();
    sensor.pmode = u16(ringValue(p.EditPmode));
    switch (sensor.pmode) {
    case 0:
        p.SlidePower->setEnabled(true);
        p.EditDynWinLo->setEnabled(false);
        p.EditDynWinHi->setEnabled(false);
        p.EditIntlim->setEnabled(true);
        break;
    case 1:
        p.SlidePower->setEnabled(false);
        p.EditDynWinLo->setEnabled(true);
        p.EditDynWinHi->setEnabled(true);
        // Zeroes the box only; sensor.intlim follows with the next GetPanelValues. The old limit
        // is not kept, so going back to mode 0 starts from 0.
        p.EditIntlim->setValue(0);
        p.EditIntlim->setEnabled(false);
        break;
    default: break;
    }
}

void InitExteach()
{
    Sensor &sensor = CurrentSensor();
    Ui::ParaPanel &p = paraUi();
    QComboBox *ring = p.EditTrigger;
    sensor.exteach = u16(ringValue(p.EditExteach));
    if (sensor.exteach == 0) {
        // Two items or fewer means the EXT choices are missing; EXT1 to EXT4 then go in at
        // positions 2 to 5 with those values. The test keeps a second call from adding them twice.
        if (ring->count() <= kFirstExtTrigger)
            for (int i = 0; i < kExtTriggers; ++i)
                ring->insertItem(kFirstExtTrigger + i, QStringLiteral("EXT%1").arg(i + 1), kFirstExtTrigger + i);
        p.EditPmode->setEnabled(true);
        p.SlidePower->setEnabled(true);
        // Comes after the slider was enabled, since in power mode 1 it has to disable it again.
        InitPowerMode();
        return;
    }
    if (sensor.exteach > 3)
        return;

    // External teaching uses the trigger input itself.
    sensor.trigger = u16(ringValue(ring));
    // The choice moves to CONT before the items go; otherwise removing the selected item would
    // make the combo box pick another one itself. A trigger of 4, for example, becomes 0 on the
    // ring and in the variable.
    if (sensor.trigger >= kFirstExtTrigger) {
        setRingValue(ring, kTriggerCont);
        sensor.trigger = kTriggerCont;
    }
    while (ring->count() > kFirstExtTrigger)
        ring->removeItem(ring->count() - 1);

    if (sensor.exteach == 1) {
        p.EditPmode->setEnabled(true);
        p.SlidePower->setEnabled(true);
        InitPowerMode();
        return;
    }
    // STAT1 and DYN1 teach at constant power. Going through InitPowerMode
    // leaves the panel as a full re-application would (the intensity limit
    // usable again after DYN), whichever way the mode was reached.
    setRingValue(p.EditPmode, 0);
    p.EditPmode->setEnabled(false);
    InitPowerMode();
    // DYN1 (3) differs from STAT1 (2) in using the dynamic window instead of the slider. It must
    // come after InitPowerMode, which has just set both the other way round for mode 0.
    if (sensor.exteach == 3) {
        p.SlidePower->setEnabled(false);
        p.EditDynWinLo->setEnabled(true);
        p.EditDynWinHi->setEnabled(true);
    }
}

void InitTrigger()
{
    Sensor &sensor = CurrentSensor();
    Ui::ParaPanel &p = paraUi();
    sensor.trigger = u16(ringValue(p.EditTrigger));
    if (sensor.trigger > 5)
        return;
    if (sensor.trigger >= kFirstExtTrigger) {
        // An external trigger occupies the input that external teaching needs.
        setRingValue(p.EditExteach, 0);
        // Set here along with the ring, because InitExteach is not called on this path.
        sensor.exteach = 0;
        p.EditExteach->setEnabled(false);
    } else {
        p.EditExteach->setEnabled(true);
    }
    ShowTriggerDisplay(sensor.trigger != kTriggerCont);
}

void InitEvalMode()
{
    Sensor &sensor = CurrentSensor();
    Ui::ParaPanel &p = paraUi();
    // calcmode has to be current, as it decides which tolerance column is unmarked below.
    GetCalcmode();
    sensor.evalmode = u16(ringValue(p.Evalmode));

    // Both columns are marked first, so that one unmarked earlier, for evalmode 2 or another
    // calcmode, does not stay that way.
    MarkTeachColumn(3, true);
    MarkTeachColumn(4, true);
    if (sensor.evalmode == 2)
        MarkTeachColumn(modes::planeToleranceColumn(sensor.calcmode), false);

    // Undoes the locks of evalmode 3. The controls are only released: MAXCOL-No. and OUTMODE keep
    // the values that mode gave them until the operator changes them.
    if (sensor.evalmode <= 2) {
        ShowOutputLamps(false);
        ShowColourNumber(true);
        p.EditMaxcolNo->setEnabled(true);
        p.EditOutmode->setEnabled(true);
        mainUi().ButtonColorGroups->setVisible(true);
        SetDispNames();
        return;
    }
    if (sensor.evalmode == 3) {
        // The colour number itself goes out on the five outputs: no room
        // for more rows than outputs, for groups or for a direct mode.
        ShowColourNumber(false);
        ShowOutputLamps(true);
        HidePanel(grouppanel);
        // Must come before InitMaxVecNo below, which takes colorgroup from the switch again and
        // would otherwise check the group numbers.
        SwitchColorGroupsOff();
        sensor.colorgroup = 0;
        ShowGroupNumber(false);
        mainUi().ButtonColorGroups->setVisible(false);
        p.EditMaxcolNo->setValue(anzOut);
        p.EditMaxcolNo->setEnabled(false);
        setRingValue(p.EditOutmode, modes::kOutmodeBinary);
        p.EditOutmode->setEnabled(false);
        InitMaxVecNo();
        SetDispNames();
        return;
    }
    SetDispNames();
}

void InitCalcMode()
{
    Sensor &sensor = CurrentSensor();
    GetCalcmode();
    const modes::CalcModeLayout *l = modes::calcModeLayout(sensor.calcmode);
    if (!l)
        return;
    LabelTeachColumns(l->columnLabels);
    LabelSourceChoices(l->sourceItems);
    // A mode without three sides hides that view; hiding is passed as a callback so that it
    // happens while CloseLargerView gives the window its size back.
    if (!l->triple) {
        CloseLargerView(GetPanel(mainpanel), "3 SIDES", [] { HidePanel(p3sidesview); });
        return;
    }
    LabelSides(l->sideLabels);
    DisplayPanel(p3sidesview);
}

void SetDispNames()
{
    Sensor &sensor = CurrentSensor();
    // Reads the mode itself, so it does not depend on which Init function ran before.
    GetCalcmode();
    const modes::CalcModeLayout *l = modes::calcModeLayout(sensor.calcmode);
    if (!l)
        return;
    LabelMeasuredValues({{l->displayLabels[0], l->displayLabels[1], l->displayLabels[2]},
                         l->xLabelBg,
                         l->xValueBg,
                         l->yLabelBg,
                         l->yValueBg,
                         l->planeXMax,
                         l->planeYMax,
                         l->intensityMax});
}

// What the SOURCE choice shows on the data panel.
static void showSourceView(const modes::SourceView &v)
{
    if (v.sidesView)
        DisplayPanel(p3sidesview);
    // The flags go by position and are all yes-or-no values, so a swapped pair would still compile
    // and show the wrong display.
    ShowSourceDisplays({v.rgbBars, v.rgbChart, v.xyiDisplays, v.planeGraph, v.zoomGraph, v.intStrip, v.intGraph});
}

void DispVis()
{
    Sensor &sensor = CurrentSensor();
    // Stored even when the source does not fit the calculation mode; in that case only the
    // displays stay as they were.
    Panels().source = u16(SourceChoice());
    GetCalcmode();
    const modes::SourceView v = modes::sourceView(Panels().source, sensor.calcmode);
    if (!v.valid)
        return;
    // The three-sides view's displays may make the window grow; leaving
    // that view gives the size back.
    const auto show = [v] { showSourceView(v); };
    QWidget *window = GetPanel(mainpanel);
    if (v.sidesView)
        ShowLargerView(window, "3 SIDES", show);
    else
        CloseLargerView(window, "3 SIDES", show);
}
void InitMaxVecNo()
{
    Sensor &sensor = CurrentSensor();
    Ui::ParaPanel &p = paraUi();
    sensor.maxcolno = u16(p.EditMaxcolNo->value());
    sensor.outmode = u16(ringValue(p.EditOutmode));
    sensor.colorgroup = ColorGroupsSwitchedOn() ? 1 : 0;

    for (int row = 1; row <= anzVec; ++row)
        ColourRowLabels(row, modes::rowLabelColour(row, sensor.maxcolno));

    // Only warns: the value stays as entered.
    if (modes::maxColNoTooHigh(sensor.maxcolno, sensor.outmode, sensor.colorgroup, anzOut))
        MessagePopup(QStringLiteral("INFO!"),
                     QStringLiteral(" ATTENTION! \n \n MAXCOL-No. IS TOO HIGH \n DECREASE MAXCOL-No. OR SWITCH TO "
                                    "OUTMODE=BINARY"));

    if (sensor.colorgroup == 1) {
        uint16_t cells[31] = {};
        // Bounds the loop to the 31 entries of `cells`, even if the teach table has more rows.
        // Rows count from 1 and entries from 0, so row 1 goes to cells[0].
        const int rows = std::min<int>(anzVec, 31);
        for (int row = 1; row <= rows; ++row)
            cells[row - 1] = GroupOnPanel(row);
        if (modes::groupsExceedOutputs(cells, rows, sensor.outmode, sensor.colorgroup, anzOut)) {
            // Opens the group table before the message, so the numbers to be changed are in view.
            ShowChildPanel(NAV_GROUPS);
            MessagePopup(QStringLiteral("INFO!"),
                         QStringLiteral(" ATTENTION! \n If OUTMODE=DIRECT HI or DIRECT LO: \n 5 groups are possible! "
                                        "GROUP 0,1,2,3,4. \n If OUTMODE=BINARY: \n 31 groups are possible. GROUP "
                                        "0,1,2.....30."));
        }
    }
}

void ShowReadParameters()
{
    Sensor &sensor = CurrentSensor();
    Ui::ParaPanel &p = paraUi();
    // InitExteach brings the trigger ring's items in line with the external
    // teach just read, and on the way takes the trigger from the ring, which
    // still shows the old one; the value read is what goes back to the panel.
    const uint16_t readTrigger = sensor.trigger;
    // Both rings are set before InitExteach, which reads exteach from the panel and, through
    // InitPowerMode, the power mode as well.
    setRingValue(p.EditExteach, sensor.exteach);
    setRingValue(p.EditPmode, sensor.pmode);
    InitExteach();
    // Suppose trigger 3 was read while the ring had no EXT items: InitExteach with exteach 0 adds
    // them but stores the ring's old choice. Putting 3 back lets SetPanelValues select it, and
    // InitPanelCtrlAttr then reads 3 from the ring.
    sensor.trigger = readTrigger;
    SetPanelValues();
    InitPanelCtrlAttr();
}
