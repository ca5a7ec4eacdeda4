// The figures drawn on the colour graphs: a light row colour still shows
// on the white ground.
#include "display_fixture.h"

#include "display/figures.h"

#include "ui_data_panel.h"

#include <qcustomplot.h>

#include <cmath>
#include <utility>

namespace
{

TEST(CircleOutline, OnlyColoursTooLightForTheWhiteGroundAreFramed)
{
    const struct {
        uint32_t rgb;
        bool framed;
    } cases[] = {
        {0xFFFFFF, true},                      // white
        {0xFFFF00, true},                      // yellow
        {0x00FFFF, true},                      // cyan
        {0xE0E0E0, true},                      // light grey
        {0x00FF00, true},                      // bright green: luminance 0.72
        {0xFFFFFFFF, true},                    // bits above the colour are not part of it
        {0xC0C0C0, false},                     // silver: dark enough to see
        {0x808080, false},  {0xFF8000, false}, // orange
        {0xFF0000, false},  {0x0000FF, false}, {0xFF00FF, false}, {0x000000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.rgb);
        const CircleOutline o = circleOutline(c.rgb);
        EXPECT_EQ(o.drawn, c.framed);
        if (o.drawn) {
            EXPECT_EQ(o.rgb, kCircleOutlineRgb);
        }
    }
}

class FigureDrawing : public DisplayTest
{
};

// Looked at all along the circle, a white circle is framed dark at every
// point; a red one is drawn in red alone.
TEST_F(FigureDrawing, AWhiteCircleIsOutlinedDarkOnTheGraph)
{
    QCustomPlot *plot = dataUi().GraphData1;
    plot->show();
    plot->resize(320, 320);
    plot->xAxis->setRange(0, 4096);
    plot->yAxis->setRange(0, 4096);
    DeleteFigures(ColourGraph::Plane);
    PlotFigureCircle(ColourGraph::Plane, {700, 700, 2300, 2300}, 0xFFFFFF);
    PlotFigureCircle(ColourGraph::Plane, {2600, 2600, 3800, 3800}, 0xFF0000);
    plot->replot();
    const QImage image = plot->grab().toImage();

    const auto near = [](QRgb p, uint32_t rgb) {
        return std::abs(qRed(p) - int(rgb >> 16 & 0xFF)) + std::abs(qGreen(p) - int(rgb >> 8 & 0xFF)) +
                   std::abs(qBlue(p) - int(rgb & 0xFF)) <
               40;
    };
    // How many pixels of `rgb` the 5 x 5 pixels about each of 24 points
    // of the circle hold: the fewest and the most at any point.
    const auto around = [&](const FigureBox &b, uint32_t rgb) {
        const double cx = plot->xAxis->coordToPixel((b.x0 + b.x1) / 2);
        const double cy = plot->yAxis->coordToPixel((b.y0 + b.y1) / 2);
        const double rx = std::abs(plot->xAxis->coordToPixel(b.x1) - cx);
        const double ry = std::abs(plot->yAxis->coordToPixel(b.y1) - cy);
        int fewest = 1000, most = 0;
        for (int k = 0; k < 24; ++k) {
            const double a = k * M_PI / 12;
            const QPoint at(qRound(cx + rx * std::cos(a)), qRound(cy + ry * std::sin(a)));
            int n = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const QPoint p = at + QPoint(dx, dy);
                    n += image.rect().contains(p) && near(image.pixel(p), rgb);
                }
            fewest = std::min(fewest, n);
            most = std::max(most, n);
        }
        return std::pair(fewest, most);
    };
    const FigureBox white{700, 700, 2300, 2300}, red{2600, 2600, 3800, 3800};
    EXPECT_GE(around(white, kCircleOutlineRgb).first, 4) << "framed dark all round";
    EXPECT_GE(around(red, 0xFF0000).first, 2);
    EXPECT_EQ(around(red, kCircleOutlineRgb).second, 0) << "a red circle needs no frame";
    DeleteFigures(ColourGraph::Plane);
}

} // namespace
