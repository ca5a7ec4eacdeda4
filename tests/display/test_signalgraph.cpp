// The signal graph panel: the course of the seven signals over the
// recorded frames, one shown at a time, and its place beside the data panel.
#include "display/signalgraph.h"
#include "core/sensor.h"
#include "program_fixture.h"

#include "core/image.h"
#include "ui_data_panel.h"
#include "ui_graph_panel.h"

#include <QTest>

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

class SignalGraphPanel : public ProgramTest {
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
