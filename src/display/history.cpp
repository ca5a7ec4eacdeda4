#include "display/history.h"

#include "ui/panels.h"
#include "core/base.h"
#include "ui/navigation.h"
#include "ui/toolkit.h"
#include "ui/widgets.h"
#include "display/livecharts.h"
#include "display/sidesview.h"
#include "core/image.h"
#include "core/table.h"

#include "ui_data_panel.h"
#include "ui_sidesview_panel.h"

#include <QEvent>
#include <QPen>
#include <algorithm>
#include <functional>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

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
const char *const kLiveLayer = "live";

// Per graph: the redraw waiting for the display pass. The traces and
// cursors sit alone on a layer on top that is drawn straight onto the
// window, so a frame that moves only them repaints their axis rectangle
// over the kept picture of the axes, grid and tolerance figures; a change
// of range redraws everything. Either way a graph is redrawn at most once
// per frame, and not at all while it is not on screen.
class Redrawer : public QObject {
public:
    explicit Redrawer(QCustomPlot *plot) : QObject(plot), plot_(plot)
    {
        plot->addLayer(QString::fromLatin1(kLiveLayer), plot->layer(plot->layerCount() - 1), QCustomPlot::limAbove);
        live_ = plot->layer(QString::fromLatin1(kLiveLayer));
        live_->setMode(QCPLayer::lmBuffered);
        plot->installEventFilter(this);
        displaypass::onPass(this, [this] {
            if (pending_)
                run();
        });
    }
    QCustomPlot *plot() const { return plot_; }
    QCPLayer *liveLayer() const { return live_; }

    void request(bool everything);

    void run()
    {
        const bool everything = everything_;
        pending_ = everything_ = false;
        if (!plot_->isVisible())
            return;
        // The live layer is painted straight onto the window, so moving it
        // needs a repaint, no replot, and only of what moved: the band of
        // rows the traces covered and cover now, as one rectangle, because
        // a region of several would make clipping every trace costly; or,
        // for a graph with nothing live but cursors, the few thin strips
        // they left and reached, with nothing but rectangles to clip.
        int traces = 0, cursors = 0, others = 0;
        for (QCPLayerable *item : live_->children()) {
            if (qobject_cast<livechart::Crosshair *>(item))
                ++cursors;
            else if (qobject_cast<QCPGraph *>(item))
                ++traces;
            else
                ++others;
        }
        const QRect band = traces ? traceBand() : QRect();
        if (everything)
            plot_->replot(QCustomPlot::rpRefreshHint);
        else if (others || (traces && cursors))
            plot_->update(liveArea());
        else if (traces)
            plot_->update(band | shownBand_);
        shownBand_ = band;
        for (QCPLayerable *item : live_->children())
            if (auto *cursor = qobject_cast<livechart::Crosshair *>(item))
                cursor->markMove(plot_, everything || traces || others);
    }

protected:
    // A graph that missed frames while hidden catches up as soon as it is
    // shown. A resized one is redrawn whole by the library, cursors at
    // their new pixels; redrawn here too, so the cursors take note of
    // where they now show and the next move clears those lines, not the
    // ones from before the resize.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize)
            request(true);
        return false;
    }

private:
    // The rows the traces cover, across their axis rectangle.
    QRect traceBand() const
    {
        QRect band;
        for (QCPLayerable *item : live_->children()) {
            auto *trace = qobject_cast<QCPGraph *>(item);
            if (!trace || !trace->visible())
                continue;
            bool found = false;
            const QCPRange values = trace->getValueRange(found);
            if (!found)
                continue;
            const QCPAxis *axis = trace->valueAxis();
            const QRect inside = axis->axisRect()->rect();
            const int y1 = qRound(axis->coordToPixel(values.lower));
            const int y2 = qRound(axis->coordToPixel(values.upper));
            // Two pixels either way, for the rounding of the line ends.
            band |= QRect(inside.left(), std::min(y1, y2), inside.width(), std::abs(y2 - y1) + 1)
                        .adjusted(-1, -2, 1, 2)
                        .intersected(inside.adjusted(-1, -2, 1, 1));
        }
        return band;
    }

    // Traces and cursors stay inside their axis rectangle (drawn clipped to
    // it, a pixel higher); the axes and their labels around it need no
    // repaint.
    QRect liveArea() const
    {
        QRect area;
        for (QCPAxisRect *r : plot_->axisRects())
            area |= r->rect().adjusted(-1, -2, 1, 1);
        return area.isEmpty() ? plot_->rect() : area;
    }

    QCustomPlot *plot_;
    QCPLayer *live_;
    QRect shownBand_;
    bool pending_ = false;
    bool everything_ = false;
};

// Which graph has which redrawer. Nine graphs in all; a short list beats a
// hash on every frame.
std::vector<QPointer<Redrawer>> &redrawers()
{
    static std::vector<QPointer<Redrawer>> r;
    return r;
}

void Redrawer::request(bool everything)
{
    if (!plot_->isVisible())
        return;
    everything_ = everything_ || everything;
    pending_ = true;
    displaypass::schedule();
}

Redrawer *redrawerOf(QCustomPlot *plot)
{
    for (const QPointer<Redrawer> &r : redrawers())
        if (r && r->plot() == plot)
            return r;
    return nullptr;
}

bool setRange(QCPAxis *axis, double lower, double upper)
{
    if (axis->range().lower == lower && axis->range().upper == upper)
        return false;
    axis->setRange(lower, upper);
    return true;
}

QCPGraph *makeTrace(QCustomPlot *plot, int colour)
{
    QCPGraph *g = new livechart::StripTrace(plot->xAxis, plot->yAxis);
    g->setProperty(kLiveTag, true);
    g->setLayer(redrawerOf(plot)->liveLayer());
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

Crosshair::Crosshair(QCustomPlot *plot) : QCPAbstractItem(plot), position(createPosition(QStringLiteral("position")))
{
}

namespace {

// Where a cursor's lines go in its axis rectangle `clip`. The axes map
// their range onto columns left … right + 1 and rows top − 1 … bottom, but
// a live layer is drawn clipped to columns left … right and rows
// top − 1 … bottom − 1, and the left and bottom axis lines lie on column
// left and row bottom. So a point on a limit (X = 0 or INT = 0 of a dark
// target, or a full-scale value) is moved onto the nearest column or row
// where it can be seen, beside the axis line; only a point beyond the
// range leaves its line out (-1).
struct CursorLines {
    QRect area; // what the lines span
    int x, y;
};

CursorLines cursorLines(const QRect &clip, QPointF pixel)
{
    const QRect area(clip.left() + 1, clip.top() - 1, clip.width() - 1, clip.height());
    const int x = qRound(pixel.x()), y = qRound(pixel.y());
    const bool xIn = x >= clip.left() && x <= clip.right() + 1 && !area.isEmpty();
    const bool yIn = y >= clip.top() - 1 && y <= clip.bottom() && !area.isEmpty();
    return {area, xIn ? std::clamp(x, area.left(), area.right()) : -1,
            yIn ? std::clamp(y, area.top(), area.bottom()) : -1};
}

} // namespace

void Crosshair::draw(QCPPainter *painter)
{
    const CursorLines at = cursorLines(clipRect(), position->pixelPosition());
    if (at.y >= 0)
        painter->fillRect(QRect(at.area.left(), at.y, at.area.width(), 1), colour_);
    if (at.x >= 0)
        painter->fillRect(QRect(at.x, at.area.top(), 1, at.area.height()), colour_);
}

void Crosshair::markMove(QWidget *plot, bool forget)
{
    const CursorLines at = cursorLines(clipRect(), position->pixelPosition());
    const QRect clip = at.area;
    // A line left out is marked where it would be; nothing is drawn there.
    const QPointF c = position->pixelPosition();
    const QPoint now(at.x >= 0 ? at.x : qRound(c.x()), at.y >= 0 ? at.y : qRound(c.y()));
    const bool newClip = clip != shownClip_;
    if (!forget) {
        // A pixel either side, for a cursor rounded differently when drawn.
        if (newClip || now.y() != shown_.y()) {
            plot->update(QRect(shownClip_.left(), shown_.y() - 1, shownClip_.width(), 3));
            plot->update(QRect(clip.left(), now.y() - 1, clip.width(), 3));
        }
        if (newClip || now.x() != shown_.x()) {
            plot->update(QRect(shown_.x() - 1, shownClip_.top(), 3, shownClip_.height()));
            plot->update(QRect(now.x() - 1, clip.top(), 3, clip.height()));
        }
    }
    shown_ = now;
    shownClip_ = clip;
}

bool isLive(const QObject *object) { return object->property(kLiveTag).toBool(); }

void prepare(QCustomPlot *plot)
{
    if (redrawerOf(plot))
        return;
    plot->setNotAntialiasedElements(QCP::aeAll);
    // The library's "fast" polylines are drawn segment by segment; one
    // polyline per trace is cheaper for thin pens.
    plot->setPlottingHint(QCP::phFastPolylines, false);
    plot->setPlottingHint(QCP::phCacheLabels, true);
    // A redraw paints with the window's next repaint, together with the
    // numeric displays, instead of repainting and flushing on its own.
    plot->setPlottingHint(QCP::phImmediateRefresh, false);
    // Nothing is drawn on the overlay; as a buffer of its own it would cost
    // a full-size blend on every repaint.
    if (QCPLayer *overlay = plot->layer(QStringLiteral("overlay")))
        overlay->setMode(QCPLayer::lmLogical);
    // The bottom buffer is filled with the backdrop instead.
    plot->setBackground(QBrush(Qt::NoBrush));
    // The graph paints every pixel of itself; whatever lies beneath it
    // need not be painted first.
    plot->setAttribute(Qt::WA_OpaquePaintEvent);
    // Dotted grid lines are drawn dash by dash.
    for (QCPAxis *axis : {plot->xAxis, plot->yAxis})
        axis->grid()->setPen(QPen(QColor(0xDC, 0xDC, 0xDC), 0, Qt::SolidLine));
    installAxes(plot);
    auto *r = new Redrawer(plot);
    installBuffers(plot, Qt::white);
    auto &all = redrawers();
    const auto free = std::find_if(all.begin(), all.end(), [](const QPointer<Redrawer> &slot) { return !slot; });
    if (free != all.end())
        *free = r;
    else
        all.emplace_back(r);
}

void plotStrip(QCustomPlot *plot, Traces &traces, const int (&colours)[3], const double *history)
{
    for (int j = 0; j < 3; ++j) {
        if (!traces[j]) {
            prepare(plot);
            traces[j] = makeTrace(plot, colours[j]);
        }
    }
    const bool moved = setRange(plot->xAxis, 0, kPointsPerScreen - 1);
    for (int j = 0; j < 3; ++j) {
        QCPGraphDataContainer *data = traces[j]->data().data();
        const double *h = history + j;
        int k = 0;
        for (auto it = data->begin(); it != data->end() && k < kHistorySamples; ++it, ++k, h += 3)
            it->value = *h;
    }
    queueReplot(plot, moved ? Redraw::All : Redraw::Live);
}

void moveCursor(QCustomPlot *plot, Cursor &cursor, double x, double y)
{
    if (!cursor) {
        prepare(plot);
        auto *c = new Crosshair(plot);
        c->setProperty(kLiveTag, true);
        c->setLayer(redrawerOf(plot)->liveLayer());
        c->setColor(QColor(0x20, 0x20, 0x20));
        c->setSelectable(false);
        cursor = c;
    }
    cursor->position->setCoords(x, y);
}

bool setWindow(QCustomPlot *plot, const ZoomWindow &w)
{
    const bool x = setRange(plot->xAxis, w.xmin, w.xmax);
    const bool y = setRange(plot->yAxis, w.ymin, w.ymax);
    return x || y;
}

bool setValueRange(QCustomPlot *plot, double lower, double upper) { return setRange(plot->yAxis, lower, upper); }

void queueReplot(QCustomPlot *plot, Redraw what)
{
    if (Redrawer *r = redrawerOf(plot))
        r->request(what == Redraw::All);
    else if (plot->isVisible())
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
    // The height carries no meaning; a scale there would only crowd the strip.
    ui.GraphINT->yAxis->setTickLabels(false);
    ui.GraphINT->yAxis->setTicks(false);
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
    livechart::queueReplot(graph, livechart::Redraw::All);
}

void ClearColourGraphs()
{
    Ui::DataPanel &d = dataUi();
    Ui::SidesViewPanel &s = sidesViewUi();
    for (QCustomPlot *p : {d.GraphData1, d.GraphData2, d.GraphINT, s.GraphSideXY, s.GraphSideXI, s.GraphSideYI})
        DeleteGraphPlots(p);
}

// ---------------------------------------------------------------- per frame

static std::function<uint16_t()> &bandRow()
{
    static std::function<uint16_t()> row;
    return row;
}

void SetBandRowSource(std::function<uint16_t()> row) { bandRow() = std::move(row); }

void InitGraphBuffers()
{
    // The calculation mode cannot change during a transfer (its ring is
    // dimmed), and the table cannot either (an edit stops the transfer), so
    // the variables hold what the panels show.
    const int row = bandRow() ? std::min<int>(bandRow()(), anzVec - 1) : 0;
    const bool pair = calcmode < 2;
    const uint16_t v = ctt[row][pair ? 3 : 2];
    const uint16_t t = ctt[row][pair ? 4 : 3];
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
        livechart::queueReplot(ui.GraphData1, livechart::Redraw::Live);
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
    const bool moved = livechart::setWindow(ui.GraphData2, zoomWindow(ctt, rows, calcmode, dataX, dataY));
    livechart::moveCursor(ui.GraphData2, l.zoom, dataX, dataY);
    livechart::moveCursor(ui.GraphINT, l.intensity, dataINT, kIntCursorHeight);
    livechart::queueReplot(ui.GraphData2, moved ? livechart::Redraw::All : livechart::Redraw::Live);
    livechart::queueReplot(ui.GraphINT, livechart::Redraw::Live);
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
