/*
 * Carries a mode's choices onto the widgets of the data panel, the signal graph panel and the
 * three-sides view. The Show functions switch groups of widgets from flags, and the Label
 * functions write names. LabelMeasuredValues goes further: it blanks numbers whose name changed,
 * clears the colour graphs and rescales the axes. No state is kept here; the text already on a
 * label tells which name was in force before.
 */
#include "display/modedisplays.h"

#include "display/history.h"
#include "ui/panels.h"
#include "ui/toolkit.h"
#include "ui/widgets.h"

#include "ui_data_panel.h"
#include "ui_graph_panel.h"
#include "ui_sidesview_panel.h"

namespace
{

// Just the low 24 bits of rgb count, as 0xRRGGBB. The palette is copied, changed in one role and
// set back, so the widget's other colours stay.
void setColour(QWidget *w, QPalette::ColorRole role, int rgb)
{
    QPalette p = w->palette();
    p.setColor(role, QColor(QRgb(rgb & 0xFFFFFF)));
    w->setPalette(p);
}

// The item is found by its stored value, not its position, so the order in the list does not
// matter. A value the ring does not hold is passed over.
void setRingItemText(QComboBox *ring, int value, const char *text)
{
    const int index = ring->findData(value);
    if (index >= 0)
        ring->setItemText(index, QString::fromLatin1(text));
}

// A read-only number field shows "—" below its range until the next
// frame's value is set.
void blank(QSpinBox *display)
{
    // The first blanking moves the minimum to -1, so that 0 can still be shown as a real reading.
    // Later calls find it below 0 and leave it. Qt shows the special text while the value equals
    // the minimum.
    if (display->minimum() >= 0) {
        display->setMinimum(-1);
        display->setSpecialValueText(QStringLiteral("\u2014"));
    }
    display->setValue(display->minimum());
}

// Queued replots merge, so several changes in one pass cost one redraw. A hidden plot is not
// redrawn from here.
void replotIfShown(QCustomPlot *plot)
{
    if (plot->isVisible())
        plot->replot(QCustomPlot::rpQueuedReplot);
}

} // namespace

void ShowOutputLamps(bool shown)
{
    Ui::DataPanel &d = dataUi();
    // The casts give the list a single element type, which the loop needs for a mix of lamps and
    // labels.
    for (QWidget *w :
         {static_cast<QWidget *>(d.LedOUT0), static_cast<QWidget *>(d.LedOUT1), static_cast<QWidget *>(d.LedOUT2),
          static_cast<QWidget *>(d.LedOUT3), static_cast<QWidget *>(d.LedOUT4), static_cast<QWidget *>(d.LabelOUT0),
          static_cast<QWidget *>(d.LabelOUT1), static_cast<QWidget *>(d.LabelOUT2), static_cast<QWidget *>(d.LabelOUT3),
          static_cast<QWidget *>(d.LabelOUT4)})
        w->setVisible(shown);
}

void ShowTriggerDisplay(bool shown)
{
    Ui::DataPanel &d = dataUi();
    d.DispTrigger->setVisible(shown);
    d.LabelTrigger->setVisible(shown);
}

void ShowColourNumber(bool shown)
{
    Ui::DataPanel &d = dataUi();
    d.DispCOL->setVisible(shown);
    d.LabelCOL->setVisible(shown);
    d.DispColName->setVisible(shown);
}

void ShowGroupNumber(bool shown)
{
    Ui::DataPanel &d = dataUi();
    d.DispGroup->setVisible(shown);
    d.LabelGroup->setVisible(shown);
}

int SourceChoice()
{
    return ringValue(dataUi().SelectSource);
}

// The array counts from 0 and the ring's values from 1: items[0] becomes the text of value 1,
// items[2] that of value 3.
void LabelSourceChoices(const char *const items[3])
{
    QComboBox *ring = dataUi().SelectSource;
    for (int v = 1; v <= 3; ++v)
        setRingItemText(ring, v, items[v - 1]);
}

// Each flag is applied both ways, so a display of the previous choice is hidden in the same call
// that shows the new ones.
void ShowSourceDisplays(const SourceDisplays &v)
{
    Ui::DataPanel &d = dataUi();
    for (QWidget *w : {d.BarRED, d.BarGREEN, d.BarBLUE})
        w->setVisible(v.rgbBars);
    d.GraphRGB->setVisible(v.rgbChart);
    for (QWidget *w :
         {static_cast<QWidget *>(d.DispX), static_cast<QWidget *>(d.DispY), static_cast<QWidget *>(d.DispINT),
          static_cast<QWidget *>(d.LabelX), static_cast<QWidget *>(d.LabelY), static_cast<QWidget *>(d.LabelINT)})
        w->setVisible(v.xyiDisplays);
    d.GraphData1->setVisible(v.planeGraph);
    d.GraphData2->setVisible(v.zoomGraph);
    d.StripINT->setVisible(v.intStrip);
    d.GraphINT->setVisible(v.intGraph);
}

void LabelMeasuredValues(const MeasuredValueLabels &l)
{
    Ui::DataPanel &d = dataUi();
    Ui::GraphPanel &g = graphUi();
    // A value shown under a name it no longer has would be read as the new
    // quantity: it goes blank until the next frame brings the right one.
    // Names that stay (between the pair and the triple modes) keep theirs.
    QLabel *const labels[3] = {d.LabelX, d.LabelY, d.LabelINT};
    NumberDisplay *const displays[3] = {d.DispX, d.DispY, d.DispINT};
    QSpinBox *const graphDisplays[3] = {g.DispGpX, g.DispGpY, g.DispGpINT};
    for (int i = 0; i < 3; ++i) {
        const QString name = QString::fromLatin1(l.names[i]);
        // This comparison must come before setText: once the label has the new name, the change
        // can no longer be seen and the old number would stay.
        if (labels[i]->text() == name)
            continue;
        labels[i]->setText(name);
        displays[i]->clear();
        blank(graphDisplays[i]);
    }
    setColour(d.LabelX, QPalette::Window, l.xLabelBg);
    setColour(d.DispX, QPalette::Base, l.xValueBg);
    setColour(d.LabelY, QPalette::Window, l.yLabelBg);
    setColour(d.DispY, QPalette::Base, l.yValueBg);

    // The figures drawn for the old mode's coordinates mean nothing in the
    // new one; the live traces and cursors stay.
    ClearColourGraphs();
    // The ranges are set before the replots below. Intensity runs up the strip but along the
    // graph, hence the y axis of one and the x axis of the other.
    d.GraphData1->xAxis->setRange(0, l.planeXMax);
    d.GraphData1->yAxis->setRange(0, l.planeYMax);
    d.StripINT->yAxis->setRange(0, l.intensityMax);
    d.GraphINT->xAxis->setRange(0, l.intensityMax);
    for (QCustomPlot *plot : {d.GraphData1, d.StripINT, d.GraphINT})
        replotIfShown(plot);

    g.LabelGpX->setText(QString::fromLatin1(l.names[0]));
    g.LabelGpY->setText(QString::fromLatin1(l.names[1]));
    g.LabelGpINT->setText(QString::fromLatin1(l.names[2]));
    // The ring's values 3, 4 and 5 take names[0], names[1] and names[2].
    for (int v = 3; v <= 5; ++v)
        setRingItemText(g.EditSignal, v, l.names[v - 3]);
}

void LabelSides(const char *const labels[3])
{
    Ui::SidesViewPanel &s = sidesViewUi();
    s.LabelSide1->setText(QString::fromLatin1(labels[0]));
    s.LabelSide2->setText(QString::fromLatin1(labels[1]));
    s.LabelSide3->setText(QString::fromLatin1(labels[2]));
}
