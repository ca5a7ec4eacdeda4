// The data panel's per-frame update and the big displays.
#include "display_fixture.h"

#include "core/sensor.h"
#include "ui/widgets.h"

#include "ui_colbig_panel.h"
#include "ui_data_panel.h"
#include "ui_grpbig_panel.h"

#include <QTest>

namespace
{

// Checks how a received frame reaches the data panel: first the two pure conversions, signal to
// colour byte and colour number to output bits, then the widgets themselves. The panel tests write
// fields of the shared current sensor, call SetPanelData, and read back displays, lamps, history
// buffers and the big panels. The fields must be set before that call, since a display changes
// only when the frame is put through. The last test drives the big panels by mouse instead.
struct ColourCase {
    uint16_t r, g, b;
    int32_t expected;
};

TEST(MeasuredColor, TwelveBitSignalsBecomeEightBitComponents)
{
    const ColourCase cases[] = {
        {4095, 4095, 4095, 0xFFFFFF},  // full scale is white
        {15, 15, 15, 0x000000},        // below one step is black
        {4095, 0, 0, 0xFF0000},        // red is the most significant byte
        {16, 32, 48, 0x010203},        // integer division by 16
        {31, 4094, 2047, 0x01FF7F},    // truncation, not rounding
        {65535, 4096, 8000, 0xFFFFFF}, // beyond 12 bits clamps at 255
    };
    for (const ColourCase &c : cases)
        EXPECT_EQ(measuredColor(c.r, c.g, c.b), c.expected) << c.r << " " << c.g << " " << c.b;
}

// The expected bits follow from taking 16, 8, 4, 2 and 1 off in turn wherever the rest still holds
// the weight: 30 leaves 14, 6, 2, then 0, so bit 0 stays clear. From 31 up every step succeeds, so
// 32 gives 0x1F, where masking the low five bits would give 0x00.
TEST(OutputBits, SuccessiveSubtractionOfTheWeights)
{
    const struct {
        uint16_t colour;
        uint8_t bits;
    } cases[] = {
        {0, 0x00},  {1, 0x01},  {5, 0x05},   {16, 0x10},  {17, 0x11},    {30, 0x1E},
        {31, 0x1F}, {32, 0x1F}, {100, 0x1F}, {255, 0x1F}, {65535, 0x1F},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outputBits(c.colour), c.bits) << c.colour;
}

class DataPanelUpdate : public DisplayTest
{
  protected:
    // Reads the lit state from the widgets, not from the sensor, with OUT0 first, so that the
    // array index equals the bit number of the colour number.
    static std::array<bool, 5> lamps()
    {
        Ui::DataPanel &ui = dataUi();
        return {ui.LedOUT0->isOn(), ui.LedOUT1->isOn(), ui.LedOUT2->isOn(), ui.LedOUT3->isOn(), ui.LedOUT4->isOn()};
    }
};

TEST_F(DataPanelUpdate, EveryDisplayShowsTheFrameUnscaled)
{
    Sensor &cs = CurrentSensor();
    HidePanel(colbigpanel);
    HidePanel(grpbigpanel);
    cs.dataR = 4095;
    cs.dataG = 5000; // outside the sensor's range: shown as received
    cs.dataB = 17;
    cs.dataX = 1234;
    cs.dataY = 2345;
    cs.dataINT = 3456;
    cs.dataCOL = 7;
    cs.dataTemp = 312;
    cs.dataGroup = 255;
    cs.dataTrigger = 1;
    SetPanelData();

    Ui::DataPanel &ui = dataUi();
    EXPECT_EQ(ui.DispRED->value(), 4095);
    EXPECT_EQ(ui.DispGREEN->value(), 5000);
    EXPECT_EQ(ui.DispBLUE->value(), 17);
    EXPECT_EQ(ui.BarRED->value(), 4095);
    EXPECT_EQ(ui.BarGREEN->value(), 4095); // the bar tops out at full scale
    EXPECT_EQ(ui.BarBLUE->value(), 17);
    EXPECT_EQ(ui.DispX->value(), 1234);
    EXPECT_EQ(ui.DispY->value(), 2345);
    EXPECT_EQ(ui.DispINT->value(), 3456);
    EXPECT_EQ(ui.DispCOL->value(), 7);
    EXPECT_EQ(ui.DispTemp->value(), 312);
    EXPECT_EQ(ui.DispGroup->value(), 255);
    EXPECT_TRUE(ui.DispTrigger->isOn());
    // Per component: 4095 / 16 = 255, 5000 / 16 = 312 clamped to 255, and 17 / 16 = 1.
    EXPECT_EQ(cs.rgbcolor, 0xFFFF01);
    EXPECT_EQ(ui.DispRGB->color(), 0xFFFF01);
    // The big panels are hidden, yet current.
    EXPECT_EQ(colBigUi().DispBigCOL->text(), QStringLiteral("7"));
    EXPECT_EQ(grpBigUi().DispBigGroup->text(), QStringLiteral("255"));

    // A second frame with zeros shows that the lamp goes out again and that colour 0 is written as
    // a number, not left at the old 7.
    cs.dataTrigger = 0;
    cs.dataCOL = 0;
    SetPanelData();
    EXPECT_FALSE(ui.DispTrigger->isOn());
    EXPECT_EQ(colBigUi().DispBigCOL->text(), QStringLiteral("0"));
}

TEST_F(DataPanelUpdate, TheFrameJoinsTheHistory)
{
    Sensor &cs = CurrentSensor();
    cs.dataR = 10;
    cs.dataG = 20;
    cs.dataB = 30;
    cs.dataINT = 40;
    SetPanelData();
    // The buffers hold 100 samples of three values each, the newest last, so a new frame lands at
    // 3 * 99 = 297. In intbuf the intensity comes first in its triple.
    EXPECT_EQ(cs.rawbuf[297], 10);
    EXPECT_EQ(cs.rawbuf[298], 20);
    EXPECT_EQ(cs.rawbuf[299], 30);
    EXPECT_EQ(cs.intbuf[297], 40);
}

TEST_F(DataPanelUpdate, LampsShowTheColourNumberOnlyInEvaluationMode3)
{
    Sensor &cs = CurrentSensor();
    cs.evalmode = 3;
    // Bit n lights OUTn: 18 = 16 + 2 lights OUT4 and OUT1. Numbers above 31 light all five.
    const struct {
        uint16_t colour;
        std::array<bool, 5> lit; // OUT0..OUT4
    } cases[] = {
        {255, {true, true, true, true, true}},    {32, {true, true, true, true, true}},
        {5, {true, false, true, false, false}},   {18, {false, true, false, false, true}},
        {0, {false, false, false, false, false}},
    };
    for (const auto &c : cases) {
        cs.dataCOL = c.colour;
        SetPanelData();
        EXPECT_EQ(lamps(), c.lit) << c.colour;
    }

    // Still in mode 3, this leaves the pattern of 5 on the lamps. In the other modes 255 would
    // light all five if it were written, so an unchanged pattern proves the lamps were left alone.
    cs.dataCOL = 5;
    SetPanelData();
    for (uint16_t mode : {0, 1, 2}) {
        cs.evalmode = mode;
        cs.dataCOL = 255;
        SetPanelData();
        EXPECT_EQ(lamps(), (std::array<bool, 5>{true, false, true, false, false})) << "evalmode " << mode;
    }
}

TEST_F(DataPanelUpdate, DoubleClickBringsUpTheBigDisplayUntilRightClickedOrClosed)
{
    Ui::DataPanel &ui = dataUi();
    const struct {
        QWidget *display;
        int panel;
    } cases[] = {{ui.DispCOL, colbigpanel}, {ui.DispGroup, grpbigpanel}};
    for (const auto &c : cases) {
        HidePanel(c.panel);
        QTest::mouseClick(c.display, Qt::LeftButton);
        EXPECT_FALSE(PanelVisible(c.panel));
        QTest::mouseDClick(c.display, Qt::LeftButton);
        EXPECT_TRUE(PanelVisible(c.panel));

        QTest::mouseClick(GetPanel(c.panel), Qt::RightButton);
        EXPECT_FALSE(PanelVisible(c.panel));

        // The right click has hidden the panel, so it is opened again to give close() a visible
        // panel to act on.
        QTest::mouseDClick(c.display, Qt::LeftButton);
        ASSERT_TRUE(PanelVisible(c.panel));
        GetPanel(c.panel)->close();
        EXPECT_FALSE(PanelVisible(c.panel));
    }
    // A right click on the small display is its help, never the big panel.
    toolkit::script::reset();
    // Both big panels are hidden when the loop ends, so a visible one here could only come from
    // this click.
    QTest::mouseClick(ui.DispCOL, Qt::RightButton);
    EXPECT_FALSE(PanelVisible(colbigpanel));
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_EQ(toolkit::script::shown()[0].title, QStringLiteral("INFO!"));
}

} // namespace
