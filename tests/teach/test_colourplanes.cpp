// The teach table's figures on the colour graphs: what InitGraphs,
// InitGraphInt2 and APPLY FROM ALL draw, in which colours, and when the
// circles of the colour plane come and go.
#include "program_fixture.h"

#include "core/attributes.h"
#include "core/image.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/table.h"
#include "display/figures.h"
#include "teach/attributes_panel.h"
#include "teach/colourplanes.h"
#include "teach/teach_logic.h"
#include "teach/teachtable.h"
#include "ui/toolkit.h"

#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_tableattr_panel.h"
#include "ui_teachtable_panel.h"

#include <QElapsedTimer>
#include <QFocusEvent>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace
{

TEST(FigureLogic, IntensityBandStaysInsideTheGraph)
{
    struct Case {
        uint16_t v, t;
        int low, high;
    } cases[] = {
        {4000, 200, 3800, 4096}, {100, 200, 0, 300},
        {2000, 0, 2000, 2000},   {65535, 65535, 0, 4096}, // no 16-bit wrap of either limit
        {3896, 200, 3696, 4096},
    };
    for (const Case &c : cases) {
        const teach::IntensityBand b = teach::intensityBand(c.v, c.t);
        EXPECT_EQ(b.low, c.low) << c.v << "±" << c.t;
        EXPECT_EQ(b.high, c.high) << c.v << "±" << c.t;
    }
}

TEST(FigureLogic, CircleBoxesKeepNegativeCornersAndTheSmallOffsets)
{
    const auto boxes = teach::rowCircleBoxes(10, 5, 30);
    EXPECT_EQ(boxes[0], (FigureBox{-20, -25, 40, 35}));
    EXPECT_EQ(boxes[1], (FigureBox{-19.975, -24.975, 40.025, 35.025}));
    EXPECT_EQ(boxes[2], (FigureBox{-19.95, -24.95, 40.005, 35.005}));
    // Full-scale values and tolerance: no wrap in the integer box.
    EXPECT_EQ(teach::circleBox(65535, 0, 65535), (FigureBox{0, -65535, 131070, 65535}));
    const auto sides = teach::sideViewBoxes(100, 200, 300, 10);
    EXPECT_EQ(sides[0], (FigureBox{90, 190, 110, 210}));
    EXPECT_EQ(sides[1], (FigureBox{90, 290, 110, 310}));
    EXPECT_EQ(sides[2], (FigureBox{190, 290, 210, 310}));
}

class ColourPlanes : public ProgramTest
{
  protected:
    void SetUp() override
    {
        Sensor &cs = CurrentSensor();
        ProgramTest::SetUp();
        saved = cs.calcmode;
        // Every row its own colour and cells, so a figure of the wrong row
        // or in the wrong colour shows.
        for (int r = 0; r < 31; ++r) {
            cs.sicolarr[r] = 0x010203 * (r + 1);
            for (int c = 0; c < 5; ++c)
                SetTableCellVal(ttUi().GridCtt, c + 1, r + 1, static_cast<uint16_t>(1000 + r * 40 + c * 7));
        }
        ReadTeachTables();
        ttUi().EditNo->setValue(0);
    }
    void TearDown() override
    {
        setMode(saved);
        ProgramTest::TearDown();
    }
    static void setMode(int mode)
    {
        Sensor &cs = CurrentSensor();
        setRingValue(paraUi().Calcmode, mode);
        cs.calcmode = static_cast<uint16_t>(mode);
    }
    // The circles `graph` should show when every row has its three circles.
    static std::vector<ShownFigure> rowCircles(int radiusColumn)
    {
        Sensor &cs = CurrentSensor();
        std::vector<ShownFigure> want;
        for (int r = 0; r < 31; ++r)
            for (const FigureBox &b : teach::rowCircleBoxes(cs.ctt[r][0], cs.ctt[r][1], cs.ctt[r][radiusColumn - 1]))
                want.push_back({b, static_cast<uint32_t>(cs.sicolarr[r])});
        return want;
    }
    static bool sameFigures(const std::vector<ShownFigure> &a, const std::vector<ShownFigure> &b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const ShownFigure &x, const ShownFigure &y) { return x.box == y.box && x.rgb == y.rgb; });
    }
    static void commitRowNumber(int n)
    {
        QSpinBox *s = ttUi().EditNo;
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(s, &in);
        s->setValue(n);
        Q_EMIT s->editingFinished();
    }
    uint16_t saved = 0;
};

TEST_F(ColourPlanes, InitGraphsDrawsWhatEachModeShows)
{
    Sensor &cs = CurrentSensor();
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(testing::Message() << "calcmode " << mode);
        setMode(mode);
        InitGraphs();
        const bool xy = mode == 0 || mode == 2, triple = mode > 1;
        const std::vector<ShownLine> border = FigureLines(ColourGraph::Plane);
        if (xy) {
            ASSERT_EQ(border.size(), 1u);
            EXPECT_EQ(border[0].points, 4096);
            EXPECT_EQ(border[0].rgb, 0xA0A0A0u);
        } else {
            EXPECT_TRUE(border.empty()) << "the s/i modes have no border line";
        }
        EXPECT_TRUE(FigureCircles(ColourGraph::Plane).empty());
        EXPECT_TRUE(sameFigures(FigureCircles(ColourGraph::ZoomedPlane), rowCircles(triple ? 4 : 3)));
        for (ColourGraph side : {ColourGraph::SideXY, ColourGraph::SideXI, ColourGraph::SideYI})
            EXPECT_EQ(FigureCircles(side).size(), triple ? 31u : 0u);

        // Row 0's band: INT ± ITO in the pair modes, column 3 ± TOL in the
        // triple modes.
        const std::vector<ShownFigure> band = FigureRectangles(ColourGraph::Intensity);
        ASSERT_EQ(band.size(), 1u);
        const int v = triple ? 1014 : 1021, t = triple ? 1021 : 1028;
        EXPECT_EQ(band[0].box, (FigureBox{double(std::max(v - t, 0)), 0.0, double(v + t), 100.0}));
        EXPECT_EQ(band[0].rgb, 0x408080u);
    }
    // The side view of X/INT of the last row, in its own colour.
    const std::vector<ShownFigure> xi = FigureCircles(ColourGraph::SideXI);
    EXPECT_EQ(xi[30].box, teach::circleBox(cs.ctt[30][0], cs.ctt[30][2], cs.ctt[30][3]));
    EXPECT_EQ(xi[30].rgb, static_cast<uint32_t>(cs.sicolarr[30]));
}

TEST_F(ColourPlanes, RowNumberCommitMovesOnlyTheBandAndReadsTheCellsAsTheyStand)
{
    setMode(0);
    InitGraphs();
    const std::vector<ShownFigure> circles = FigureCircles(ColourGraph::ZoomedPlane);
    // Edited on the panel, not yet read into `ctt`.
    SetTableCellVal(ttUi().GridCtt, 4, 8, 4000);
    SetTableCellVal(ttUi().GridCtt, 5, 8, 200);
    commitRowNumber(7);
    const std::vector<ShownFigure> band = FigureRectangles(ColourGraph::Intensity);
    ASSERT_EQ(band.size(), 1u);
    EXPECT_EQ(band[0].box, (FigureBox{3800, 0, 4096, 100}));
    EXPECT_TRUE(sameFigures(FigureCircles(ColourGraph::ZoomedPlane), circles));
}

// A row's colour set on TABLE ATTRIBUTES shows on the graphs at once: the
// same figures, the row's now in its new colour, the colour plane's
// circles of APPLY FROM ALL kept; empty graphs stay empty until GO.
TEST_F(ColourPlanes, ARowColourSetOnTableAttributesShowsAtOnce)
{
    Sensor &cs = CurrentSensor();
    setMode(0);
    ApplyFromAll();
    ASSERT_FALSE(FigureCircles(ColourGraph::Plane).empty());
    Ui::TaPanel &t = taUi();
    setRingValue(t.EditSetColor, 0); // manual colours
    InitSrcPanel();
    t.EditRow->setValue(2);
    t.EditColorNumericRow->setCurrentIndex(5); // yellow
    QTest::mouseClick(t.ButtonSetRowColor, Qt::LeftButton);
    ASSERT_EQ(cs.sicolarr[2], 0xFFFF00);
    EXPECT_TRUE(sameFigures(FigureCircles(ColourGraph::ZoomedPlane), rowCircles(3)));
    EXPECT_TRUE(sameFigures(FigureCircles(ColourGraph::Plane), rowCircles(3)));

    for (ColourGraph g : {ColourGraph::Plane, ColourGraph::ZoomedPlane, ColourGraph::Intensity})
        DeleteFigures(g);
    t.EditRow->setValue(3);
    QTest::mouseClick(t.ButtonSetRowColor, Qt::LeftButton);
    EXPECT_EQ(cs.sicolarr[3], 0xFFFF00);
    EXPECT_TRUE(FigureCircles(ColourGraph::ZoomedPlane).empty());
    EXPECT_TRUE(FigureCircles(ColourGraph::Plane).empty());
}

class ColourPlanesWithSensor : public ColourPlanes
{
  protected:
    void SetUp() override
    {
        ColourPlanes::SetUp();
        ASSERT_TRUE(sensor.listenTcp());
        connectTcp(sensor);
    }
    sim::Simulator sensor{5};
};

TEST_F(ColourPlanesWithSensor, ApplyFromAllEndsGoAndCircleTheColourPlaneUntilTheNextGo)
{
    setMode(2);
    bool runningBefore = false;
    QTimer::singleShot(300, ttUi().ButtonApplyFromAll, [&] {
        runningBefore = CurrentLink().poll == 1;
        ttUi().ButtonApplyFromAll->click();
    });
    // Stops the transfer should APPLY FROM ALL fail to.
    QTimer::singleShot(3000, mainUi().ButtonStop, [] { CurrentLink().poll = 0; });
    QElapsedTimer took;
    took.start();
    QTest::mouseClick(mainUi().ButtonGo, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilLinkFree());
    EXPECT_TRUE(runningBefore);
    EXPECT_LT(took.elapsed(), 2000) << "GO ran on after APPLY FROM ALL";
    EXPECT_TRUE(mainUi().ButtonGo->isEnabled());
    // The panel read by GO and by APPLY FROM ALL filled `ctt` from the table.
    EXPECT_TRUE(sameFigures(FigureCircles(ColourGraph::Plane), rowCircles(4)));
    EXPECT_EQ(FigureLines(ColourGraph::Plane).size(), 1u);

    QTimer::singleShot(300, mainUi().ButtonStop, [] { mainUi().ButtonStop->click(); });
    QTest::mouseClick(mainUi().ButtonGo, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilLinkFree());
    EXPECT_TRUE(FigureCircles(ColourGraph::Plane).empty()) << "GO leaves the circles of APPLY FROM ALL";
    EXPECT_EQ(FigureLines(ColourGraph::Plane).size(), 1u);
    EXPECT_EQ(FigureCircles(ColourGraph::ZoomedPlane).size(), 93u);
}

} // namespace
