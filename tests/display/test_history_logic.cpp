// The signal-history and zoom-window rules over plain values.
#include "display/history_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace
{

TEST(BandLimits, StayInsideTheSignalRange)
{
    const struct {
        uint16_t v, t;
        int upper, lower;
    } cases[] = {
        {2000, 100, 2100, 1900}, {4000, 200, 4095, 3800}, {100, 300, 400, 0},
        {4095, 0, 4095, 4095},   {65535, 65535, 4095, 0}, // no 16-bit wrap-around turns the band over
    };
    for (const auto &c : cases) {
        const BandLimits b = bandLimits(c.v, c.t);
        EXPECT_EQ(b.upper, c.upper) << c.v << "+" << c.t;
        EXPECT_EQ(b.lower, c.lower) << c.v << "-" << c.t;
    }
}

TEST(AppendSample, ShiftsOneSampleOutAndTheNewOneIn)
{
    double history[300] = {};
    appendSample(history, 1, 2, 3);
    // Before 100 samples the older part stays at zero.
    for (int i = 0; i < 297; ++i)
        ASSERT_EQ(history[i], 0) << i;
    EXPECT_EQ(history[297], 1);
    EXPECT_EQ(history[298], 2);
    EXPECT_EQ(history[299], 3);

    for (int n = 2; n <= 101; ++n)
        appendSample(history, n, 1000 + n, 2000 + n);
    // Sample n sits at k = n - 2 now: sample 1 has fallen out.
    for (int k = 0; k < 100; ++k) {
        ASSERT_EQ(history[3 * k], k + 2) << k;
        ASSERT_EQ(history[3 * k + 1], 1000 + k + 2) << k;
        ASSERT_EQ(history[3 * k + 2], 2000 + k + 2) << k;
    }
}

using Rows = std::vector<std::array<uint16_t, 5>>;

ZoomWindow zoom(const Rows &rows, int calcMode, int x, int y)
{
    uint16_t table[31][5] = {};
    for (size_t r = 0; r < rows.size(); ++r)
        std::copy(rows[r].begin(), rows[r].end(), table[r]);
    return zoomWindow(table, 31, calcMode, x, y);
}

void expectWindow(const ZoomWindow &w, int xmin, int xmax, int ymin, int ymax)
{
    EXPECT_EQ(w.xmin, xmin);
    EXPECT_EQ(w.xmax, xmax);
    EXPECT_EQ(w.ymin, ymin);
    EXPECT_EQ(w.ymax, ymax);
}

TEST(ZoomWindow, WorkedExample)
{
    // (1000, 1200) tolerance 50 and (1400, 1000) tolerance 100, live (1800, 1100).
    expectWindow(zoom({{1000, 1200, 50, 0, 0}, {1400, 1000, 100, 0, 0}}, 0, 1800, 1100), 925, 1825, 625, 1525);
}

TEST(ZoomWindow, ToleranceColumnFollowsTheCalculationMode)
{
    // Column 3 is the plane tolerance in the pair modes, column 4 (TOL) in
    // the triple modes; the other one must not count.
    const Rows rows = {{2000, 2000, 100, 300, 9}};
    expectWindow(zoom(rows, 1, 2000, 2000), 1875, 2125, 1875, 2125);
    expectWindow(zoom(rows, 2, 2000, 2000), 1675, 2325, 1675, 2325);
    expectWindow(zoom(rows, 3, 2000, 2000), 1675, 2325, 1675, 2325);
}

TEST(ZoomWindow, WithoutTaughtRowsSpansTheWholePlane)
{
    const Rows reset(31, {1, 1, 1, 1, 1});
    for (const Rows &rows : {Rows{}, reset, Rows{{10, 10, 500, 500, 500}}}) {
        expectWindow(zoom(rows, 0, 0, 0), -25, 10025, -25, 10025);
        expectWindow(zoom(rows, 2, 10000, 4095), -25, 10025, -25, 10025);
    }
    // One coordinate above 10 is enough to count.
    expectWindow(zoom({{11, 0, 5, 0, 0}}, 0, 11, 0), -19, 41, -30, 30);
}

TEST(ZoomWindow, LivePointOutsideStretchesWithTruncatedHalving)
{
    const Rows rows = {{1000, 1000, 100, 0, 0}};
    // Far right, even extent: the point lies 25 counts inside the border.
    ZoomWindow w = zoom(rows, 0, 3000, 1000);
    EXPECT_EQ(w.xmax - 3000, 25);
    expectWindow(w, 875, 3025, -75, 2075);
    // Odd extent: the halving drops a count, so 24.
    w = zoom(rows, 0, 3001, 1000);
    EXPECT_EQ(w.xmax - 3001, 24);
    // Below the bounds on y: the y extent is the larger one now and sets
    // the size of the square.
    expectWindow(zoom(rows, 0, 1000, 100), 475, 1525, 75, 1125);
}

TEST(ZoomWindow, AFollowingWindowStaysThroughNoiseAndMovesWhenItMust)
{
    const Rows rows = {{1000, 1000, 100, 0, 0}};
    const ZoomWindow inside = zoom(rows, 0, 1000, 1000);
    EXPECT_FALSE(inside.following);
    // A window that does not follow is shown as it is, whatever was shown.
    const ZoomWindow first = steadyWindow({}, zoom(rows, 0, 3000, 1000));
    ASSERT_TRUE(first.following);
    expectWindow(first, 850, 3050, -100, 2100);
    expectWindow(steadyWindow(first, inside), 875, 1125, 875, 1125);

    struct Step {
        int liveX;
        bool stays;
    };
    // Noise of a few counts either way keeps the window; leaving it or
    // coming back a long way moves it.
    const Step steps[] = {{3010, true}, {2990, true}, {3024, true}, {3026, false}, {2800, false}};
    ZoomWindow shown = first;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.liveX);
        const ZoomWindow wanted = zoom(rows, 0, s.liveX, 1000);
        const ZoomWindow next = steadyWindow(shown, wanted);
        EXPECT_LE(next.xmin, wanted.xmin);
        EXPECT_GE(next.xmax, wanted.xmax);
        EXPECT_GE(next.xmax - s.liveX, 25) << "the live point too near the border";
        EXPECT_EQ(next.xmin == shown.xmin && next.xmax == shown.xmax, s.stays);
        shown = next;
    }
}

} // namespace
