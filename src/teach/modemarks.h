// What the operating modes mark on the teach, group and attribute tables:
// the teach table's column titles and tolerance marks, the row labels of
// the rows in use, and the colour groups' switch.
#pragma once

#include <cstdint>

// The titles of teach-table columns 1 to 5.
void LabelTeachColumns(const char *const labels[5]);
// Marks a teach-table column (1 to 5) as a tolerance in use (a bold header)
// or not (a grey one), and whether it is marked.
void MarkTeachColumn(int column, bool marked);
bool TeachColumnMarked(int column);
// Row `row`'s label colour in the teach, group and attribute tables.
void ColourRowLabels(int row, int colour);
// The switch of the colour groups, and the group number of `row` (1..31) in
// the group table.
bool ColorGroupsSwitchedOn();
void SwitchColorGroupsOff();
uint16_t GroupOnPanel(int row);
