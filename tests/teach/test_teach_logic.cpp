/*
 * Checks the arithmetic and the messages of teaching on plain numbers, without a panel or a
 * sensor. The tests run literal cases through the teach functions and compare the results, with a
 * trace that names the failing case in the longer lists. Two layouts of a table row run through
 * them: calcmodes 0 and 1, the pair modes, hold [X, Y, colour tolerance, intensity, intensity
 * tolerance], and calcmodes 2 and 3, the triple modes, hold [X, Y, intensity, tolerance, a fifth
 * word]. No test needs another to run first; only the inactive-row test carries state from step to
 * step.
 */
#include "teach/teach_logic.h"

#include <gtest/gtest.h>

#include <array>

using namespace teach;

namespace
{

struct TaughtCase {
    uint16_t calcmode, evalmode, pmode;
    uint16_t col3, col4, col5;
    bool writesCol5;
};

// Unlike every tolerance in the list, so it shows whether the intensity went to column 3 or to
// column 4.
constexpr uint16_t kInt = 1234; // intensity of the taught measurement
// Filler for column 5 where `writesCol5` is false; the test does not compare it then.
constexpr uint16_t kNone = 0;

// Every combination the rings offer, plus values outside the lists: every
// evaluation mode other than 1 and 2 and every power mode other than 0
// behave alike.
const TaughtCase kTaught[] = {
    // X/Y INT: T, INT, I(evalmode, pmode)
    {0, 0, 0, 100, kInt, 100, true},
    {0, 0, 1, 100, kInt, 50, true},
    {0, 1, 0, 200, kInt, 200, true},
    {0, 1, 1, 200, kInt, 100, true},
    {0, 2, 0, 40, kInt, 200, true},
    {0, 2, 1, 40, kInt, 100, true},
    {0, 3, 0, 100, kInt, 100, true},
    {0, 3, 1, 100, kInt, 50, true},
    {0, 7, 0, 100, kInt, 100, true},
    {0, 1, 9, 200, kInt, 100, true},
    // s/i M: T, M, always 50
    {1, 0, 0, 100, kInt, 50, true},
    {1, 0, 1, 100, kInt, 50, true},
    {1, 1, 0, 200, kInt, 50, true},
    {1, 1, 1, 200, kInt, 50, true},
    {1, 2, 0, 40, kInt, 50, true},
    {1, 2, 1, 40, kInt, 50, true},
    {1, 3, 0, 100, kInt, 50, true},
    {1, 3, 1, 100, kInt, 50, true},
    // X/Y/INT and s/i/M: INT, T, column 5 untouched
    {2, 0, 0, kInt, 100, kNone, false},
    {2, 0, 1, kInt, 100, kNone, false},
    {2, 1, 0, kInt, 200, kNone, false},
    {2, 1, 1, kInt, 200, kNone, false},
    {2, 2, 0, kInt, 40, kNone, false},
    {2, 2, 1, kInt, 40, kNone, false},
    {2, 3, 0, kInt, 100, kNone, false},
    {2, 3, 1, kInt, 100, kNone, false},
    {3, 0, 0, kInt, 100, kNone, false},
    {3, 0, 1, kInt, 100, kNone, false},
    {3, 1, 0, kInt, 200, kNone, false},
    {3, 1, 1, kInt, 200, kNone, false},
    {3, 2, 0, kInt, 40, kNone, false},
    {3, 2, 1, kInt, 40, kNone, false},
    {3, 3, 0, kInt, 100, kNone, false},
    {3, 3, 1, kInt, 100, kNone, false},
};

} // namespace

// The tolerance is 200 for evalmode 1, 40 for evalmode 2 and 100 otherwise. Calcmode 0 also
// derives column 5: 200 for evalmodes 1 and 2, else 100, halved when pmode is not 0, so evalmode 2
// with pmode 1 gives 40 and 100.
TEST(TeachLogic, TaughtColumnsOverAllModes)
{
    for (const TaughtCase &c : kTaught) {
        SCOPED_TRACE(testing::Message() << "calcmode " << c.calcmode << " evalmode " << c.evalmode << " pmode "
                                        << c.pmode);
        const TaughtColumns got = taughtColumns(c.calcmode, c.evalmode, c.pmode, kInt);
        EXPECT_EQ(got.col3, c.col3);
        EXPECT_EQ(got.col4, c.col4);
        EXPECT_EQ(got.writesCol5, c.writesCol5);
        if (c.writesCol5) {
            EXPECT_EQ(got.col5, c.col5);
        }
    }
}

// Changing family swaps columns 3 and 4 and replaces column 5, so a round trip does not restore
// the row: [11, 12, 130, 2400, 70] goes to [11, 12, 2400, 130, 1] and comes back as [11, 12, 130,
// 2400, 130].
TEST(TeachLogic, ToleranceMoveBetweenFamilies)
{
    using Row = std::array<uint16_t, 5>;
    struct Case {
        uint16_t from, to;
        Row before, after;
    };
    // X, Y and the three tolerance columns carry distinct values so that
    // any mix-up shows.
    const Case cases[] = {
        // pair -> triple: [X, Y, CTO, INT, ITO] -> [X, Y, INT, CTO, 1]
        {0, 2, {11, 12, 130, 2400, 70}, {11, 12, 2400, 130, 1}},
        {1, 3, {11, 12, 130, 2400, 70}, {11, 12, 2400, 130, 1}},
        {0, 3, {11, 12, 130, 2400, 70}, {11, 12, 2400, 130, 1}},
        {1, 2, {11, 12, 130, 2400, 70}, {11, 12, 2400, 130, 1}},
        // triple -> pair: [X, Y, INT, TOL, z] -> [X, Y, TOL, INT, TOL]
        {2, 0, {11, 12, 2400, 130, 9}, {11, 12, 130, 2400, 130}},
        {3, 1, {11, 12, 2400, 130, 9}, {11, 12, 130, 2400, 130}},
        {3, 0, {11, 12, 2400, 130, 9}, {11, 12, 130, 2400, 130}},
        // within a family, or no change: nothing moves
        {0, 1, {11, 12, 130, 2400, 70}, {11, 12, 130, 2400, 70}},
        {1, 0, {11, 12, 130, 2400, 70}, {11, 12, 130, 2400, 70}},
        {2, 3, {11, 12, 2400, 130, 9}, {11, 12, 2400, 130, 9}},
        {3, 2, {11, 12, 2400, 130, 9}, {11, 12, 2400, 130, 9}},
        {0, 0, {11, 12, 130, 2400, 70}, {11, 12, 130, 2400, 70}},
        {2, 2, {11, 12, 2400, 130, 9}, {11, 12, 2400, 130, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "calcmode " << c.from << " -> " << c.to);
        uint16_t row[5];
        std::copy(c.before.begin(), c.before.end(), row);
        moveTolerances(row, toleranceMove(c.from, c.to));
        EXPECT_EQ((Row{row[0], row[1], row[2], row[3], row[4]}), c.after);
    }
}

// With 31 rows the last number is 30, where the increment stops instead of wrapping to 0; without
// `inc` the number stays as it is.
TEST(TeachLogic, NextRowNumberStopsAtLastRow)
{
    struct Case {
        uint16_t n;
        bool inc;
        uint16_t next;
    };
    const Case cases[] = {
        {0, true, 1}, {29, true, 30}, {30, true, 30}, {0, false, 0}, {29, false, 29}, {30, false, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " inc " << c.inc);
        EXPECT_EQ(nextRowNumber(c.n, c.inc, 31), c.next);
    }
}

// A series taught into rows 5, 6, 7 with MAXCOL-No. 5 is told once; a
// row the sensor checks never; a new MAXCOL-No. that still leaves the row
// out is told again.
TEST(TeachLogic, InactiveRowToldOncePerMaxcolNo)
{
    struct Step {
        int row, maxcolno;
        bool inactive, told;
    };
    // The order matters, since `notice` remembers what it told. Row 7 is silent at MAXCOL-No. 5
    // but told at 6; row 5 is then active, and row 30 at 6 stays silent, so an active row in
    // between does not make it tell again.
    const Step steps[] = {
        {4, 5, false, false}, {5, 5, true, true},     {6, 5, true, false},  {7, 5, true, false},
        {0, 5, false, false}, {7, 6, true, true},     {5, 6, false, false}, {30, 6, true, false},
        {0, 0, true, true},   {30, 31, false, false}, {30, 30, true, true},
    };
    InactiveRowNotice notice;
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "row " << s.row << " maxcolno " << s.maxcolno);
        // A row is inactive when its number is not below MAXCOL-No.: row 5 at 5 is, row 4 is not.
        EXPECT_EQ(rowInactive(s.row, s.maxcolno), s.inactive);
        EXPECT_EQ(notice.tell(s.row, s.maxcolno), s.told);
    }
    // The advice is row + 1, 13 for row 12, the smallest MAXCOL-No. that takes the row in.
    EXPECT_EQ(inactiveRowText(12, 8),
              QStringLiteral(" Row 12 has been taught, but MAXCOL-No. is 8: \n"
                             " the sensor checks only rows 0 to 7, \n"
                             " so row 12 can never match. \n Raise MAXCOL-No. to 13 to use it. "));
    EXPECT_TRUE(inactiveRowText(3, 0).contains(QLatin1String("checks no row")));
    EXPECT_TRUE(inactiveRowText(3, 1).contains(QLatin1String("checks only row 0,")));
    EXPECT_EQ(inactiveRowNote(12, 8), QStringLiteral("Row 12 taught; it cannot match while MAXCOL-No. is 8"));
}

TEST(TeachLogic, RowNumberClampedToTable)
{
    EXPECT_EQ(clampRowNumber(-1, 31), 0);
    EXPECT_EQ(clampRowNumber(0, 31), 0);
    EXPECT_EQ(clampRowNumber(30, 31), 30);
    EXPECT_EQ(clampRowNumber(31, 31), 30);
    // 65535 must count as a large number; taken as a signed 16-bit value it would be -1 and give
    // 0.
    EXPECT_EQ(clampRowNumber(65535, 31), 30);
}

TEST(TeachLogic, MeanTeachToleranceChoices)
{
    using Row = std::array<uint16_t, 5>;
    struct Case {
        const char *what;
        uint16_t calcmode, evalmode;
        // The rings choose 0 the entered value, 1 the measured delta, 2 their sum, 3 the tolerance
        // already in the row. Evalmode 2 sets the colour tolerance to 40 whatever `cRing` says,
        // and `iRing` has no effect in the triple modes, where column 5 stays 9.
        int cRing, iRing;
        uint16_t cValue, iValue;
        Row after;
    };
    // Means X 500, Y 600, INT 3000; measured deltas: colour 7, intensity 9.
    // Rows before: pair [11, 12, CTO 130, INT 2400, ITO 70],
    // triple [11, 12, INT 2400, TOL 130, 9]; distinct so a mix-up shows.
    const Case cases[] = {
        {"pair value", 0, 0, 0, 0, 20, 30, {500, 600, 20, 3000, 30}},
        {"pair delta", 1, 0, 1, 1, 20, 30, {500, 600, 7, 3000, 9}},
        {"pair delta+value", 0, 1, 2, 2, 20, 30, {500, 600, 27, 3000, 39}},
        {"pair keep", 1, 3, 3, 3, 20, 30, {500, 600, 130, 3000, 70}},
        {"pair sum saturates", 0, 0, 2, 2, 65530, 65535, {500, 600, 65535, 3000, 65535}},
        {"pair evalmode 2 ignores the colour ring", 0, 2, 1, 1, 20, 30, {500, 600, 40, 3000, 9}},
        {"pair evalmode 2, keep", 1, 2, 3, 2, 20, 30, {500, 600, 40, 3000, 39}},
        {"triple value", 2, 0, 0, 1, 20, 30, {500, 600, 3000, 20, 9}},
        {"triple delta", 3, 1, 1, 0, 20, 30, {500, 600, 3000, 7, 9}},
        {"triple delta+value", 2, 0, 2, 2, 20, 30, {500, 600, 3000, 27, 9}},
        {"triple keep", 3, 0, 3, 0, 20, 30, {500, 600, 3000, 130, 9}},
        {"triple sum saturates", 2, 0, 2, 0, 65533, 30, {500, 600, 3000, 65535, 9}},
        {"triple evalmode 2", 3, 2, 2, 2, 20, 30, {500, 600, 3000, 40, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool pair = isPairMode(c.calcmode);
        uint16_t row[5] = {11, 12, uint16_t(pair ? 130 : 2400), uint16_t(pair ? 2400 : 130), uint16_t(pair ? 70 : 9)};
        MeanTeach t{};
        t.calcmode = c.calcmode;
        t.evalmode = c.evalmode;
        t.meanx = 500;
        t.meany = 600;
        t.meanint = 3000;
        t.deltaColour = 7;
        t.deltaIntensity = 9;
        t.colourChoice = c.cRing;
        t.intensityChoice = c.iRing;
        t.colourValue = c.cValue;
        t.intensityValue = c.iValue;
        // Changes `row` in place. Sums stop at the top of the range: 7 + 65530 is 65537, which
        // would wrap to 1 in 16 bits, so 65535 is expected.
        teachMeanIntoRow(row, t);
        EXPECT_EQ((Row{row[0], row[1], row[2], row[3], row[4]}), c.after);
    }
}
