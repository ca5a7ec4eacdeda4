// A cursor on a limit of its graph's axes (X = 0, INT = 0: a dark target)
// must still be seen, not lost under an axis line or clipped away.
#include "display_fixture.h"

#include "core/sensor.h"
#include "display/livecharts.h"
#include "display/sidesview.h"

#include "ui_data_panel.h"
#include "ui_sidesview_panel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace
{

constexpr QRgb kMarker = 0xFFFF0000;

bool isMarker(QRgb p)
{
    return (p | 0xFF000000) == kMarker;
}

// Where a cursor's lines show in a picture: the columns and rows that are
// the marker colour over most of the axis rectangle.
struct Seen {
    std::vector<int> columns, rows;
};

Seen linesIn(const QImage &image, const QRect &inside)
{
    Seen s;
    for (int x = 0; x < image.width(); ++x) {
        int n = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            n += isMarker(image.pixel(x, y));
        if (n > inside.height() / 2)
            s.columns.push_back(x);
    }
    for (int y = 0; y < image.height(); ++y) {
        int n = 0;
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += isMarker(image.pixel(x, y));
        if (n > inside.width() / 2)
            s.rows.push_back(y);
    }
    return s;
}

TEST(CursorAtTheLimits, BothLinesShowWithinTheAxisRectangle)
{
    // Range 0..4095 as on the colour plane; cursor positions on and beyond its limits.
    const struct {
        const char *name;
        double x, y;
        bool column, row; // which line must show
    } cases[] = {
        {"inside", 2000, 2000, true, true},
        {"dark target at the origin", 0, 0, true, true},
        {"on the lower x limit", 0, 2000, true, true},
        {"on the lower y limit", 2000, 0, true, true},
        {"on the upper limits", 4095, 4095, true, true},
        {"beyond x", 5000, 2000, false, true},
        {"below y", 2000, -300, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QCustomPlot plot;
        plot.resize(360, 260);
        plot.setNotAntialiasedElements(QCP::aeAll);
        plot.xAxis->setRange(0, 4095);
        plot.yAxis->setRange(0, 4095);
        auto *cursor = new livechart::Crosshair(&plot);
        cursor->setColor(QColor(kMarker));
        cursor->position->setCoords(c.x, c.y);
        const QImage image = plot.toPixmap().toImage();
        const QRect inside = plot.axisRect()->rect();
        const Seen seen = linesIn(image, inside);

        ASSERT_EQ(seen.columns.size(), c.column ? 1u : 0u);
        ASSERT_EQ(seen.rows.size(), c.row ? 1u : 0u);
        // Within a pixel of where the axes put the point, and clear of the
        // axis lines on the left and at the bottom.
        if (c.column) {
            const int at = seen.columns[0];
            EXPECT_NEAR(at, plot.xAxis->coordToPixel(c.x), 1.0);
            EXPECT_GT(at, inside.left());
            EXPECT_LE(at, inside.right());
        }
        if (c.row) {
            const int at = seen.rows[0];
            EXPECT_NEAR(at, plot.yAxis->coordToPixel(c.y), 1.0);
            EXPECT_LT(at, inside.bottom());
            EXPECT_GE(at, inside.top() - 1);
        }
    }
}

// ---------------------------------------------------------------- on the panels

class LimitCursors : public DisplayTest
{
  protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        InitDataPanelCharts();
        settle();
    }

    // The data panel's graphs as a SOURCE view shows them: these alone.
    static void showOnly(std::initializer_list<QCustomPlot *> shown)
    {
        Ui::DataPanel &ui = dataUi();
        for (QCustomPlot *p : {ui.GraphRGB, ui.GraphData1, ui.StripINT, ui.GraphData2, ui.GraphINT})
            p->setVisible(std::find(shown.begin(), shown.end(), p) != shown.end());
    }

    // What the window shows of a graph, as last painted.
    static QImage onScreen(QWidget *w)
    {
        const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
        return w->screen()->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height()).toImage();
    }

    static bool dark(QRgb p) { return qRed(p) < 0x80 && qGreen(p) < 0x80 && qBlue(p) < 0x80; }

    // Dark pixels the cursor adds along the left and the bottom edge of the
    // axis rectangle, beside the axis lines that are there anyway: the
    // picture with the cursor at the point against the one with it in the
    // middle of the graph.
    struct Edges {
        bool left, bottom;
    };
    static Edges addedAtEdges(QCustomPlot *plot, const std::function<void(bool atLimit)> &frameAt)
    {
        frameAt(false);
        settle();
        const QImage away = onScreen(plot);
        frameAt(true);
        settle();
        const QImage there = onScreen(plot);
        const QRect r = plot->axisRect()->rect();
        const auto added = [&](int x, int y) { return dark(there.pixel(x, y)) && !dark(away.pixel(x, y)); };
        // Along most of each edge, one of the three pixels next to it must
        // have turned dark; tick marks and the other line spoil a few.
        const auto alongEdge = [&](int length, const std::function<QPoint(int along, int in)> &at) {
            int turned = 0, scanned = 0;
            for (int i = length / 8; i < length - length / 8; ++i, ++scanned) {
                bool any = false;
                for (int in = 0; in <= 2; ++in)
                    any = any || added(at(i, in).x(), at(i, in).y());
                turned += any;
            }
            return turned > scanned / 2;
        };
        return {alongEdge(r.height(), [&](int i, int in) { return QPoint(r.left() + in, r.top() + i); }),
                alongEdge(r.width(), [&](int i, int in) { return QPoint(r.left() + i, r.bottom() - in); })};
    }
};

TEST_F(LimitCursors, DarkTargetShowsOnTheColourPlaneAndTheIntensityGraph)
{
    Ui::DataPanel &ui = dataUi();
    ui.GraphData1->xAxis->setRange(0, 4095);
    ui.GraphData1->yAxis->setRange(0, 4095);
    ui.GraphINT->xAxis->setRange(0, 4095);

    showOnly({ui.GraphData1});
    Panels().source = 1;
    const Edges plane = addedAtEdges(ui.GraphData1, [](bool atLimit) {
        Sensor &cs = CurrentSensor();
        cs.dataX = cs.dataY = atLimit ? 0 : 2048;
        ShowGraph();
    });
    EXPECT_TRUE(plane.left) << "X = 0";
    EXPECT_TRUE(plane.bottom) << "Y = 0";

    showOnly({ui.GraphData2, ui.GraphINT});
    Panels().source = 3;
    const Edges intensity = addedAtEdges(ui.GraphINT, [](bool atLimit) {
        Sensor &cs = CurrentSensor();
        cs.dataX = cs.dataY = 2048;
        cs.dataINT = atLimit ? 0 : 2048;
        ShowGraph();
    });
    EXPECT_TRUE(intensity.left) << "INT = 0";
}

TEST_F(LimitCursors, ZoomedAndSidePlanesShowAPointOnTheirEdge)
{
    // With nothing taught the zoomed windows span -25..10025: in a graph
    // narrower than 200 pixels a dark target at 0 rounds onto the edge.
    Ui::DataPanel &d = dataUi();
    Ui::SidesViewPanel &s = sidesViewUi();
    showOnly({d.GraphData2, d.GraphINT});
    DisplayPanel(p3sidesview);
    const std::vector<QCustomPlot *> graphs{d.GraphData2, s.GraphSideXY, s.GraphSideXI, s.GraphSideYI};
    std::vector<std::pair<QSize, QSize>> sizes;
    for (QCustomPlot *p : graphs) {
        sizes.emplace_back(p->minimumSize(), p->maximumSize());
        p->setFixedSize(150, 150);
    }
    settle();
    setCalcmode(2);
    Panels().source = 3;
    for (QCustomPlot *p : graphs) {
        SCOPED_TRACE(p->objectName().toStdString());
        const Edges e = addedAtEdges(p, [](bool atLimit) {
            Sensor &cs = CurrentSensor();
            cs.dataX = cs.dataY = cs.dataINT = atLimit ? 0 : 5000;
            ShowGraph();
        });
        ASSERT_EQ(p->xAxis->range(), QCPRange(-25, 10025));
        EXPECT_TRUE(e.left);
        EXPECT_TRUE(e.bottom);
    }
    HidePanel(p3sidesview);
    for (size_t i = 0; i < graphs.size(); ++i) {
        graphs[i]->setMinimumSize(sizes[i].first);
        graphs[i]->setMaximumSize(sizes[i].second);
    }
}

} // namespace
