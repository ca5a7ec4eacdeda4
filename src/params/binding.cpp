/*
 * Copies the current sensor's parameter variables to and from the panel, one line per parameter in
 * each direction, with the teach tables after the single values. GetPanelValues and SetPanelValues
 * mirror each other: a parameter handled in only one of them would be lost or go stale on a round
 * trip.
 */
#include "params/binding.h"

#include "core/base.h"
#include "core/image.h"
#include "core/sensor.h"
#include "core/table.h"
#include "teach/teachtable.h"
#include "ui/accessibility.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_group_panel.h"
#include "ui_para_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

namespace
{

// An int outside 0..65535 wraps, -1 becoming 65535, so the widget's own range has to keep the
// value in bounds.
uint16_t u16(int v)
{
    return static_cast<uint16_t>(v);
}

} // namespace

void GetCalcmode()
{
    CurrentSensor().calcmode = u16(ringValue(paraUi().Calcmode));
}

// Overwrites the variables, so a caller that still needs an old value saves it first, as
// CBF_Calcmode does with calcmode.
void GetPanelValues()
{
    Sensor &sensor = CurrentSensor();
    Ui::ParaPanel &p = paraUi();
    sensor.power = u16(p.SlidePower->value());
    sensor.pmode = u16(ringValue(p.EditPmode));
    sensor.average = u16(p.EditAverage->value());
    sensor.evalmode = u16(ringValue(p.Evalmode));
    sensor.hold = u16(p.EditHold->value());
    sensor.intlim = u16(p.EditIntlim->value());
    sensor.maxcolno = u16(p.EditMaxcolNo->value());
    sensor.outmode = u16(ringValue(p.EditOutmode));
    sensor.trigger = u16(ringValue(p.EditTrigger));
    sensor.exteach = u16(ringValue(p.EditExteach));
    GetCalcmode();
    sensor.dynwinlo = u16(p.EditDynWinLo->value());
    sensor.dynwinhi = u16(p.EditDynWinHi->value());
    sensor.colorgroup = groupUi().EditColorGroups->isChecked() ? 1 : 0;

    ReadTeachTables();
}

// Sets values only; which controls are enabled is settled by InitPanelCtrlAttr, which
// ShowReadParameters therefore calls afterwards.
void SetPanelValues()
{
    Sensor &sensor = CurrentSensor();
    Ui::ParaPanel &p = paraUi();
    p.SlidePower->setValue(sensor.power);
    setRingValue(p.EditPmode, sensor.pmode);
    p.EditAverage->setValue(sensor.average);
    setRingValue(p.Evalmode, sensor.evalmode);
    p.EditHold->setValue(sensor.hold);
    p.EditIntlim->setValue(sensor.intlim);
    p.EditMaxcolNo->setValue(sensor.maxcolno);
    setRingValue(p.EditOutmode, sensor.outmode);
    setRingValue(p.EditTrigger, sensor.trigger);
    setRingValue(p.EditExteach, sensor.exteach);
    setRingValue(p.Calcmode, sensor.calcmode);
    p.EditDynWinLo->setValue(sensor.dynwinlo);
    p.EditDynWinHi->setValue(sensor.dynwinhi);
    groupUi().EditColorGroups->setChecked(sensor.colorgroup != 0);

    ShowTeachTables();
}

void ShowPowerNumber()
{
    Ui::ParaPanel &p = paraUi();
    QLabel *number = p.DispPower;
    // valueChanged fires only on a change, so the number needs its first value here.
    number->setNum(p.SlidePower->value());
    // The label is the connection's context object, so the connection ends with it and the
    // captured pointer is not used after that.
    QObject::connect(p.SlidePower, &QSlider::valueChanged, number, [number](int v) {
        number->setNum(v);
        NotifyValueShown(number);
    });
}
