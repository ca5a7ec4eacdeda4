// The controls that could start a second transaction while one runs: the
// program's own list, every name of which must find its control.
#pragma once

#include "ui/navigation.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

inline std::vector<QWidget *> transferControls()
{
    std::vector<QWidget *> controls = DimmedControls();
    EXPECT_EQ(std::count(controls.begin(), controls.end(), nullptr), 0)
        << "a dimmed control's name finds no control on its panel";
    controls.erase(std::remove(controls.begin(), controls.end(), nullptr), controls.end());
    return controls;
}
