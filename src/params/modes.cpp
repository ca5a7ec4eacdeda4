#include "params/modes.h"

#include "core/sensor.h"
#include "ui/panels.h"
#include "core/base.h"
#include "ui/navigation.h"
#include "ui/toolkit.h"
#include "ui/windowfit.h"
#include "display/history.h"
#include "core/image.h"
#include "params/binding.h"
#include "params/modes_logic.h"
#include "teach/groups.h"
#include "teach/teachpanel.h"

#include "ui_data_panel.h"
#include "ui_graph_panel.h"
#include "ui_group_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_sidesview_panel.h"
#include "ui_tableattr_panel.h"
#include "ui_teachtable_panel.h"

#include <QHeaderView>

#include <algorithm>

namespace {

constexpr int kTriggerCont = 0;
constexpr int kFirstExtTrigger = 2; // EXT1; EXT1..EXT4 are 2..5 at positions 2..5
constexpr int kExtTriggers = 4;
constexpr int kUnmarkedHeaderColour = 0x808080;

uint16_t u16(int v) { return static_cast<uint16_t>(v); }

void setColour(QWidget *w, QPalette::ColorRole role, int rgb)
{
    QPalette p = w->palette();
    p.setColor(role, QColor(QRgb(rgb & 0xFFFFFF)));
    w->setPalette(p);
}

QTableWidgetItem *columnHeader(QTableWidget *table, int column)
{
    QTableWidgetItem *h = table->horizontalHeaderItem(column - 1);
    if (!h) {
        h = new QTableWidgetItem;
        table->setHorizontalHeaderItem(column - 1, h);
    }
    return h;
}

void setColumnMarked(int column, bool marked)
{
    QTableWidgetItem *h = columnHeader(ttUi().GridCtt, column);
    QFont f = h->font();
    f.setBold(marked);
    h->setFont(f);
    if (marked)
        h->setData(Qt::ForegroundRole, QVariant()); // the header's own text colour
    else
        h->setForeground(QColor(QRgb(kUnmarkedHeaderColour)));
}

void setRingItemText(QComboBox *ring, int value, const char *text)
{
    const int index = ring->findData(value);
    if (index >= 0)
        ring->setItemText(index, QString::fromLatin1(text));
}

void replotIfShown(QCustomPlot *plot)
{
    if (plot->isVisible())
        plot->replot(QCustomPlot::rpQueuedReplot);
}

void setOutputIndicatorsShown(bool shown)
{
    Ui::DataPanel &d = dataUi();
    for (QWidget *w : {static_cast<QWidget *>(d.LedOUT0), static_cast<QWidget *>(d.LedOUT1),
                       static_cast<QWidget *>(d.LedOUT2), static_cast<QWidget *>(d.LedOUT3),
                       static_cast<QWidget *>(d.LedOUT4), static_cast<QWidget *>(d.LabelOUT0),
                       static_cast<QWidget *>(d.LabelOUT1), static_cast<QWidget *>(d.LabelOUT2),
                       static_cast<QWidget *>(d.LabelOUT3), static_cast<QWidget *>(d.LabelOUT4)})
        w->setVisible(shown);
}

} // namespace

bool TeachColumnMarked(int column)
{
    const QTableWidgetItem *h = ttUi().GridCtt->horizontalHeaderItem(column - 1);
    return h && h->font().bold();
}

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
        p.EditIntlim->setValue(0);
        p.EditIntlim->setEnabled(false);
        break;
    default:
        break;
    }
}

void InitExteach()
{
    Sensor &sensor = CurrentSensor();
    Ui::ParaPanel &p = paraUi();
    QComboBox *ring = p.EditTrigger;
    sensor.exteach = u16(ringValue(p.EditExteach));
    if (sensor.exteach == 0) {
        if (ring->count() <= kFirstExtTrigger)
            for (int i = 0; i < kExtTriggers; ++i)
                ring->insertItem(kFirstExtTrigger + i, QStringLiteral("EXT%1").arg(i + 1), kFirstExtTrigger + i);
        p.EditPmode->setEnabled(true);
        p.SlidePower->setEnabled(true);
        InitPowerMode();
        return;
    }
    if (sensor.exteach > 3)
        return;

    // External teaching uses the trigger input itself.
    sensor.trigger = u16(ringValue(ring));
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
    Ui::DataPanel &d = dataUi();
    sensor.trigger = u16(ringValue(p.EditTrigger));
    if (sensor.trigger > 5)
        return;
    if (sensor.trigger >= kFirstExtTrigger) {
        // An external trigger occupies the input that external teaching needs.
        setRingValue(p.EditExteach, 0);
        sensor.exteach = 0;
        p.EditExteach->setEnabled(false);
    } else {
        p.EditExteach->setEnabled(true);
    }
    const bool shown = sensor.trigger != kTriggerCont;
    d.DispTrigger->setVisible(shown);
    d.LabelTrigger->setVisible(shown);
}

void InitEvalMode()
{
    Sensor &sensor = CurrentSensor();
    Ui::ParaPanel &p = paraUi();
    Ui::DataPanel &d = dataUi();
    GetCalcmode();
    sensor.evalmode = u16(ringValue(p.Evalmode));

    setColumnMarked(3, true);
    setColumnMarked(4, true);
    if (sensor.evalmode == 2)
        setColumnMarked(modes::planeToleranceColumn(sensor.calcmode), false);

    if (sensor.evalmode <= 2) {
        setOutputIndicatorsShown(false);
        d.DispCOL->setVisible(true);
        d.LabelCOL->setVisible(true);
        d.DispColName->setVisible(true);
        p.EditMaxcolNo->setEnabled(true);
        p.EditOutmode->setEnabled(true);
        mainUi().ButtonColorGroups->setVisible(true);
        SetDispNames();
        return;
    }
    if (sensor.evalmode == 3) {
        // The colour number itself goes out on the five outputs: no room
        // for more rows than outputs, for groups or for a direct mode.
        d.DispCOL->setVisible(false);
        d.LabelCOL->setVisible(false);
        d.DispColName->setVisible(false);
        setOutputIndicatorsShown(true);
        HidePanel(grouppanel);
        groupUi().EditColorGroups->setChecked(false);
        sensor.colorgroup = 0;
        d.DispGroup->setVisible(false);
        d.LabelGroup->setVisible(false);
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
    QTableWidget *table = ttUi().GridCtt;
    for (int c = 1; c <= 5; ++c)
        columnHeader(table, c)->setText(QString::fromLatin1(l->columnLabels[c - 1]));
    QComboBox *sourceRing = dataUi().SelectSource;
    for (int v = 1; v <= 3; ++v)
        setRingItemText(sourceRing, v, l->sourceItems[v - 1]);
    if (!l->triple) {
        CloseLargerView(GetPanel(mainpanel), "3 SIDES", [] { HidePanel(p3sidesview); });
        return;
    }
    Ui::SidesViewPanel &s = sidesViewUi();
    s.LabelSide1->setText(QString::fromLatin1(l->sideLabels[0]));
    s.LabelSide2->setText(QString::fromLatin1(l->sideLabels[1]));
    s.LabelSide3->setText(QString::fromLatin1(l->sideLabels[2]));
    DisplayPanel(p3sidesview);
}

void SetDispNames()
{
    Sensor &sensor = CurrentSensor();
    GetCalcmode();
    const modes::CalcModeLayout *l = modes::calcModeLayout(sensor.calcmode);
    if (!l)
        return;
    Ui::DataPanel &d = dataUi();
    d.LabelX->setText(QString::fromLatin1(l->displayLabels[0]));
    d.LabelY->setText(QString::fromLatin1(l->displayLabels[1]));
    d.LabelINT->setText(QString::fromLatin1(l->displayLabels[2]));
    setColour(d.LabelX, QPalette::Window, l->xLabelBg);
    setColour(d.DispX, QPalette::Base, l->xValueBg);
    setColour(d.LabelY, QPalette::Window, l->yLabelBg);
    setColour(d.DispY, QPalette::Base, l->yValueBg);

    // The figures drawn for the old mode's coordinates mean nothing in the
    // new one; the live traces and cursors stay.
    ClearColourGraphs();
    d.GraphData1->xAxis->setRange(0, l->planeXMax);
    d.GraphData1->yAxis->setRange(0, l->planeYMax);
    d.StripINT->yAxis->setRange(0, l->intensityMax);
    d.GraphINT->xAxis->setRange(0, l->intensityMax);
    for (QCustomPlot *plot : {d.GraphData1, d.StripINT, d.GraphINT})
        replotIfShown(plot);

    Ui::GraphPanel &g = graphUi();
    g.LabelGpX->setText(QString::fromLatin1(l->displayLabels[0]));
    g.LabelGpY->setText(QString::fromLatin1(l->displayLabels[1]));
    g.LabelGpINT->setText(QString::fromLatin1(l->displayLabels[2]));
    for (int v = 3; v <= 5; ++v)
        setRingItemText(g.EditSignal, v, l->displayLabels[v - 3]);
}

// What the SOURCE choice shows on the data panel.
static void showSourceView(Ui::DataPanel &d, const modes::SourceView &v)
{
    if (v.sidesView)
        DisplayPanel(p3sidesview);
    for (QWidget *w : {d.BarRED, d.BarGREEN, d.BarBLUE})
        w->setVisible(v.rgbBars);
    d.GraphRGB->setVisible(v.rgbChart);
    for (QWidget *w : {static_cast<QWidget *>(d.DispX), static_cast<QWidget *>(d.DispY),
                       static_cast<QWidget *>(d.DispINT), static_cast<QWidget *>(d.LabelX),
                       static_cast<QWidget *>(d.LabelY), static_cast<QWidget *>(d.LabelINT)})
        w->setVisible(v.xyiDisplays);
    d.GraphData1->setVisible(v.planeGraph);
    d.GraphData2->setVisible(v.zoomGraph);
    d.StripINT->setVisible(v.intStrip);
    d.GraphINT->setVisible(v.intGraph);
}

void DispVis()
{
    Sensor &sensor = CurrentSensor();
    Ui::DataPanel &d = dataUi();
    source = u16(ringValue(d.SelectSource));
    GetCalcmode();
    const modes::SourceView v = modes::sourceView(source, sensor.calcmode);
    if (!v.valid)
        return;
    // The three-sides view's displays may make the window grow; leaving
    // that view gives the size back.
    const auto show = [&d, v] { showSourceView(d, v); };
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
    sensor.colorgroup = groupUi().EditColorGroups->isChecked() ? 1 : 0;

    QTableWidget *teach = ttUi().GridCtt;
    QTableWidget *groups = groupUi().EditGridGroups;
    QTableWidget *attributes = taUi().GridAttr;
    for (int row = 1; row <= anzVec; ++row) {
        const int colour = modes::rowLabelColour(row, sensor.maxcolno);
        SetTableRowLabelColor(teach, row, colour);
        SetTableRowLabelColor(groups, row, colour);
        SetTableRowLabelColor(attributes, row, colour);
    }

    if (modes::maxColNoTooHigh(sensor.maxcolno, sensor.outmode, sensor.colorgroup, anzOut))
        MessagePopup(QStringLiteral("INFO!"),
                     QStringLiteral(" ATTENTION! \n \n MAXCOL-No. IS TOO HIGH \n DECREASE MAXCOL-No. OR SWITCH TO "
                                    "OUTMODE=BINARY"));

    if (sensor.colorgroup == 1) {
        uint16_t cells[31] = {};
        const int rows = std::min<int>(anzVec, 31);
        for (int row = 1; row <= rows; ++row)
            cells[row - 1] = GetTableCellVal(groups, 1, row);
        if (modes::groupsExceedOutputs(cells, rows, sensor.outmode, sensor.colorgroup, anzOut)) {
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
    setRingValue(p.EditExteach, sensor.exteach);
    setRingValue(p.EditPmode, sensor.pmode);
    InitExteach();
    sensor.trigger = readTrigger;
    SetPanelValues();
    InitPanelCtrlAttr();
}
