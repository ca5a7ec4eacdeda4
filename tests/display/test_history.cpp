// Signal histories, the strip charts, the zoomed colour plane, the
// three-sides view, and what the live display leaves on shared graphs.
#include "core/sensor.h"
#include "display_fixture.h"
#include "params/binding.h"

#include "display/livecharts.h"
#include "display/sidesview.h"

#include "ui_data_panel.h"
#include "ui_sidesview_panel.h"

#include <QScreen>
#include <vector>

namespace
{

// ---------------------------------------------------------------- pure

void expectWindow(const ZoomWindow &w, int xmin, int xmax, int ymin, int ymax)
{
    EXPECT_EQ(w.xmin, xmin);
    EXPECT_EQ(w.xmax, xmax);
    EXPECT_EQ(w.ymin, ymin);
    EXPECT_EQ(w.ymax, ymax);
}

TEST(SidesWindows, WorkedExample)
{
    uint16_t rows[31][5] = {{2000, 1500, 1800, 100, 0}};
    const SidesWindows w = sidesWindows(rows, 31, 2100, 1450, 2500);
    expectWindow(w.xy, 1875, 2125, 1375, 1625);
    expectWindow(w.xi, 1575, 2425, 1675, 2525);
    expectWindow(w.yi, 1075, 1925, 1675, 2525);
}

TEST(SidesWindows, WithoutTaughtRowsEverySideSpansTheWholeSpace)
{
    uint16_t rows[31][5];
    for (auto &row : rows)
        std::fill(std::begin(row), std::end(row), 1);
    const SidesWindows w = sidesWindows(rows, 31, 4095, 0, 2000);
    for (const ZoomWindow &side : {w.xy, w.xi, w.yi})
        expectWindow(side, -25, 10025, -25, 10025);
}

TEST(SignalRange, ExtremesWithAirNeverBelowZero)
{
    double history[300] = {};
    EXPECT_EQ(signalRange(history).lo, 0);
    EXPECT_EQ(signalRange(history).hi, 15);
    std::fill(std::begin(history), std::end(history), 1000.0);
    EXPECT_EQ(signalRange(history).lo, 985);
    EXPECT_EQ(signalRange(history).hi, 1015);
    history[7] = 4095;
    history[200] = 10;
    EXPECT_EQ(signalRange(history).lo, 0);
    EXPECT_EQ(signalRange(history).hi, 4110);
}

// ---------------------------------------------------------------- on the panels

class Charts : public DisplayTest
{
  protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        InitDataPanelCharts();
        Ui::DataPanel &ui = dataUi();
        for (QCustomPlot *p : {ui.GraphRGB, ui.GraphData1, ui.StripINT, ui.GraphData2, ui.GraphINT})
            p->setVisible(true);
        HidePanel(p3sidesview);
        settle();
    }

    static std::vector<QCPGraph *> liveTraces(QCustomPlot *plot)
    {
        std::vector<QCPGraph *> traces;
        for (int i = 0; i < plot->graphCount(); ++i)
            if (livechart::isLive(plot->graph(i)))
                traces.push_back(plot->graph(i));
        return traces;
    }

    static livechart::Crosshair *liveCursor(QCustomPlot *plot)
    {
        for (int i = 0; i < plot->itemCount(); ++i)
            if (auto *t = qobject_cast<livechart::Crosshair *>(plot->item(i)); t && livechart::isLive(t))
                return t;
        return nullptr;
    }

    static void expectCursor(QCustomPlot *plot, double x, double y)
    {
        livechart::Crosshair *c = liveCursor(plot);
        ASSERT_NE(c, nullptr) << plot->objectName().toStdString();
        EXPECT_EQ(c->position->coords(), QPointF(x, y)) << plot->objectName().toStdString();
    }

    // Each trace holds its part of the interleaved history, newest at the
    // right edge of a 101-point screen.
    static void expectStrip(QCustomPlot *plot, const double *history)
    {
        const auto traces = liveTraces(plot);
        ASSERT_EQ(traces.size(), 3u);
        EXPECT_EQ(plot->xAxis->range(), QCPRange(0, 100));
        for (int j = 0; j < 3; ++j) {
            const auto data = traces[j]->data();
            ASSERT_EQ(data->size(), 100);
            for (int k = 0; k < 100; ++k) {
                ASSERT_EQ(data->at(k)->key, k + 1);
                ASSERT_EQ(data->at(k)->value, history[3 * k + j]) << "trace " << j << " sample " << k;
            }
        }
    }

    static void frame(uint16_t r, uint16_t g, uint16_t b, uint16_t x, uint16_t y, uint16_t i)
    {
        Sensor &cs = CurrentSensor();
        cs.dataR = r;
        cs.dataG = g;
        cs.dataB = b;
        cs.dataX = x;
        cs.dataY = y;
        cs.dataINT = i;
        SetPanelData();
        ShowGraph();
    }
};

// The band follows the No.: row of the table as GO reads the panels into
// the variables; neither can change while the transfer runs.
TEST_F(Charts, BandLimitsComeFromTheTableRowOfTheNoField)
{
    Sensor &cs = CurrentSensor();
    const struct {
        int calcmode;
        uint16_t col3, col4, col5;
        double upper, lower;
    } cases[] = {
        {0, 7, 4000, 200, 4095, 3800}, // INT and ITO in columns 4 and 5
        {1, 7, 100, 300, 400, 0},
        {2, 2000, 150, 9, 2150, 1850}, // INT and TOL in columns 3 and 4
        {3, 100, 300, 9, 400, 0},
    };
    ttUi().EditNo->setValue(12);
    for (const auto &c : cases) {
        setRingValue(paraUi().Calcmode, c.calcmode);
        SetTableCellVal(ttUi().GridCtt, 3, 13, c.col3);
        SetTableCellVal(ttUi().GridCtt, 4, 13, c.col4);
        SetTableCellVal(ttUi().GridCtt, 5, 13, c.col5);
        GetPanelValues();
        cs.dataINT = 777;
        InitGraphBuffers();
        EXPECT_EQ(cs.calcmode, c.calcmode);
        EXPECT_EQ(cs.intbuf[297], 777);
        EXPECT_EQ(cs.intbuf[298], c.upper) << "calcmode " << c.calcmode;
        EXPECT_EQ(cs.intbuf[299], c.lower) << "calcmode " << c.calcmode;
    }
    // Older samples keep the limits of their own time.
    EXPECT_EQ(cs.intbuf[3 * 96 + 1], 4095);
    EXPECT_EQ(cs.intbuf[3 * 96 + 2], 3800);
    EXPECT_EQ(cs.intbuf[3 * 98 + 1], 2150);
    EXPECT_EQ(cs.intbuf[3 * 98 + 2], 1850);
}

TEST_F(Charts, StripChartsShowTheWholeHistoryFromTheFirstFrame)
{
    Sensor &cs = CurrentSensor();
    SetTableCellVal(ttUi().GridCtt, 4, 1, 1000);
    SetTableCellVal(ttUi().GridCtt, 5, 1, 50);
    GetPanelValues();
    Panels().source = 0;
    frame(100, 200, 300, 0, 0, 900);
    expectStrip(dataUi().GraphRGB, cs.rawbuf);
    EXPECT_EQ(liveTraces(dataUi().GraphRGB)[0]->data()->at(0)->value, 0); // not yet measured
    EXPECT_EQ(liveTraces(dataUi().GraphRGB)[2]->data()->at(99)->value, 300);

    for (int n = 0; n < 150; ++n)
        frame(static_cast<uint16_t>(n), 1, 2, 0, 0, static_cast<uint16_t>(n));
    expectStrip(dataUi().GraphRGB, cs.rawbuf);

    // The intensity chart was not plotted while SOURCE was 0, yet the
    // history ran on: the first frame after switching shows all of it.
    Panels().source = 2;
    frame(5, 5, 5, 0, 0, 4000);
    expectStrip(dataUi().StripINT, cs.intbuf);
    EXPECT_EQ(liveTraces(dataUi().StripINT)[0]->data()->at(99)->value, 4000);
    EXPECT_EQ(liveTraces(dataUi().StripINT)[1]->data()->at(99)->value, 1050);
    EXPECT_EQ(liveTraces(dataUi().StripINT)[2]->data()->at(99)->value, 950);
}

TEST_F(Charts, ColourPlaneCursorMovesButItsAxesStay)
{
    QCustomPlot *plane = dataUi().GraphData1;
    plane->xAxis->setRange(0, 10000);
    plane->yAxis->setRange(0, 4000);
    Panels().source = 1;
    frame(0, 0, 0, 9000, 3900, 0);
    expectCursor(plane, 9000, 3900);
    frame(0, 0, 0, 12000, 50, 0);
    expectCursor(plane, 12000, 50);
    EXPECT_EQ(plane->xAxis->range(), QCPRange(0, 10000));
    EXPECT_EQ(plane->yAxis->range(), QCPRange(0, 4000));
}

TEST_F(Charts, ZoomedPlaneFramesTheTaughtRowsAndTheLivePoint)
{
    Sensor &cs = CurrentSensor();
    const uint16_t rows[2][5] = {{1000, 1200, 50, 0, 0}, {1400, 1000, 100, 0, 0}};
    std::copy(&rows[0][0], &rows[0][0] + 10, &cs.ctt[0][0]);
    Panels().source = 3;
    frame(0, 0, 0, 1800, 1100, 2222);
    QCustomPlot *zoomed = dataUi().GraphData2;
    // The live point lies outside the taught rows: the window (925..1825,
    // 625..1525) follows it with room for the sensor's noise.
    EXPECT_EQ(zoomed->xAxis->range(), QCPRange(925 - kFollowSlack, 1825 + kFollowSlack));
    EXPECT_EQ(zoomed->yAxis->range(), QCPRange(625 - kFollowSlack, 1525 + kFollowSlack));
    expectCursor(zoomed, 1800, 1100);
    expectCursor(dataUi().GraphINT, 2222, 50);
    EXPECT_EQ(dataUi().GraphINT->yAxis->range(), QCPRange(0, 100));
}

TEST_F(Charts, ThreeSidesViewFollowsEveryFrameOnlyInTheTripleModes)
{
    Sensor &cs = CurrentSensor();
    Ui::SidesViewPanel &s = sidesViewUi();
    s.GraphSideXY->xAxis->setRange(1, 2);
    cs.ctt[0][0] = 2000;
    cs.ctt[0][1] = 1500;
    cs.ctt[0][2] = 1800;
    cs.ctt[0][3] = 100;

    setCalcmode(0);
    Panels().source = 3;
    frame(1000, 1000, 1000, 2100, 1450, 2500);
    EXPECT_EQ(s.GraphSideXY->xAxis->range(), QCPRange(1, 2));

    for (int n = 0; n < 100; ++n)
        frame(1000, 1000, 1000, 2100, 1450, 2500);
    setCalcmode(2);
    for (uint16_t view : {0, 1, 2}) {
        Panels().source = view;
        frame(1000, 1000, 1000, 2100, 1450, 2500);
        EXPECT_EQ(s.GraphSideXY->xAxis->range(), QCPRange(1875, 2125)) << "SOURCE " << view;
        EXPECT_EQ(s.GraphSideXY->yAxis->range(), QCPRange(1375, 1625));
        // The third coordinate lies outside the taught sphere: the two
        // windows that show it follow it with room for the noise.
        constexpr int k = kFollowSlack;
        EXPECT_EQ(s.GraphSideXI->xAxis->range(), QCPRange(1575 - k, 2425 + k));
        EXPECT_EQ(s.GraphSideYI->xAxis->range(), QCPRange(1075 - k, 1925 + k));
        EXPECT_EQ(s.GraphSideYI->yAxis->range(), QCPRange(1675 - k, 2525 + k));
        EXPECT_EQ(s.GraphSideRGB->yAxis->range(), QCPRange(985, 1015));
    }
    expectCursor(s.GraphSideXY, 2100, 1450);
    expectCursor(s.GraphSideXI, 2100, 2500);
    expectCursor(s.GraphSideYI, 1450, 2500);
    expectStrip(s.GraphSideRGB, cs.rawbuf);
}

// Drawn whenever the layer of the live traces is drawn, by a redraw of the
// whole graph or of that layer alone.
class DrawProbe : public QCPLayerable
{
  public:
    DrawProbe(QCustomPlot *plot, QCPLayer *layer) : QCPLayerable(plot) { setLayer(layer); }
    int draws = 0;

  protected:
    void applyDefaultAntialiasingHint(QCPPainter *) const override {}
    void draw(QCPPainter *) override { ++draws; }
};

TEST_F(Charts, OneRedrawPerPassAndNoneWhileHidden)
{
    QCustomPlot *rgb = dataUi().GraphRGB;
    Panels().source = 0;
    frame(0, 0, 0, 0, 0, 0);
    settle();
    DrawProbe probe(rgb, liveTraces(rgb)[0]->layer());
    for (int i = 0; i < 3; ++i)
        frame(static_cast<uint16_t>(i), 0, 0, 0, 0, 0);
    settle();
    EXPECT_EQ(probe.draws, 1);

    rgb->setVisible(false);
    settle();
    probe.draws = 0;
    for (int i = 0; i < 3; ++i) {
        frame(static_cast<uint16_t>(i), 7, 0, 0, 0, 0);
        settle();
    }
    EXPECT_EQ(probe.draws, 0);
    // Shown again, it catches up without waiting for a frame.
    rgb->setVisible(true);
    settle();
    EXPECT_GE(probe.draws, 1);
}

TEST_F(Charts, ARangeChangeRedrawsTheWholeGraphOtherwiseOnlyTheLiveLayer)
{
    Sensor &cs = CurrentSensor();
    QCustomPlot *zoomed = dataUi().GraphData2;
    cs.ctt[0][0] = 1000;
    cs.ctt[0][1] = 1000;
    cs.ctt[0][2] = 100;
    Panels().source = 3;
    frame(0, 0, 0, 1000, 1000, 0);
    DrawProbe probe(zoomed, liveCursor(zoomed)->layer()); // a new layerable: all redrawn once
    settle();
    probe.draws = 0;
    int full = 0;
    const auto counter = QObject::connect(zoomed, &QCustomPlot::afterReplot, [&] { ++full; });

    frame(0, 0, 0, 1010, 990, 0); // inside the taught bounds: same window
    settle();
    EXPECT_EQ(full, 0);
    EXPECT_EQ(probe.draws, 1);

    frame(0, 0, 0, 3000, 990, 0); // outside: the window follows
    settle();
    EXPECT_EQ(full, 1);
    EXPECT_GE(probe.draws, 2);
    QObject::disconnect(counter);
}

TEST_F(Charts, GraphsPaintTheirWholeArea)
{
    // They tell the window they paint every pixel themselves; a pixel left
    // out would show whatever was there before.
    Panels().source = 0;
    frame(1000, 2000, 3000, 0, 0, 0);
    settle();
    for (QCustomPlot *plot : {dataUi().GraphRGB, sidesViewUi().GraphSideXY}) {
        const QImage image = plot->grab().toImage();
        for (QPoint corner : {QPoint(1, 1), QPoint(image.width() - 2, image.height() - 2)})
            EXPECT_EQ(image.pixel(corner) & 0xFFFFFF, 0xFFFFFFu) << plot->objectName().toStdString();
    }
}

// What the window shows of a graph, as last painted: a repaint that
// missed a spot leaves the old picture there.
QImage onScreen(QWidget *w)
{
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return w->screen()->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height()).toImage();
}

bool dark(QRgb pixel)
{
    return qRed(pixel) < 0x80 && qGreen(pixel) < 0x80 && qBlue(pixel) < 0x80;
}

TEST_F(Charts, AMovedCursorLeavesNothingBehindOnScreen)
{
    // A cursor move repaints only part of the graph.
    QCustomPlot *plane = dataUi().GraphData1;
    Panels().source = 1;
    const struct {
        double x, y;
    } from{1234, 1321}, to{3321, 2934};
    plane->xAxis->setRange(0, 4096);
    plane->yAxis->setRange(0, 4096);
    plane->replot();
    frame(0, 0, 0, static_cast<uint16_t>(from.x), static_cast<uint16_t>(from.y), 0);
    settle();
    const auto px = [&](double x, double y) {
        return QPoint(qRound(plane->xAxis->coordToPixel(x)), qRound(plane->yAxis->coordToPixel(y)));
    };
    // On the vertical line, away from the horizontal one.
    const QPoint oldLine = px(from.x, 3500), newLine = px(to.x, 500);
    QImage shown = onScreen(plane);
    EXPECT_TRUE(dark(shown.pixel(oldLine)));
    EXPECT_FALSE(dark(shown.pixel(newLine)));

    frame(0, 0, 0, static_cast<uint16_t>(to.x), static_cast<uint16_t>(to.y), 0);
    settle();
    shown = onScreen(plane);
    EXPECT_FALSE(dark(shown.pixel(oldLine))) << "the old cursor is still on screen";
    EXPECT_TRUE(dark(shown.pixel(newLine)));
    EXPECT_FALSE(dark(shown.pixel(px(2000, from.y)))) << "the old horizontal line too";
    EXPECT_TRUE(dark(shown.pixel(px(2000, to.y))));
}

TEST_F(Charts, AResizedGraphsCursorLeavesNothingBehindOnScreen)
{
    // The library redraws a resized graph whole, its cursor at new pixels;
    // the next move must clear those.
    QCustomPlot *plane = dataUi().GraphData1;
    Panels().source = 1;
    plane->xAxis->setRange(0, 4096);
    plane->yAxis->setRange(0, 4096);
    frame(0, 0, 0, 1000, 1000, 0);
    settle();
    const QSize before = plane->size(), minimum = plane->minimumSize(), maximum = plane->maximumSize();
    plane->setFixedSize(before.width() * 2 / 3, before.height() * 2 / 3);
    settle();
    const auto px = [&](double x, double y) {
        return QPoint(qRound(plane->xAxis->coordToPixel(x)), qRound(plane->yAxis->coordToPixel(y)));
    };
    const QPoint oldLine = px(1000, 2000); // on the vertical line, clear of both horizontal ones
    ASSERT_TRUE(dark(onScreen(plane).pixel(oldLine)));

    frame(0, 0, 0, 3000, 3000, 0);
    settle();
    const QImage shown = onScreen(plane);
    // Where the new cursor lies in the grabbed picture, before the graph
    // takes its old size back.
    const QPoint newLine = px(3000, 1000);
    plane->setMinimumSize(minimum);
    plane->setMaximumSize(maximum);
    EXPECT_FALSE(dark(shown.pixel(oldLine))) << "the cursor from before the move is still on screen";
    ASSERT_TRUE(shown.valid(newLine));
    EXPECT_TRUE(dark(shown.pixel(newLine)));
}

TEST_F(Charts, AFallingTraceLeavesNothingBehindOnScreen)
{
    // A strip chart repaints only the rows its traces cover.
    QCustomPlot *strip = dataUi().GraphRGB;
    Panels().source = 0;
    const auto run = [](uint16_t red) {
        for (int i = 0; i < kHistorySamples; ++i) {
            frame(red, 0, 0, 0, 0, 0);
            InitGraphBuffers();
        }
        ShowGraph();
        settle();
    };
    // Within a pixel of where the value lies, for the rounding of the line.
    const auto redAt = [&](const QImage &shown, double value) {
        const int x = qRound(strip->xAxis->coordToPixel(50)), y = qRound(strip->yAxis->coordToPixel(value));
        for (int dy = -1; dy <= 1; ++dy) {
            const QRgb c = shown.pixel(x, y + dy);
            if (qRed(c) > 0xC0 && qGreen(c) < 0x40 && qBlue(c) < 0x40)
                return true;
        }
        return false;
    };
    run(3000);
    EXPECT_TRUE(redAt(onScreen(strip), 3000));
    run(500);
    const QImage shown = onScreen(strip);
    EXPECT_FALSE(redAt(shown, 3000)) << "the old trace is still on screen";
    EXPECT_TRUE(redAt(shown, 500));
}

TEST_F(Charts, DeletingAllPlotsLeavesTracesAndCursors)
{
    QCustomPlot *zoomed = dataUi().GraphData2;
    auto *circle = new QCPItemEllipse(zoomed);
    QCPGraph *border = zoomed->addGraph();
    QCustomPlot *side = sidesViewUi().GraphSideXY;
    new QCPItemEllipse(side);
    const int liveItems = zoomed->itemCount() - 1;

    ClearColourGraphs();
    EXPECT_FALSE(zoomed->hasItem(circle));
    EXPECT_FALSE(zoomed->hasPlottable(border));
    EXPECT_EQ(zoomed->itemCount(), liveItems);
    EXPECT_EQ(side->itemCount(), 1); // its cursor
    Panels().source = 3;
    frame(0, 0, 0, 300, 400, 500);
    expectCursor(zoomed, 300, 400);

    // Whoever clears a graph wholesale gets the cursor back with the next frame.
    zoomed->clearItems();
    frame(0, 0, 0, 301, 401, 500);
    expectCursor(zoomed, 301, 401);

    DeleteGraphPlots(dataUi().GraphRGB);
    EXPECT_EQ(liveTraces(dataUi().GraphRGB).size(), 3u);
}

} // namespace
