#include "display/signalgraph.h"

#include "core/image.h"
#include "core/sensor.h"
#include "ui/panels.h"
#include "ui/windowfit.h"

#include "ui_graph_panel.h"

#include <QPointer>
#include <qcustomplot.h>

#include <algorithm>
#include <array>

namespace
{

// Line colours of R, G, B, X, Y, INT and the temperature.
constexpr int kColours[signalgraph::kSignals] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000, 0x00FF00, 0x008080, 0x008080};

// This set's signal graph panel: the course shown, its seven graphs, what
// each graph keeps of the course, and the hint over an empty graph.
struct SignalGraphPanel {
    signalgraph::Course course;
    std::array<QPointer<QCPGraph>, signalgraph::kSignals> graphs;
    std::array<signalgraph::Thinned, signalgraph::kSignals> thinned;
    QPointer<QCPItemText> emptyHint;
};

SignalGraphPanel &panel()
{
    return Panels().state<SignalGraphPanel>();
}
std::array<QPointer<QCPGraph>, signalgraph::kSignals> &graphs()
{
    return panel().graphs;
}
std::array<signalgraph::Thinned, signalgraph::kSignals> &thinned()
{
    return panel().thinned;
}
QPointer<QCPItemText> &emptyHint()
{
    return panel().emptyHint;
}

QCustomPlot *plot()
{
    return graphUi().PanelGraphGraph;
}

// The seven graphs share one place on the panel; they are made on first use.
void ensureGraphs()
{
    QCustomPlot *p = plot();
    if (graphs()[0])
        return;
    p->setNotAntialiasedElements(QCP::aeAll);
    p->setAccessibleName(QStringLiteral("SIGNAL graph"));
    for (int i = 0; i < signalgraph::kSignals; ++i) {
        QCPGraph *g = p->addGraph();
        g->setPen(QPen(QColor(QRgb(kColours[i])), 1, Qt::SolidLine));
        g->setLineStyle(QCPGraph::lsLine);
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
        g->setVisible(i == 0);
        graphs()[static_cast<size_t>(i)] = g;
    }
    // Only a recording fills the graph; GO alone leaves it empty, and an
    // empty plot says nothing about why.
    auto *hint = new QCPItemText(p);
    hint->position->setType(QCPItemPosition::ptAxisRectRatio);
    hint->position->setCoords(0.5, 0.5);
    hint->setPositionAlignment(Qt::AlignCenter);
    hint->setTextAlignment(Qt::AlignCenter);
    hint->setText(QString::fromLatin1(kSignalGraphEmptyHint));
    hint->setColor(QColor(0x70, 0x70, 0x70));
    // Over the zero line and the grid the text stays readable.
    hint->setBrush(QBrush(Qt::white));
    hint->setPadding(QMargins(10, 6, 10, 6));
    QFont font = p->font();
    font.setPointSize(font.pointSize() + 2);
    hint->setFont(font);
    hint->setClipToAxisRect(true);
    emptyHint() = hint;
}

int shownSignal()
{
    return signalgraph::graphForSignal(graphUi().EditSignal->currentIndex());
}

signalgraph::Sample currentSample()
{
    Sensor &sensor = CurrentSensor();
    return {sensor.dataR, sensor.dataG, sensor.dataB, sensor.dataX, sensor.dataY, sensor.dataINT, sensor.dataTemp};
}

// Axes around the shown course; redrawn only while the panel is on screen,
// and then once however many frames came in one pass.
void refresh()
{
    QCustomPlot *p = plot();
    if (!PanelVisible(graphpanel))
        return;
    const signalgraph::Course &course = panel().course;
    if (emptyHint())
        emptyHint()->setVisible(course.graphcnt() == 0);
    const int s = shownSignal();
    const double lastX = course.graphcnt() > 0 ? static_cast<double>(course.graphcnt() - 1) : 0.0;
    p->xAxis->setRange(0, std::max(1.0, lastX));
    const double lo = course.lowest(s), hi = course.highest(s);
    const double pad = std::max(1.0, (hi - lo) * 0.05);
    p->yAxis->setRange(lo - pad, hi + pad);
    p->replot(QCustomPlot::rpQueuedReplot);
}

} // namespace

void InitPanelGraph()
{
    ensureGraphs();
    panel().course.reset(currentSample());
    for (const QPointer<QCPGraph> &g : graphs())
        g->data()->clear();
    for (signalgraph::Thinned &t : thinned())
        t.clear();
    // The emptied graphs are drawn at once.
    const bool visible = PanelVisible(graphpanel);
    refresh();
    if (visible)
        plot()->replot();
}

void SetPanelGraphData()
{
    ensureGraphs();
    Ui::GraphPanel &u = graphUi();
    const signalgraph::Sample now = currentSample();
    QSpinBox *const displays[signalgraph::kSignals] = {u.DispGpR, u.DispGpG,   u.DispGpB,   u.DispGpX,
                                                       u.DispGpY, u.DispGpINT, u.DispGpTemp};
    for (int i = 0; i < signalgraph::kSignals; ++i)
        displays[i]->setValue(now[static_cast<size_t>(i)]);
    const signalgraph::Segment seg = panel().course.add(now);
    // The graphs are polylines: the segment starts where the one before
    // ended, so its end is the one new point (of the points kept).
    for (size_t i = 0; i < signalgraph::kSignals; ++i) {
        signalgraph::Thinned &kept = thinned()[i];
        const signalgraph::Thinned::Change c = kept.add(seg.x1, seg.to[i]);
        QCPGraph *g = graphs()[i];
        if (c.rebuilt) {
            QVector<QCPGraphData> data;
            data.reserve(static_cast<qsizetype>(kept.points().size()));
            for (const signalgraph::Point &p : kept.points())
                data.push_back(QCPGraphData(p.x, p.y));
            g->data()->set(data, true);
        } else {
            const auto &points = kept.points();
            for (size_t k = points.size() - c.appended; k < points.size(); ++k)
                g->addData(points[k].x, points[k].y);
        }
    }
    refresh();
}

void SetGraphVisible()
{
    ensureGraphs();
    const int shown = shownSignal();
    for (int i = 0; i < signalgraph::kSignals; ++i)
        graphs()[static_cast<size_t>(i)]->setVisible(i == shown);
    refresh();
}

void ShowSignalGraphPanel()
{
    // The graph panel is taller than the data panel it replaces.
    ShowLargerView(GetPanel(graphpanel)->window(), "GRAPH", [] {
        DisplayPanel(graphpanel);
        HidePanel(datapanel);
    });
    SetGraphVisible();
}

void CloseSignalGraphPanel()
{
    CloseLargerView(GetPanel(graphpanel)->window(), "GRAPH", [] {
        DisplayPanel(datapanel);
        HidePanel(graphpanel);
    });
}

const signalgraph::Course &signalCourse()
{
    return panel().course;
}

bool SignalGraphHintShown()
{
    return emptyHint() && emptyHint()->visible();
}

int graphPointCount(int signal)
{
    ensureGraphs();
    return graphs()[static_cast<size_t>(signal)]->dataCount();
}

bool graphShown(int signal)
{
    ensureGraphs();
    return graphs()[static_cast<size_t>(signal)]->visible();
}
