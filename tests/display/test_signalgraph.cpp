// The signal graph panel: the course of the seven signals over the
// recorded frames, one shown at a time, and its place beside the data panel.
#include "core/sensor.h"
#include "display/signalgraph.h"
#include "program_fixture.h"

#include "core/image.h"
#include "ui_data_panel.h"
#include "ui_graph_panel.h"

#include <QTest>
#include <algorithm>

using signalgraph::Course;
using signalgraph::Sample;

TEST(SignalGraphCourse, FirstSegmentAfterAResetHasZeroLengthAtZeroThenTheCourseGoesOn)
{
    Course c;
    c.reset({9, 9, 9, 9, 9, 9, 9}); // values at the reset never show
    const Sample a{1, 2, 3, 4, 5, 6, 7}, b{10, 20, 30, 40, 50, 60, 70};
    const signalgraph::Segment first = c.add(a);
    EXPECT_EQ(first.x0, 0u);
    EXPECT_EQ(first.x1, 0u);
    EXPECT_EQ(first.from, a);
    EXPECT_EQ(first.to, a);
    const signalgraph::Segment second = c.add(b);
    EXPECT_EQ(second.x0, 0u);
    EXPECT_EQ(second.x1, 1u);
    EXPECT_EQ(second.from, a);
    EXPECT_EQ(second.to, b);
    EXPECT_EQ(c.graphcnt(), 2u);
    EXPECT_EQ(c.lowest(0), 1);
    EXPECT_EQ(c.highest(6), 70);

    c.reset(b);
    EXPECT_EQ(c.graphcnt(), 0u);
    EXPECT_EQ(c.add(a).x1, 0u);
}

// A recording of any length keeps a bounded number of points per graph:
// every sample up to the bound, then buckets whose lowest and highest
// values stay, so a single spike far into the recording is still drawn.
TEST(SignalGraphThinning, PointsStayBoundedAndKeepEveryPeak)
{
    signalgraph::Thinned t;
    const size_t kept = signalgraph::kKeptPoints;
    for (uint64_t x = 0; x < kept; ++x)
        EXPECT_EQ(t.add(x, static_cast<double>(x % 100)).appended, 1u);
    EXPECT_EQ(t.points().size(), kept); // exact so far
    EXPECT_EQ(t.points()[1234].y, 34.0);

    const uint64_t total = 3'000'000, spike = 2'222'222, dip = 2'600'001;
    size_t most = 0;
    bool rebuilt = false;
    for (uint64_t x = kept; x < total; ++x) {
        const double y = x == spike ? 5000.0 : x == dip ? -7.0 : static_cast<double>(x % 100);
        rebuilt = t.add(x, y).rebuilt || rebuilt;
        most = std::max(most, t.points().size());
    }
    EXPECT_TRUE(rebuilt);
    EXPECT_LE(most, kept + 2);
    EXPECT_GE(t.points().size(), kept / 4); // thinned, not emptied
    EXPECT_GT(t.stride(), 64u);
    const auto &p = t.points();
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end(), [](const auto &a, const auto &b) { return a.x < b.x; }));
    const auto at = [&](double y) {
        return std::find_if(p.begin(), p.end(), [y](const signalgraph::Point &q) { return q.y == y; });
    };
    ASSERT_NE(at(5000.0), p.end());
    EXPECT_EQ(at(5000.0)->x, static_cast<double>(spike));
    ASSERT_NE(at(-7.0), p.end());
    EXPECT_EQ(at(-7.0)->x, static_cast<double>(dip));
    EXPECT_GT(p.back().x, static_cast<double>(total - 2 * t.stride()));

    t.clear();
    EXPECT_TRUE(t.points().empty());
    EXPECT_EQ(t.add(0, 1.0).appended, 1u);
}

TEST(SignalGraphCourse, SampleNumbersGoOnPastSixteenBits)
{
    Course c;
    c.reset({});
    signalgraph::Segment s;
    for (int i = 0; i < 70000; ++i)
        s = c.add({});
    EXPECT_EQ(s.x0, 69998u);
    EXPECT_EQ(s.x1, 69999u);
}

TEST(SignalGraphCourse, SignalValuesOutsideTheListShowR)
{
    const std::pair<int, int> cases[] = {{0, 0}, {3, 3}, {6, 6}, {7, 0}, {-1, 0}, {255, 0}};
    for (const auto &[value, graph] : cases)
        EXPECT_EQ(signalgraph::graphForSignal(value), graph) << value;
}

class SignalGraphPanel : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        CloseSignalGraphPanel();
        graphUi().EditSignal->setCurrentIndex(0);
        SetGraphVisible();
        InitPanelGraph();
    }
    static void frame(uint16_t base)
    {
        Sensor &cs = CurrentSensor();
        cs.dataR = base;
        cs.dataG = base + 1;
        cs.dataB = base + 2;
        cs.dataX = base + 3;
        cs.dataY = base + 4;
        cs.dataINT = base + 5;
        cs.dataTemp = base + 6;
        SetPanelGraphData();
    }
};

// Recording with the panel hidden still feeds all seven graphs; the
// displays show the last frame; opening the panel shows the whole course.
TEST_F(SignalGraphPanel, HiddenPanelIsFedAndGraphSwapsItWithTheDataPanel)
{
    ASSERT_FALSE(PanelVisible(graphpanel));
    for (uint16_t i = 0; i < 5; ++i)
        frame(static_cast<uint16_t>(100 * i));
    for (int s = 0; s < signalgraph::kSignals; ++s)
        EXPECT_EQ(graphPointCount(s), 5) << s;
    Ui::GraphPanel &g = graphUi();
    EXPECT_EQ(g.DispGpR->value(), 400);
    EXPECT_EQ(g.DispGpINT->value(), 405);
    EXPECT_EQ(g.DispGpTemp->value(), 406);

    QTest::mouseClick(dataUi().ButtonShowGraph, Qt::LeftButton);
    EXPECT_TRUE(PanelVisible(graphpanel));
    EXPECT_FALSE(PanelVisible(datapanel));
    QTest::mouseClick(g.ButtonGpClose, Qt::LeftButton);
    EXPECT_FALSE(PanelVisible(graphpanel));
    EXPECT_TRUE(PanelVisible(datapanel));

    InitPanelGraph();
    for (int s = 0; s < signalgraph::kSignals; ++s)
        EXPECT_EQ(graphPointCount(s), 0) << s;
    EXPECT_EQ(signalCourse().graphcnt(), 0u);
}

TEST_F(SignalGraphPanel, SignalShowsExactlyTheChosenGraph)
{
    for (int value : {0, 1, 2, 3, 4, 5, 6}) {
        graphUi().EditSignal->setCurrentIndex(value);
        SetGraphVisible();
        for (int s = 0; s < signalgraph::kSignals; ++s)
            EXPECT_EQ(graphShown(s), s == value) << value << " " << s;
    }
}
