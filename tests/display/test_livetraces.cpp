// History traces draw their own polyline; the picture must be the
// library's, pixel for pixel, including where they fall back to it.
#include "display/livecharts.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <limits>
#include <memory>

namespace
{

QImage drawn(bool ours, const QVector<QCPGraphData> &points, QCPRange values)
{
    QCustomPlot plot;
    plot.resize(500, 260);
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.setPlottingHint(QCP::phFastPolylines, false);
    plot.xAxis->setRange(0, 100);
    plot.yAxis->setRange(values);
    QCPGraph *trace = ours ? new livechart::StripTrace(plot.xAxis, plot.yAxis) : plot.addGraph();
    trace->setPen(QPen(QColor(0x00, 0xA0, 0x00), 0));
    trace->data()->set(points, true);
    return plot.toPixmap().toImage();
}

TEST(StripTrace, DrawsTheLibrarysPicture)
{
    QVector<QCPGraphData> noisy, steep, gap;
    for (int k = 1; k <= 100; ++k) {
        noisy.append({double(k), 1000 + 37.0 * std::sin(k * 1.7)});
        steep.append({double(k), k % 2 ? 4095.0 : -200.0}); // beyond the range on both sides
        gap.append({double(k), k == 50 ? std::numeric_limits<double>::quiet_NaN() : 500.0 + k});
    }
    const struct {
        const char *name;
        const QVector<QCPGraphData> &points;
        QCPRange values;
    } cases[] = {{"noisy", noisy, {950, 1050}}, {"steep", steep, {0, 4096}}, {"gap", gap, {0, 700}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage library = drawn(false, c.points, c.values);
        EXPECT_EQ(drawn(true, c.points, c.values), library);
    }
}

} // namespace
