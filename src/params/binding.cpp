#include "params/binding.h"

#include "ui/accessibility.h"
#include "ui/panels.h"
#include "core/base.h"
#include "ui/navigation.h"
#include "ui/toolkit.h"
#include "core/image.h"
#include "core/table.h"
#include "teach/teachtable.h"

#include "ui_group_panel.h"
#include "ui_para_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

namespace {

uint16_t u16(int v) { return static_cast<uint16_t>(v); }

} // namespace

void GetCalcmode() { calcmode = u16(ringValue(paraUi().Calcmode)); }

void GetPanelValues()
{
    Ui::ParaPanel &p = paraUi();
    power = u16(p.SlidePower->value());
    pmode = u16(ringValue(p.EditPmode));
    average = u16(p.EditAverage->value());
    evalmode = u16(ringValue(p.Evalmode));
    hold = u16(p.EditHold->value());
    intlim = u16(p.EditIntlim->value());
    maxcolno = u16(p.EditMaxcolNo->value());
    outmode = u16(ringValue(p.EditOutmode));
    trigger = u16(ringValue(p.EditTrigger));
    exteach = u16(ringValue(p.EditExteach));
    GetCalcmode();
    dynwinlo = u16(p.EditDynWinLo->value());
    dynwinhi = u16(p.EditDynWinHi->value());
    colorgroup = groupUi().EditColorGroups->isChecked() ? 1 : 0;

    ReadTeachTables();
}

void SetPanelValues()
{
    Ui::ParaPanel &p = paraUi();
    p.SlidePower->setValue(power);
    setRingValue(p.EditPmode, pmode);
    p.EditAverage->setValue(average);
    setRingValue(p.Evalmode, evalmode);
    p.EditHold->setValue(hold);
    p.EditIntlim->setValue(intlim);
    p.EditMaxcolNo->setValue(maxcolno);
    setRingValue(p.EditOutmode, outmode);
    setRingValue(p.EditTrigger, trigger);
    setRingValue(p.EditExteach, exteach);
    setRingValue(p.Calcmode, calcmode);
    p.EditDynWinLo->setValue(dynwinlo);
    p.EditDynWinHi->setValue(dynwinhi);
    groupUi().EditColorGroups->setChecked(colorgroup != 0);

    ShowTeachTables();
}

void ShowPowerNumber()
{
    Ui::ParaPanel &p = paraUi();
    QLabel *number = p.DispPower;
    number->setNum(p.SlidePower->value());
    QObject::connect(p.SlidePower, &QSlider::valueChanged, number, [number](int v) {
        number->setNum(v);
        NotifyValueShown(number);
    });
}
