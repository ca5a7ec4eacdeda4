// The real panels, built once per test program: every teach test works on
// the same window the operator sees, without the start-up connection.
#pragma once

#include "app/shell.h"
#include "app/toolkit.h"

#include <gtest/gtest.h>

inline void EnsurePanels()
{
    static const int built = LoadAndShowPanels();
    ASSERT_EQ(built, 0) << "a panel could not be built";
}
