// Per-row attributes that live only on the PC: the indicator colour of each
// teach-table row, painted beside the row in three tables and used for the
// row's figures in the colour graphs.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// Entry r (0..30) of the sensor's `sicolarr` is the indicator colour of
// teach-table row r, 0xRRGGBB; entries 31..44 belong to no row but travel
// with the attribute file.
inline constexpr int kIndicatorColours = 45;

// The name the operator gave teach-table row `row` (0..30) on TABLE
// ATTRIBUTES; empty for no name, a row that does not exist (255: no row
// matched) or while nobody told where the names are.
QString RowName(int row);
// Where the names are: the table attributes panel, once it exists.
void SetRowNameSource(std::function<QString(int row)> source);
