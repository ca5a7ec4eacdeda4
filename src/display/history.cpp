#include "display/history.h"

#include "app/panels.h"
#include "app/shell.h"
#include "app/toolkit.h"
#include "display/livecharts.h"
#include "display/sidesview.h"
#include "params/image.h"
#include "teach/table.h"

#include "ui_data_panel.h"
#include "ui_para_panel.h"
#include "ui_sidesview_panel.h"
#include "ui_teachtable_panel.h"

#include <QEvent>
#include <QPen>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

uint16_t xramp[4096], yramp[4096];
double rawbuf[300], intbuf[300];
uint16_t source = 0;

namespace {

constexpr int kFullScale = 4095;
constexpr int kZoomMargin = 25;
// Nothing taught stretches a window further than this.
constexpr int kNoBound = 10000;
// The intensity graph has a fixed height; its cursor sits halfway up.
constexpr double kIntGraphHeight = 100.0;
constexpr double kIntCursorHeight = 50.0;

constexpr int kRgbColours[3] = {0xFF0000, 0x00A000, 0x0000FF};
// Intensity in dark cyan, the band limits in one muted colour so the band
// reads as a pair.
constexpr int kIntColours[3] = {0x008080, 0xC06000, 0xC06000};

struct DataPanelLive {
    livechart::Traces rgb, strip;
    livechart::Cursor plane, zoom, intensity;
};

DataPanelLive &live()
{
    static DataPanelLive l;
    return l;
}

bool chartsReady = false;

const char *const kLiveTag = "vantorLive";
const char *const kPreparedTag = "vantorLivePrepared";
const char *const kLiveLayer = "live";

// A graph that missed frames while hidden catches up as soon as it is shown.
class ReplotOnShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            static_cast<QCustomPlot *>(watched)->replot(QCustomPlot::rpQueuedReplot);
        return false;
    }
};

QCPGraph *makeTrace(QCustomPlot *plot, int colour)
{
    QCPGraph *g = plot->addGraph();
    g->setProperty(kLiveTag, true);
    g->setPen(QPen(QColor(QRgb(colour)), 0));
    g->setLineStyle(QCPGraph::lsLine);
    g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    g->setSelectable(QCP::stNone);
    QVector<QCPGraphData> points(kHistorySamples);
    for (int k = 0; k < kHistorySamples; ++k)
        points[k] = QCPGraphData(k + 1, 0.0);
    g->data()->set(points, true);
    return g;
}

} // namespace

// ---------------------------------------------------------------- live graphs

namespace livechart {

bool isLive(const QObject *object) { return object->property(kLiveTag).toBool(); }

void prepare(QCustomPlot *plot)
{
    if (plot->property(kPreparedTag).toBool())
        return;
    plot->setProperty(kPreparedTag, true);
    plot->setNotAntialiasedElements(QCP::aeAll);
    plot->setPlottingHint(QCP::phFastPolylines, true);
    plot->setPlottingHint(QCP::phCacheLabels, true);
    if (!plot->layer(QString::fromLatin1(kLiveLayer)))
        plot->addLayer(QString::fromLatin1(kLiveLayer), plot->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    plot->installEventFilter(new ReplotOnShow(plot));
}

void plotStrip(QCustomPlot *plot, Traces &traces, const int (&colours)[3], const double *history)
{
    for (int j = 0; j < 3; ++j) {
        if (!traces[j]) {
            prepare(plot);
            traces[j] = makeTrace(plot, colours[j]);
        }
    }
    plot->xAxis->setRange(0, kPointsPerScreen - 1);
    for (int j = 0; j < 3; ++j) {
        QCPGraphDataContainer *data = traces[j]->data().data();
        const double *h = history + j;
        int k = 0;
        for (auto it = data->begin(); it != data->end() && k < kHistorySamples; ++it, ++k, h += 3)
            it->value = *h;
    }
    queueReplot(plot);
}

void moveCursor(QCustomPlot *plot, Cursor &cursor, double x, double y)
{
    if (!cursor) {
        prepare(plot);
        auto *c = new QCPItemTracer(plot);
        c->setProperty(kLiveTag, true);
        c->setLayer(QString::fromLatin1(kLiveLayer));
        c->setStyle(QCPItemTracer::tsCrosshair);
        c->setPen(QPen(QColor(0x20, 0x20, 0x20), 0));
        c->setSelectable(false);
        cursor = c;
    }
    cursor->position->setCoords(x, y);
}

void setWindow(QCustomPlot *plot, const ZoomWindow &w)
{
    plot->xAxis->setRange(w.xmin, w.xmax);
    plot->yAxis->setRange(w.ymin, w.ymax);
}

void queueReplot(QCustomPlot *plot)
{
    if (plot->isVisible())
        plot->replot(QCustomPlot::rpQueuedReplot);
}

} // namespace livechart

void InitDataPanelCharts()
{
    Ui::DataPanel &ui = dataUi();
    DataPanelLive &l = live();
    for (QCustomPlot *p : {ui.GraphRGB, ui.GraphData1, ui.StripINT, ui.GraphData2, ui.GraphINT})
        livechart::prepare(p);
    // The fixed ranges of the colour planes and of the intensity axis
    // follow the calculation mode and are set with it; these two are ours.
    ui.GraphRGB->yAxis->setRange(0, kFullScale + 1);
    ui.GraphINT->yAxis->setRange(0, kIntGraphHeight);
    livechart::plotStrip(ui.GraphRGB, l.rgb, kRgbColours, rawbuf);
    livechart::plotStrip(ui.StripINT, l.strip, kIntColours, intbuf);
    livechart::moveCursor(ui.GraphData1, l.plane, dataX, dataY);
    livechart::moveCursor(ui.GraphData2, l.zoom, dataX, dataY);
    livechart::moveCursor(ui.GraphINT, l.intensity, dataINT, kIntCursorHeight);
    InitSidesViewCharts();
    chartsReady = true;
}

void DeleteGraphPlots(QCustomPlot *graph)
{
    for (int i = graph->plottableCount() - 1; i >= 0; --i)
        if (!livechart::isLive(graph->plottable(i)))
            graph->removePlottable(i);
    for (int i = graph->itemCount() - 1; i >= 0; --i)
        if (!livechart::isLive(graph->item(i)))
            graph->removeItem(i);
    livechart::queueReplot(graph);
}

void ClearColourGraphs()
{
    Ui::DataPanel &d = dataUi();
    Ui::SidesViewPanel &s = sidesViewUi();
    for (QCustomPlot *p : {d.GraphData1, d.GraphData2, d.GraphINT, s.GraphSideXY, s.GraphSideXI, s.GraphSideYI})
        DeleteGraphPlots(p);
}

// ---------------------------------------------------------------- per frame

void InitGraphBuffers()
{
    calcmode = static_cast<uint16_t>(ringValue(paraUi().Calcmode));
    const int row = ttUi().EditNo->value() + 1;
    // The band follows the cells as the operator sees them, not the last
    // panel read.
    const bool pair = calcmode < 2;
    const QTableWidget *table = ttUi().GridCtt;
    const uint16_t v = GetTableCellVal(table, pair ? 4 : 3, row);
    const uint16_t t = GetTableCellVal(table, pair ? 5 : 4, row);
    const BandLimits band = bandLimits(v, t);
    appendSample(rawbuf, dataR, dataG, dataB);
    appendSample(intbuf, dataINT, band.upper, band.lower);
}

void ShowGraph()
{
    if (!chartsReady)
        InitDataPanelCharts();
    Ui::DataPanel &ui = dataUi();
    DataPanelLive &l = live();
    switch (source) {
    case 0: livechart::plotStrip(ui.GraphRGB, l.rgb, kRgbColours, rawbuf); break;
    case 1:
        livechart::moveCursor(ui.GraphData1, l.plane, dataX, dataY);
        livechart::queueReplot(ui.GraphData1);
        break;
    case 2: livechart::plotStrip(ui.StripINT, l.strip, kIntColours, intbuf); break;
    case 3: ShowGraphData2(); break;
    default: break;
    }
    if (calcmode > 1)
        ShowGraph3SidesView();
}

void ShowGraphData2()
{
    Ui::DataPanel &ui = dataUi();
    DataPanelLive &l = live();
    const int rows = std::min<int>(anzVec, static_cast<int>(std::size(ctt)));
    livechart::setWindow(ui.GraphData2, zoomWindow(ctt, rows, calcmode, dataX, dataY));
    livechart::moveCursor(ui.GraphData2, l.zoom, dataX, dataY);
    livechart::moveCursor(ui.GraphINT, l.intensity, dataINT, kIntCursorHeight);
    livechart::queueReplot(ui.GraphData2);
    livechart::queueReplot(ui.GraphINT);
}

// ---------------------------------------------------------------- pure helpers

BandLimits bandLimits(uint16_t v, uint16_t t)
{
    // Wide enough that no pair of 16-bit cells wraps around; within the
    // sensor's range this is the same as 16-bit arithmetic.
    const int upper = int{v} + int{t};
    const int lower = int{v} - int{t};
    return {std::min(upper, kFullScale), std::max(lower, 0)};
}

void appendSample(double *history, double a, double b, double c)
{
    constexpr int n = 3 * kHistorySamples;
    std::memmove(history, history + 3, (n - 3) * sizeof(double));
    history[n - 3] = a;
    history[n - 2] = b;
    history[n - 1] = c;
}

AxisSpan axisSpan(int lo, int hi, int live)
{
    if (live > hi) {
        const int extent = live - lo;
        return {lo + extent / 2, extent};
    }
    if (live < lo) {
        const int extent = hi - live;
        return {live + extent / 2, extent};
    }
    const int extent = hi - lo;
    return {lo + extent / 2, extent};
}

ZoomWindow squareWindow(AxisSpan a, AxisSpan b)
{
    const int half = std::max(a.extent, b.extent) / 2 + kZoomMargin;
    return {a.centre - half, a.centre + half, b.centre - half, b.centre + half};
}

ZoomWindow zoomWindow(const uint16_t (*rows)[5], int rowCount, int calcMode, int liveX, int liveY)
{
    const int k = calcMode < 2 ? 2 : 3;
    int xmin = kNoBound, ymin = kNoBound, xmax = 0, ymax = 0;
    for (int r = 0; r < rowCount; ++r) {
        if (!rowIsTaught(rows[r]))
            continue;
        const int x = rows[r][0], y = rows[r][1], tol = rows[r][k];
        xmin = std::min(xmin, x - tol);
        xmax = std::max(xmax, x + tol);
        ymin = std::min(ymin, y - tol);
        ymax = std::max(ymax, y + tol);
    }
    if (xmax < xmin)
        std::swap(xmin, xmax);
    if (ymax < ymin)
        std::swap(ymin, ymax);
    return squareWindow(axisSpan(xmin, xmax, liveX), axisSpan(ymin, ymax, liveY));
}
