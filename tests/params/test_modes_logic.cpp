// The mode decisions over plain values.
#include "params/modes_logic.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace modes;

namespace
{

// Groups are numbered from 0, so with five outputs group 4 is the highest expected to fit in the
// direct modes and group 5 the first expected to warn.
constexpr int kOutputs = 5;
constexpr int kDirectLo = 0, kDirectHi = 2;

// The boundary belongs to the inside: row 8 with maxcolno 8 expects 0x008000, row 9 expects
// 0xFF0000. With maxcolno 0 even row 1 lies outside.
TEST(ModesLogic, RowLabelColourSplitsAtMaxcolno)
{
    struct Case {
        int row, maxcolno, colour;
    };
    const Case cases[] = {
        {1, 0, 0xFF0000}, {1, 1, 0x008000},   {2, 1, 0xFF0000},   {8, 8, 0x008000},
        {9, 8, 0xFF0000}, {31, 31, 0x008000}, {31, 30, 0xFF0000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rowLabelColour(c.row, c.maxcolno), c.colour) << "row " << c.row << " maxcolno " << c.maxcolno;
}

// The warning needs three conditions together: more rows than outputs, an outmode other than
// binary, and colour groups off. With five outputs, 5 rows stay quiet and 6 warn.
TEST(ModesLogic, MaxcolnoWarningOnlyForDirectOutputsWithoutGroups)
{
    struct Case {
        int maxcolno, outmode, colorgroup;
        bool warn;
    };
    const Case cases[] = {
        {8, kDirectLo, 0, true},        {8, kDirectHi, 0, true},       {6, kDirectLo, 0, true},
        {5, kDirectLo, 0, false},       {8, kOutmodeBinary, 0, false}, {8, kDirectLo, 1, false},
        {31, kOutmodeBinary, 1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(maxColNoTooHigh(c.maxcolno, c.outmode, c.colorgroup, kOutputs), c.warn)
            << c.maxcolno << "/" << c.outmode << "/" << c.colorgroup;
}

// The last element alone is changed, so a loop that stops one row early fails here. The same array
// with a count of 30 must stay quiet.
TEST(ModesLogic, GroupWarningLooksAtEveryRow)
{
    uint16_t groups[31] = {};
    groups[30] = 4;
    EXPECT_FALSE(groupsExceedOutputs(groups, 31, kDirectLo, 1, kOutputs)) << "group 4 is the last output";
    groups[30] = 5;
    EXPECT_TRUE(groupsExceedOutputs(groups, 31, kDirectLo, 1, kOutputs)) << "last row counts";
    EXPECT_TRUE(groupsExceedOutputs(groups, 31, kDirectHi, 1, kOutputs));
    EXPECT_FALSE(groupsExceedOutputs(groups, 30, kDirectLo, 1, kOutputs)) << "only the rows given";
    EXPECT_FALSE(groupsExceedOutputs(groups, 31, kOutmodeBinary, 1, kOutputs));
    // The 0 is the colour group switch: group 5 is still in the array, but must not matter while
    // groups are off.
    EXPECT_FALSE(groupsExceedOutputs(groups, 31, kDirectLo, 0, kOutputs));
    // BINARY puts groups 0..30 on its five lines; 31 is "no colour".
    groups[30] = 30;
    EXPECT_FALSE(groupsExceedOutputs(groups, 31, kOutmodeBinary, 1, kOutputs));
    groups[30] = 31;
    EXPECT_TRUE(groupsExceedOutputs(groups, 31, kOutmodeBinary, 1, kOutputs));
}

TEST(ModesLogic, ToleranceColumnAndUnknownModes)
{
    EXPECT_EQ(planeToleranceColumn(0), 3);
    EXPECT_EQ(planeToleranceColumn(1), 3);
    EXPECT_EQ(planeToleranceColumn(2), 4);
    EXPECT_EQ(planeToleranceColumn(3), 4);
    EXPECT_EQ(calcModeLayout(-1), nullptr);
    EXPECT_EQ(calcModeLayout(4), nullptr);
    EXPECT_FALSE(sourceView(4, 2).valid);
    EXPECT_FALSE(sourceView(-1, 0).valid);
    // The column evaluation mode 2 unmarks must be the one that carries the
    // tolerance in every mode.
    const char *tolerance[] = {"CTO", "siTO", "TOL", "TOL"};
    for (int c = 0; c <= 3; ++c) {
        // A null layout has to end the test here, because the next two lines dereference it.
        // Columns count from 1, hence the - 1 below: mode 2 gives column 4, index 3, label "TOL".
        ASSERT_NE(calcModeLayout(c), nullptr);
        EXPECT_EQ(calcModeLayout(c)->triple, c > 1);
        EXPECT_STREQ(calcModeLayout(c)->columnLabels[planeToleranceColumn(c) - 1], tolerance[c]);
    }
}

} // namespace
