// The live graphs draw grid lines and tick labels their own way; the
// picture must be the library's, pixel for pixel.
#include "display/livecharts.h"

#include <gtest/gtest.h>

#include <QImage>

namespace
{

QCustomPlot *makePlot(QCPRange x, QCPRange y)
{
    auto *plot = new QCustomPlot;
    plot->resize(420, 300);
    plot->setNotAntialiasedElements(QCP::aeAll);
    for (QCPAxis *axis : {plot->xAxis, plot->yAxis})
        axis->grid()->setPen(QPen(QColor(0xDC, 0xDC, 0xDC), 0, Qt::SolidLine));
    plot->xAxis->setRange(x);
    plot->yAxis->setRange(y);
    return plot;
}

TEST(LiveAxes, DrawTheLibrarysPicture)
{
    // Plain ranges, zero inside (the zero line), a narrow zoom with
    // fractional ticks, negative counts, and counts too large for plain
    // digits in the library's format.
    const struct {
        QCPRange x, y;
    } cases[] = {
        {{0, 4096}, {0, 4096}},    {{-300, 3000}, {-25, 10025}}, {{1000.2, 1003.7}, {-2.5, 2.5}},
        {{-5000, -100}, {0, 100}}, {{0, 4e7}, {-3e8, 1e9}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x.lower << ".." << c.x.upper << " by " << c.y.lower << ".." << c.y.upper);
        std::unique_ptr<QCustomPlot> library(makePlot(c.x, c.y));
        std::unique_ptr<QCustomPlot> ours(makePlot(c.x, c.y));
        livechart::installAxes(ours.get());
        const QImage expected = library->toPixmap().toImage();
        const QImage drawn = ours->toPixmap().toImage();
        ASSERT_EQ(drawn.size(), expected.size());
        EXPECT_EQ(drawn, expected);
        EXPECT_EQ(ours->xAxis->tickVectorLabels(), library->xAxis->tickVectorLabels());
        EXPECT_EQ(ours->yAxis->tickVectorLabels(), library->yAxis->tickVectorLabels());
    }
}

} // namespace
