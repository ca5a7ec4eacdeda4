// The size the main window goes back to when a view that made it grow
// (GRAPH, the three-sides view) closes.
#include "ui/windowfit.h"

#include <gtest/gtest.h>

namespace
{

TEST(WindowFit, GoesBackUnlessTheOperatorResizedAndNeverBelowTheContent)
{
    struct Case {
        const char *name;
        // Rows fill these by position and all five are QSize, so a swapped pair still compiles. A
        // row with now equal to grownTo expects before; otherwise it expects now.
        QSize before, grownTo, now, needed, result;
    };
    // The needed size is a floor for width and height separately: 1180x600 with 1100x740 needed
    // gives 1180x740.
    const Case cases[] = {
        {"grew for the view, untouched", {1180, 779}, {1180, 964}, {1180, 964}, {1000, 700}, {1180, 779}},
        {"did not grow at all", {1180, 779}, {1180, 779}, {1180, 779}, {1000, 700}, {1180, 779}},
        {"operator made it larger while open", {1180, 779}, {1180, 964}, {1400, 990}, {1000, 700}, {1400, 990}},
        {"operator made it smaller while open", {1180, 779}, {1180, 964}, {1180, 900}, {1000, 700}, {1180, 900}},
        {"content now needs more than before", {1180, 600}, {1180, 964}, {1180, 964}, {1100, 740}, {1180, 740}},
        {"the operator's size below what the content needs",
         {900, 600},
         {1180, 964},
         {800, 500},
         {1000, 700},
         {1000, 700}},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the name tells which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(windowfit::sizeAfterClose(c.before, c.grownTo, c.now, c.needed), c.result) << c.name;
}

} // namespace
