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
// The rows' colours changed (TABLE ATTRIBUTES): the figures on the graphs
// are drawn again in them at once, the same figures as before; graphs
// without figures stay empty until GO draws them.
void ShowRowColours();
// How ApplyFromAll reads the panels into the parameter variables and
// `ctt`; the wiring gives the parameter panel's full read. Without it only
// the teach table is read.
void SetFiguresPanelRead(std::function<void()> read);
