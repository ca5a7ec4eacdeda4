#include "display/dataview.h"

#include "core/attributes.h"
#include "core/image.h"
#include "core/sensor.h"
#include "display/history.h"
#include "ui/accessibility.h"
#include "ui/panels.h"
#include "ui/widgets.h"

#include "ui_colbig_panel.h"
#include "ui_data_panel.h"
#include "ui_grpbig_panel.h"

#include <QLabel>
#include <algorithm>
#include <initializer_list>

namespace
{

void show(NumberDisplay *display, uint16_t v)
{
    display->setValue(v);
}

void show(LevelBar *bar, uint16_t v)
{
    bar->setValue(std::min<int>(v, bar->maximum()));
}

// A label told its own text again would still lay it out and repaint, so
// only changes are passed on.
void show(QLabel *label, uint16_t v)
{
    bool ok = false;
    if (label->text().toInt(&ok) != v || !ok) {
        label->setText(QString::number(v));
        NotifyValueShown(label);
    }
}

// The name of the row the colour number stands for, cut to the label's
// width with the whole name as its tip; set only when it changes.
void showRowName(QLabel *label, uint16_t colour)
{
    const QString name = RowName(colour);
    if (label->toolTip() == name && label->property("rowNameOf").toInt() == colour)
        return;
    label->setProperty("rowNameOf", colour);
    label->setToolTip(name);
    label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, label->maximumWidth()));
    NotifyValueShown(label);
}

// The values change on almost every frame. A display that fills its own
// background is repainted alone; otherwise every new value would also
// repaint the group frame behind it.
void fillDisplayBackgrounds(Ui::DataPanel &ui)
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui.DispTrigger, ui.LedOUT0, ui.LedOUT1, ui.LedOUT2, ui.LedOUT3, ui.LedOUT4})
        w->setAutoFillBackground(true);
    // The patch and the level bars paint every pixel themselves.
    ui.DispRGB->setAttribute(Qt::WA_OpaquePaintEvent);
}

// Whether this set's data panel had its displays' backgrounds filled.
struct DataPanelFilled {
    bool filled = false;
};

} // namespace

void SetPanelData(Sensor &sensor)
{
    Ui::DataPanel &ui = dataUi();
    bool &filled = Panels().state<DataPanelFilled>().filled;
    if (!filled) {
        fillDisplayBackgrounds(ui);
        filled = true;
    }
    show(ui.DispRED, sensor.dataR);
    show(ui.DispGREEN, sensor.dataG);
    show(ui.DispBLUE, sensor.dataB);
    show(ui.BarRED, sensor.dataR);
    show(ui.BarGREEN, sensor.dataG);
    show(ui.BarBLUE, sensor.dataB);
    show(ui.DispX, sensor.dataX);
    show(ui.DispY, sensor.dataY);
    show(ui.DispINT, sensor.dataINT);
    show(ui.DispCOL, sensor.dataCOL);
    showRowName(ui.DispColName, sensor.dataCOL);
    show(ui.DispTemp, sensor.dataTemp);
    show(ui.DispGroup, sensor.dataGroup);
    ui.DispTrigger->setOn(sensor.dataTrigger != 0);
    // Written whether shown or not, so a big panel opened later is current.
    show(colBigUi().DispBigCOL, sensor.dataCOL);
    show(grpBigUi().DispBigGroup, sensor.dataGroup);
    sensor.rgbcolor = measuredColor(sensor.dataR, sensor.dataG, sensor.dataB);
    ui.DispRGB->setColor(sensor.rgbcolor);
    if (sensor.evalmode == 3) {
        const uint8_t bits = outputBits(sensor.dataCOL);
        Led *const lamps[] = {ui.LedOUT0, ui.LedOUT1, ui.LedOUT2, ui.LedOUT3, ui.LedOUT4};
        for (int i = 0; i < 5; ++i)
            lamps[i]->setOn((bits >> i) & 1);
    }
    InitGraphBuffers();
}

void SetPanelData()
{
    SetPanelData(CurrentSensor());
}

int32_t measuredColor(uint16_t r, uint16_t g, uint16_t b)
{
    // The sensor's signals are 12-bit; anything above cannot be brighter
    // than full scale.
    const auto component = [](uint16_t v) { return std::min(v / 16, 255); };
    return component(r) << 16 | component(g) << 8 | component(b);
}

uint8_t outputBits(uint16_t colourNumber)
{
    // Each weight is taken at most once, so every number from 32 up, the
    // failure value 255 among them, lights all five outputs.
    int v = colourNumber;
    uint8_t bits = 0;
    for (int bit = 4; bit >= 0; --bit) {
        const int weight = 1 << bit;
        if (v >= weight) {
            bits |= static_cast<uint8_t>(weight);
            v -= weight;
        }
    }
    return bits;
}
