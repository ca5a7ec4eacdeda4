// The machinery behind the live graphs: one redraw per graph and display
// pass, the cursors, and the history traces kept in place.
#include "display/livecharts.h"

#include "ui/panels.h"
#include "ui/widgets.h"

#include <QEvent>
#include <QPen>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{

const char *const kLiveTag = "vantorLive";
const char *const kLiveLayer = "live";

// Per graph: the redraw waiting for the display pass. The traces and
// cursors sit alone on a layer on top that is drawn straight onto the
// window, so a frame that moves only them repaints their axis rectangle
// over the kept picture of the axes, grid and tolerance figures; a change
// of range redraws everything. Either way a graph is redrawn at most once
// per frame, and not at all while it is not on screen.
class Redrawer : public QObject
{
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

// Which graph of this set of panels has which redrawer. Nine graphs in
// all; a short list beats a hash on every frame.
struct Redrawers {
    std::vector<QPointer<Redrawer>> list;
};

std::vector<QPointer<Redrawer>> &redrawers()
{
    return Panels().state<Redrawers>().list;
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

namespace livechart
{

Crosshair::Crosshair(QCustomPlot *plot) : QCPAbstractItem(plot), position(createPosition(QStringLiteral("position"))) {}

namespace
{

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

bool isLive(const QObject *object)
{
    return object->property(kLiveTag).toBool();
}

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

bool setValueRange(QCustomPlot *plot, double lower, double upper)
{
    return setRange(plot->yAxis, lower, upper);
}

void queueReplot(QCustomPlot *plot, Redraw what)
{
    if (Redrawer *r = redrawerOf(plot))
        r->request(what == Redraw::All);
    else if (plot->isVisible())
        plot->replot(QCustomPlot::rpQueuedReplot);
}

} // namespace livechart

QString GraphValueText(const QObject *graph)
{
    // The graph library reads its plottables only through non-const calls.
    auto *plot = qobject_cast<QCustomPlot *>(const_cast<QObject *>(graph));
    if (!plot)
        return {};
    QStringList newest;
    int figures = 0;
    for (int i = 0; i < plot->plottableCount(); ++i) {
        QCPAbstractPlottable *p = plot->plottable(i);
        if (!p->visible())
            continue;
        if (auto *g = qobject_cast<QCPGraph *>(p)) {
            if (!g->data()->isEmpty())
                newest << QString::number((g->data()->constEnd() - 1)->value, 'g', 6);
        } else {
            ++figures;
        }
    }
    QStringList parts;
    if (!newest.isEmpty())
        parts << QStringLiteral("newest %1").arg(newest.join(QStringLiteral(", ")));
    for (int i = 0; i < plot->itemCount(); ++i) {
        QCPAbstractItem *item = plot->item(i);
        if (!item->visible())
            continue;
        if (auto *c = qobject_cast<livechart::Crosshair *>(item)) {
            const QPointF at = c->position->coords();
            parts << QStringLiteral("cursor at %1, %2").arg(at.x(), 0, 'g', 6).arg(at.y(), 0, 'g', 6);
        } else {
            ++figures;
        }
    }
    if (figures > 0)
        parts << QStringLiteral("%1 figures").arg(figures);
    return parts.isEmpty() ? QStringLiteral("empty") : parts.join(QStringLiteral("; "));
}
