// The cube-root table the sensor keeps at 0x1700: computed with the power
// function and the double nearest to 1/3, truncated.
#include "core/cuberoot.h"
#include "core/factors.h"
#include "core/sensor.h"

#include <gtest/gtest.h>

#include <cmath>

// Checks the table by fixed entries, by comparison with std::cbrt, through the buffer Calc3rdRoot
// fills, and by its split into blocks. Entry 32 shows the effect of truncation: 16 * 32 is 512,
// whose root times 1000 is 8000, yet the table holds 7999. The double nearest to 1/3 lies slightly
// below it, so the power falls just under 8.
TEST(CubeRootTable, HasTheValuesTheSensorWasBuiltAgainst)
{
    const auto t = CubeRootTable();
    const std::pair<int, uint16_t> cases[] = {
        {0, 0},
        {1, 2519},
        {2, 3174},
        {3, 3634},
        {4, 3999},
        {255, 15979},
        // 64, 512 and 1728 are perfect cubes: one below the exact root.
        {32, 7999},
        {108, 11999},
    };
    for (const auto &[i, want] : cases)
        EXPECT_EQ(t[static_cast<size_t>(i)], want) << "entry " << i;
}

TEST(CubeRootTable, EveryEntryIsTheTruncatedRootOrOneBelowItAndTheTableRises)
{
    const auto t = CubeRootTable();
    // Starts at 1 because the rise is tested against entry i - 1.
    for (int i = 1; i < 256; ++i) {
        const double exact = std::cbrt(16.0 * i) * 1000.0;
        EXPECT_LE(t[static_cast<size_t>(i)], static_cast<int>(exact)) << i;
        EXPECT_GE(t[static_cast<size_t>(i)], static_cast<int>(exact) - 1) << i;
        EXPECT_GT(t[static_cast<size_t>(i)], t[static_cast<size_t>(i - 1)]) << i;
    }
}

TEST(CubeRootTable, Calc3rdRootFillsTheTableThatIsSent)
{
    Sensor &cs = CurrentSensor();
    // No table value reaches 0xFFFF, so an entry that Calc3rdRoot leaves out shows up.
    std::fill(std::begin(cs.data3rdRoot), std::end(cs.data3rdRoot), uint16_t{0xFFFF});
    Calc3rdRoot();
    const auto t = CubeRootTable();
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(cs.data3rdRoot[i], t[static_cast<size_t>(i)]) << i;
}

TEST(CubeRootTable, NineteenBlocksCarryAllEntries)
{
    int total = 0;
    for (int k = 0; k < kCubeRootBlocks; ++k)
        total += CubeRootBlockCount(k);
    EXPECT_EQ(total, 256);
    // Blocks 0 to 17 carry 14 entries apiece, 252 together; the last block takes the remaining 4.
    EXPECT_EQ(CubeRootBlockCount(17), 14);
    EXPECT_EQ(CubeRootBlockCount(18), 4);
}
