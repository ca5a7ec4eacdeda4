// The arithmetic of the white-light calibration: factors from the means,
// their checks in order, the means of a measurement.
#include "core/calibration.h"

#include <gtest/gtest.h>

namespace
{

// One row of the table below. The factors are compared for passed rows alone, so the others leave
// them empty.
struct Case {
    const char *what;
    uint16_t setvalue, maxdelta;
    CalibMeans means;
    CalibVerdict verdict;
    std::array<uint16_t, 3> factors; // when passed
};

// A factor is set value * 1024 / mean, cut to a whole number: 1000 * 1024 / 1025 = 999.02 gives
// 999, and 1000 * 1024 / 1100 = 930.9 gives 930. The fourth mean is the spread, taken as given and
// not derived from the other three. The row with 4000 and a maximum of 0 breaks both rules, so its
// verdict shows which check comes first.
const Case kCases[] = {
    {"worked example: 2000 * 1024 / 2048", 2000, 200, {2048, 2048, 2048, 10}, CalibVerdict::Passed, {1000, 1000, 1000}},
    {"worked example: blue 1500 gives 1365", 2000, 200, {2048, 2048, 1500, 10}, CalibVerdict::FactorOutOfRange, {}},
    {"750 passes", 750, 200, {1024, 1024, 1024, 0}, CalibVerdict::Passed, {750, 750, 750}},
    {"1300 passes", 1300, 200, {1024, 1024, 1024, 0}, CalibVerdict::Passed, {1300, 1300, 1300}},
    {"749 fails", 749, 200, {1024, 1024, 1024, 0}, CalibVerdict::FactorOutOfRange, {}},
    {"1301 fails", 1301, 200, {1024, 1024, 1024, 0}, CalibVerdict::FactorOutOfRange, {}},
    {"green alone out of range", 1000, 200, {1024, 1400, 1024, 0}, CalibVerdict::FactorOutOfRange, {}},
    {"truncated, not rounded", 1000, 200, {1023, 1025, 1100, 0}, CalibVerdict::Passed, {1000, 999, 930}},
    {"mean 0 counts as 1: set value 1", 1, 200, {0, 0, 0, 0}, CalibVerdict::Passed, {1024, 1024, 1024}},
    {"mean 0 counts as 1: set value 2000", 2000, 200, {0, 2048, 2048, 0}, CalibVerdict::FactorOutOfRange, {}},
    {"spread equal to the maximum passes",
     2000,
     200,
     {2048, 2048, 2048, 200},
     CalibVerdict::Passed,
     {1000, 1000, 1000}},
    {"spread one above the maximum fails", 2000, 200, {2048, 2048, 2048, 201}, CalibVerdict::SpreadTooHigh, {}},
    {"spread is checked before the range", 4000, 0, {1, 1, 1, 1}, CalibVerdict::SpreadTooHigh, {}},
    {"largest inputs do not overflow", 65535, 65535, {1, 1, 1, 0}, CalibVerdict::FactorOutOfRange, {}},
};

TEST(CheckCalibration, DecidesAndComputesAsTheOperatorIsTold)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        const CalibOutcome o = CheckCalibration(c.setvalue, c.maxdelta, c.means);
        EXPECT_EQ(o.verdict, c.verdict);
        if (c.verdict == CalibVerdict::Passed) {
            EXPECT_EQ(o.factors, c.factors);
        }
    }
    // The product is 67 107 840, far beyond 16 bits, so the result must not be narrowed before the
    // range check.
    EXPECT_EQ(CalibrationFactor(65535, 0), 65535u * 1024u);
}

// Red gives 204 799 / 100 = 2047.99 and so 2047: one lower frame in a hundred takes the mean down
// a whole step.
TEST(CalibSums, MeansAreTruncatedAndSpreadIsPeakToPeak)
{
    CalibSums s;
    for (int i = 0; i < 99; ++i)
        s.add(2048, 1000, 3000);
    s.add(2047, 1000, 3000); // red sums to 204 799
    const CalibMeans m = MeansOf(s);
    EXPECT_EQ(s.frames, 100);
    EXPECT_EQ(s.r, 204799u);
    EXPECT_EQ(m.r, 2047);
    EXPECT_EQ(m.g, 1000);
    EXPECT_EQ(m.b, 3000);
    EXPECT_EQ(m.d, 2000);
    EXPECT_EQ(ChannelSpread(5, 5, 5), 0);
    EXPECT_EQ(ChannelSpread(0, 4095, 7), 4095);
    // With no frames added the means are 0, and there must be no division by the frame count.
    const CalibMeans none = MeansOf(CalibSums{});
    EXPECT_EQ(none.r + none.g + none.b + none.d, 0);
}

} // namespace
