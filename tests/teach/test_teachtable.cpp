// TEACH DATA TO, the table reset, cell edits and the tolerance move,
// driven through the real panels.
#include "program_fixture.h"

#include "core/attributes.h"
#include "core/image.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/table.h"
#include "display/dataview.h"
#include "link/acquisition.h"
#include "teach/teachtable.h"
#include "ui/linkbar.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_data_panel.h"
#include "ui_group_panel.h"
#include "ui_para_panel.h"
#include "ui_tableattr_panel.h"
#include "ui_teachtable_panel.h"

#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QTableWidget>
#include <QTest>

#include <array>

namespace
{

using Row = std::array<uint16_t, 5>;

class TeachTable : public testing::Test
{
  protected:
    void SetUp() override
    {
        Sensor &cs = CurrentSensor();
        EnsurePanelsLoaded();
        toolkit::script::enable(true);
        toolkit::script::reset();
        ShowChildPanel(NAV_TEACHTABLE);
        // A table whose cells all differ, so a write to the wrong cell shows.
        for (int row = 1; row <= 31; ++row)
            for (int col = 1; col <= 5; ++col)
                SetTableCellVal(table(), col, row, static_cast<uint16_t>(row * 10 + col));
        CurrentLink().poll = 0;
        // Every row taught here is one the sensor checks; teaching beyond
        // MAXCOL-No. has a test of its own.
        savedMaxcolno = cs.maxcolno;
        cs.maxcolno = 31;
    }
    void TearDown() override
    {
        Sensor &cs = CurrentSensor();
        cs.maxcolno = savedMaxcolno;
        toolkit::script::enable(false);
    }
    uint16_t savedMaxcolno = 0;

    static QTableWidget *table() { return ttUi().GridCtt; }
    static Row cells(int row)
    {
        Row r{};
        for (int col = 1; col <= 5; ++col)
            r[static_cast<size_t>(col - 1)] = GetTableCellVal(table(), col, row);
        return r;
    }
    static void setCells(int row, const Row &r)
    {
        for (int col = 1; col <= 5; ++col)
            SetTableCellVal(table(), col, row, r[static_cast<size_t>(col - 1)]);
    }
    static void setMeasurement(int x, int y, int intensity)
    {
        dataUi().DispX->setValue(x);
        dataUi().DispY->setValue(y);
        dataUi().DispINT->setValue(intensity);
    }
    // The modes as the rings' commits leave them: on the panel and in the
    // variables.
    static void setModes(int calc, int eval, int power)
    {
        Sensor &cs = CurrentSensor();
        setRingValue(paraUi().Calcmode, calc);
        setRingValue(paraUi().Evalmode, eval);
        setRingValue(paraUi().EditPmode, power);
        cs.calcmode = static_cast<uint16_t>(calc);
        cs.evalmode = static_cast<uint16_t>(eval);
        cs.pmode = static_cast<uint16_t>(power);
    }
    static void clickTeach() { QTest::mouseClick(ttUi().ButtonTeachDataTo, Qt::LeftButton); }
    static int indicators(int row, int *attr, int *group)
    {
        *attr = GetTableCellBgColor(taUi().GridAttr, 2, row);
        *group = GetTableCellBgColor(groupUi().EditGridGroups, 2, row);
        return GetTableCellBgColor(table(), 6, row);
    }
};

TEST_F(TeachTable, TeachWritesRowAdvancesNoAndPaintsTheTaughtRow)
{
    Sensor &cs = CurrentSensor();
    setMeasurement(1500, 1700, 2100);
    setModes(0, 1, 1);
    ttUi().EditNo->setValue(5);
    ttUi().RadioInc->setChecked(true);
    setRingValue(taUi().EditSetColor, 1);
    cs.rgbcolor = 0x123456;
    const int nextColour = cs.sicolarr[6];
    int attr = 0, group = 0;
    const int nextRowCell = indicators(7, &attr, &group);
    CurrentLink().poll = 1; // teaching during GO must not end the transfer

    clickTeach();

    EXPECT_EQ(cells(6), (Row{1500, 1700, 200, 2100, 100}));
    EXPECT_EQ(cells(5), (Row{51, 52, 53, 54, 55}));
    EXPECT_EQ(cells(7), (Row{71, 72, 73, 74, 75}));
    EXPECT_EQ(ttUi().EditNo->value(), 6);
    // The panel read after teaching brings the row into the table image.
    EXPECT_EQ((Row{cs.ctt[5][0], cs.ctt[5][1], cs.ctt[5][2], cs.ctt[5][3], cs.ctt[5][4]}), cells(6));

    EXPECT_EQ(indicators(6, &attr, &group), 0x123456);
    EXPECT_EQ(attr, 0x123456);
    EXPECT_EQ(group, 0x123456);
    EXPECT_EQ(cs.sicolarr[5], 0x123456);
    int attr7 = 0, group7 = 0;
    EXPECT_EQ(indicators(7, &attr7, &group7), nextRowCell);
    EXPECT_EQ(cs.sicolarr[6], nextColour);

    EXPECT_EQ(CurrentLink().poll, 1);
    EXPECT_TRUE(toolkit::script::shown().empty());
}

// Blank displays after a change of calculation mode still hold the old
// mode's numbers: nothing is taught from them until a frame came.
TEST_F(TeachTable, NothingIsTaughtFromBlankDisplays)
{
    setMeasurement(1500, 1700, 2100);
    setModes(0, 1, 1);
    ttUi().EditNo->setValue(5);
    ttUi().RadioInc->setChecked(true);
    const Row before = cells(6);
    for (NumberDisplay *d : {dataUi().DispX, dataUi().DispY, dataUi().DispINT}) {
        SCOPED_TRACE(d->objectName().toStdString());
        d->clear();
        clickTeach();
        EXPECT_EQ(cells(6), before);
        EXPECT_EQ(ttUi().EditNo->value(), 5);
        d->setValue(d->value());
    }
    clickTeach();
    EXPECT_EQ(cells(6), (Row{1500, 1700, 200, 2100, 100}));
}

// The row is taught all the same; the operator is told once that it can
// never match, the bar says it at every such row.
TEST_F(TeachTable, TeachingBeyondMaxcolNoIsToldOnce)
{
    Sensor &cs = CurrentSensor();
    setMeasurement(1500, 1700, 2100);
    setModes(0, 1, 1);
    setRingValue(taUi().EditSetColor, 0);
    cs.maxcolno = 4;
    ttUi().RadioInc->setChecked(true);
    ttUi().EditNo->setValue(3);
    clickTeach(); // row 3: checked by the sensor
    EXPECT_TRUE(toolkit::script::shown().empty());
    clickTeach(); // row 4
    EXPECT_EQ(cells(5)[0], 1500) << "the value is still taught";
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_EQ(toolkit::script::shown()[0].title, "INFO!");
    EXPECT_TRUE(toolkit::script::shown()[0].text.contains(QLatin1String("Row 4 has been taught, but MAXCOL-No. is 4")));
    EXPECT_EQ(NoteShown(), QStringLiteral("Row 4 taught; it cannot match while MAXCOL-No. is 4"));
    clickTeach(); // row 5: the bar, no second message
    EXPECT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_EQ(NoteShown(), QStringLiteral("Row 5 taught; it cannot match while MAXCOL-No. is 4"));
    cs.maxcolno = 6; // a MAXCOL-No. that still leaves row 6 out is told again
    clickTeach();
    EXPECT_EQ(toolkit::script::shown().size(), 2u);
}

TEST_F(TeachTable, TeachAtLastRowInTripleModeKeepsFieldAndColumnFive)
{
    Sensor &cs = CurrentSensor();
    setMeasurement(800, 900, 3000);
    setModes(2, 2, 0);
    ttUi().EditNo->setValue(30);
    ttUi().RadioInc->setChecked(true);
    setRingValue(taUi().EditSetColor, 0);
    cs.rgbcolor = 0xABCDEF;
    const int colour = cs.sicolarr[30];
    int attr = 0, group = 0;
    const int cell = indicators(31, &attr, &group);

    clickTeach();

    EXPECT_EQ(cells(31), (Row{800, 900, 3000, 40, 315}));
    EXPECT_EQ(ttUi().EditNo->value(), 30);
    // Manual colour mode: the measured colour goes nowhere.
    int attrAfter = 0, groupAfter = 0;
    EXPECT_EQ(indicators(31, &attrAfter, &groupAfter), cell);
    EXPECT_EQ(attrAfter, attr);
    EXPECT_EQ(groupAfter, group);
    EXPECT_EQ(cs.sicolarr[30], colour);
}

TEST_F(TeachTable, TeachWithoutIncrementTeachesTheSameRowAgain)
{
    setModes(1, 0, 1);
    ttUi().EditNo->setValue(0);
    ttUi().RadioInc->setChecked(false);
    setMeasurement(5000, 2000, 600);
    clickTeach();
    setMeasurement(5100, 2100, 700);
    clickTeach();

    EXPECT_EQ(cells(1), (Row{5100, 2100, 100, 700, 50}));
    EXPECT_EQ(cells(2), (Row{21, 22, 23, 24, 25}));
    EXPECT_EQ(ttUi().EditNo->value(), 0);
}

TEST_F(TeachTable, ResetSetsValuesToOneAndKeepsColoursAndGroups)
{
    Sensor &cs = CurrentSensor();
    SetTableCellBgColor(table(), 6, 4, 0x00FF00);
    SetTableCellBgColor(taUi().GridAttr, 2, 4, 0x00FF00);
    SetTableCellVal(groupUi().EditGridGroups, 1, 4, 3);
    const std::array<int32_t, kIndicatorColours> colours = std::to_array(cs.sicolarr);
    ttUi().EditNo->setValue(12);

    QTest::mouseClick(ttUi().ButtonResetTable, Qt::LeftButton);

    for (int row = 1; row <= 31; ++row)
        EXPECT_EQ(cells(row), (Row{1, 1, 1, 1, 1})) << "table row " << row;
    EXPECT_EQ(ttUi().EditNo->value(), 0);
    EXPECT_EQ(GetTableCellBgColor(table(), 6, 4), 0x00FF00);
    EXPECT_EQ(GetTableCellBgColor(taUi().GridAttr, 2, 4), 0x00FF00);
    EXPECT_EQ(GetTableCellVal(groupUi().EditGridGroups, 1, 4), 3);
    EXPECT_EQ(std::to_array(cs.sicolarr), colours);
}

TEST_F(TeachTable, EditingACellStopsTheTransfer)
{
    CurrentLink().poll = 1;
    QTableWidgetItem *item = table()->item(2, 1); // cell (2, 3)
    ASSERT_NE(item, nullptr);
    table()->setCurrentItem(item);
    table()->editItem(item);
    auto *editor = table()->viewport()->findChild<QAbstractSpinBox *>();
    ASSERT_NE(editor, nullptr) << "no cell editor opened";
    editor->selectAll();
    QTest::keyClicks(editor, "777");
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits the editor's value through a queued call.
    QCoreApplication::processEvents();

    EXPECT_EQ(GetTableCellVal(table(), 2, 3), 777);
    EXPECT_EQ(CurrentLink().poll, 0);
}

TEST_F(TeachTable, ProgrammaticCellWritesLeaveTheTransferRunning)
{
    Sensor &cs = CurrentSensor();
    CurrentLink().poll = 1;
    ResetTable();
    cs.calcmode = 2;
    SortTableTolerance(0);
    EXPECT_EQ(CurrentLink().poll, 1);
}

TEST_F(TeachTable, ApplyFromAllStopsTheTransfer)
{
    CurrentLink().poll = 1;
    QTest::mouseClick(ttUi().ButtonApplyFromAll, Qt::LeftButton);
    EXPECT_EQ(CurrentLink().poll, 0);
}

TEST_F(TeachTable, SortMovesTolerancesOnlyAcrossFamilies)
{
    Sensor &cs = CurrentSensor();
    // The mode the table was laid out for is the argument; the new one is
    // the variable, as the calculation-mode commit leaves it.
    setCells(1, {300, 400, 80, 1500, 60});
    setCells(31, {10, 20, 30, 40, 50});

    cs.calcmode = 2;
    SortTableTolerance(0);
    EXPECT_EQ(cells(1), (Row{300, 400, 1500, 80, 1}));
    EXPECT_EQ(cells(31), (Row{10, 20, 40, 30, 1}));
    EXPECT_EQ((Row{cs.ctt[30][0], cs.ctt[30][1], cs.ctt[30][2], cs.ctt[30][3], cs.ctt[30][4]}), cells(31));

    cs.calcmode = 3;
    SortTableTolerance(2);
    EXPECT_EQ(cells(1), (Row{300, 400, 1500, 80, 1}));

    cs.calcmode = 1;
    SortTableTolerance(3);
    EXPECT_EQ(cells(1), (Row{300, 400, 80, 1500, 80}));
    EXPECT_EQ(cells(31), (Row{10, 20, 30, 40, 30}));
}

} // namespace
