#include "display/figures.h"

#include "display/history.h"
#include "display/livecharts.h"
#include "ui/panels.h"

#include "ui_data_panel.h"
#include "ui_sidesview_panel.h"

#include <QPen>
#include <algorithm>
#include <cmath>

namespace
{

QCustomPlot *plotOf(ColourGraph graph)
{
    switch (graph) {
    case ColourGraph::Plane: return dataUi().GraphData1;
    case ColourGraph::ZoomedPlane: return dataUi().GraphData2;
    case ColourGraph::Intensity: return dataUi().GraphINT;
    case ColourGraph::SideXY: return sidesViewUi().GraphSideXY;
    case ColourGraph::SideXI: return sidesViewUi().GraphSideXI;
    case ColourGraph::SideYI: return sidesViewUi().GraphSideYI;
    }
    return nullptr;
}

QColor colourOf(uint32_t rgb)
{
    return QColor(QRgb(rgb & 0xFFFFFF));
}

// All tolerance circles of a graph in one item. The zoomed graphs are
// redrawn whole whenever their window follows the live point, up to every
// frame; one item that converts its boxes straight to pixels and leaves out
// the circles that cannot show costs a fraction of a library item per
// circle, each with four positions and its own clipping.
class CircleSet : public QCPAbstractItem
{
  public:
    explicit CircleSet(QCustomPlot *plot) : QCPAbstractItem(plot) { setSelectable(false); }

    std::vector<ShownFigure> circles;

    double selectTest(const QPointF &, bool, QVariant *) const override { return -1; }

  protected:
    void draw(QCPPainter *painter) override
    {
        const QCPAxis *xAxis = clipAxisRect()->axis(QCPAxis::atBottom);
        const QCPAxis *yAxis = clipAxisRect()->axis(QCPAxis::atLeft);
        const QRectF clip = clipRect();
        painter->setBrush(Qt::NoBrush);
        uint64_t pen = ~uint64_t{0};
        const auto usePen = [&](uint32_t rgb, int width) {
            const uint64_t key = uint64_t(width) << 32 | rgb;
            if (key != pen) {
                pen = key;
                painter->setPen(QPen(colourOf(rgb), width));
            }
        };
        for (const ShownFigure &c : circles) {
            const QRectF r = QRectF(QPointF(xAxis->coordToPixel(c.box.x0), yAxis->coordToPixel(c.box.y1)),
                                    QPointF(xAxis->coordToPixel(c.box.x1), yAxis->coordToPixel(c.box.y0)))
                                 .normalized();
            if (!r.intersects(clip) || enclosesRect(r, clip))
                continue;
            // A light circle keeps its colour as a thin line inside a dark
            // band that shows it on the white.
            if (const CircleOutline o = circleOutline(c.rgb); o.drawn) {
                usePen(o.rgb, kOutlineWidth);
                painter->drawEllipse(r);
            }
            usePen(c.rgb, 0);
            painter->drawEllipse(r);
        }
    }

  private:
    // Wide enough for a whole dark pixel on either side of the line.
    static constexpr int kOutlineWidth = 4;

    // A circle around the whole visible area leaves no line on it; drawn,
    // a wide tolerance on a small window would be a huge ellipse to clip.
    static bool enclosesRect(const QRectF &ellipse, const QRectF &rect)
    {
        const double rx = ellipse.width() / 2, ry = ellipse.height() / 2;
        if (rx <= 0 || ry <= 0)
            return false;
        const QPointF c = ellipse.center();
        for (const QPointF &p : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()}) {
            const double dx = (p.x() - c.x()) / rx, dy = (p.y() - c.y()) / ry;
            if (dx * dx + dy * dy >= 1.0)
                return false;
        }
        return true;
    }
};

CircleSet *circleSetOf(QCustomPlot *plot, bool create)
{
    for (int i = 0; i < plot->itemCount(); ++i)
        if (auto *set = dynamic_cast<CircleSet *>(plot->item(i)))
            return set;
    return create ? new CircleSet(plot) : nullptr;
}

void changed(QCustomPlot *plot)
{
    livechart::queueReplot(plot, livechart::Redraw::All);
}

} // namespace

CircleOutline circleOutline(uint32_t rgb)
{
    // The relative luminance of the colour (sRGB): at 0.6 and above its
    // contrast with white is at most about 1.6, too little for a one-pixel line.
    const auto linear = [](uint32_t component) {
        const double c = component / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance =
        0.2126 * linear(rgb >> 16 & 0xFF) + 0.7152 * linear(rgb >> 8 & 0xFF) + 0.0722 * linear(rgb & 0xFF);
    if (luminance >= 0.6)
        return {true, kCircleOutlineRgb};
    return {false, 0};
}

void DeleteFigures(ColourGraph graph)
{
    DeleteGraphPlots(plotOf(graph));
}

void PlotFigureLine(ColourGraph graph, const uint16_t *xs, const uint16_t *ys, int n, uint32_t rgb)
{
    QCustomPlot *plot = plotOf(graph);
    livechart::prepare(plot);
    // A curve, not a graph over x: the points keep their order.
    auto *curve = new QCPCurve(plot->xAxis, plot->yAxis);
    QVector<QCPCurveData> data(n);
    for (int i = 0; i < n; ++i)
        data[i] = QCPCurveData(i, xs[i], ys[i]);
    curve->data()->set(data, true);
    curve->setPen(QPen(colourOf(rgb), 0));
    curve->setSelectable(QCP::stNone);
    changed(plot);
}

void PlotFigureCircle(ColourGraph graph, const FigureBox &box, uint32_t rgb)
{
    QCustomPlot *plot = plotOf(graph);
    livechart::prepare(plot);
    circleSetOf(plot, true)->circles.push_back({box, rgb & 0xFFFFFF});
    changed(plot);
}

void PlotFigureRectangle(ColourGraph graph, const FigureBox &box, uint32_t rgb)
{
    QCustomPlot *plot = plotOf(graph);
    livechart::prepare(plot);
    auto *rect = new QCPItemRect(plot);
    rect->topLeft->setCoords(box.x0, box.y1);
    rect->bottomRight->setCoords(box.x1, box.y0);
    rect->setPen(QPen(colourOf(rgb), 0));
    rect->setBrush(colourOf(rgb));
    rect->setSelectable(false);
    changed(plot);
}

std::vector<ShownFigure> FigureCircles(ColourGraph graph)
{
    const CircleSet *set = circleSetOf(plotOf(graph), false);
    return set ? set->circles : std::vector<ShownFigure>{};
}

std::vector<ShownFigure> FigureRectangles(ColourGraph graph)
{
    std::vector<ShownFigure> shown;
    QCustomPlot *plot = plotOf(graph);
    for (int i = 0; i < plot->itemCount(); ++i)
        if (auto *r = qobject_cast<QCPItemRect *>(plot->item(i)))
            shown.push_back({{r->topLeft->coords().x(), r->bottomRight->coords().y(), r->bottomRight->coords().x(),
                              r->topLeft->coords().y()},
                             static_cast<uint32_t>(r->brush().color().rgb() & 0xFFFFFF)});
    return shown;
}

std::vector<ShownLine> FigureLines(ColourGraph graph)
{
    std::vector<ShownLine> shown;
    QCustomPlot *plot = plotOf(graph);
    for (int i = 0; i < plot->plottableCount(); ++i)
        if (auto *c = qobject_cast<QCPCurve *>(plot->plottable(i)))
            shown.push_back({c->data()->size(), static_cast<uint32_t>(c->pen().color().rgb() & 0xFFFFFF)});
    return shown;
}
