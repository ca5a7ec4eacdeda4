// The teach table drawn on the colour graphs: a tolerance circle around
// every row's colour, the intensity band of the row in the No.: field, the
// border line of the X/Y plane. Static figures, redrawn on request only;
// the live cursors move over them.
#pragma once

#include <functional>

// Circles on the zoomed colour plane and the side views, the border line
// of the colour plane, and the intensity band, from `ctt` and the table.
// Clears the colour plane's circles.
void InitGraphs();
// The intensity band of the row in the No.: field, from the table's cells
// as they stand, even before the next panel read.
void InitGraphInt2();
// Stops a running transfer, reads the panels, redraws as InitGraphs does
// and draws every row's circles on the colour plane as well.
void ApplyFromAll();
// How ApplyFromAll reads the panels into the parameter variables and
// `ctt`; the wiring gives the parameter panel's full read. Without it only
// the teach table is read.
void SetFiguresPanelRead(std::function<void()> read);
