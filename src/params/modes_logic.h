// The decisions behind the operating modes, over plain values: which names,
// colours and ranges a calculation mode brings, which views a SOURCE choice
// shows, which teach-table rows are active and when a configuration is
// worth a warning. The glue in modes.cpp applies them to the panels.
#pragma once

#include <cstdint>

namespace modes
{

inline constexpr int kOutmodeBinary = 1;
inline constexpr int kActiveRowColour = 0x008000;
inline constexpr int kInactiveRowColour = 0xFF0000;

// Everything that a calculation mode renames or rescales.
struct CalcModeLayout {
    bool triple;                  // X/Y/INT or s/i/M: a sphere, not a circle and a band
    const char *columnLabels[5];  // teach-table columns 1 to 5
    const char *sourceItems[3];   // SOURCE items with the values 1, 2, 3
    const char *sideLabels[3];    // three-sides view graphs; unused in the pair modes
    const char *displayLabels[3]; // X, Y and INT displays (data panel and signal graph panel)
    int xLabelBg, xValueBg;       // X (s) display: label and value background
    int yLabelBg, yValueBg;       // Y (i) display: label and value background
    double planeXMax, planeYMax;  // colour-plane graph, both axes from 0
    double intensityMax;          // intensity strip chart (y) and intensity graph (x), from 0
};

// nullptr for a value outside 0 to 3: such a mode changes nothing.
const CalcModeLayout *calcModeLayout(int calcmode);

// The teach-table column that holds the plane (or sphere) tolerance.
inline int planeToleranceColumn(int calcmode)
{
    return calcmode < 2 ? 3 : 4;
}

// Label colour of table row `row` (counted from 1; it shows teach-table
// row row - 1) when the first `maxcolno` rows are evaluated.
inline int rowLabelColour(int row, int maxcolno)
{
    return row <= maxcolno ? kActiveRowColour : kInactiveRowColour;
}

// More active rows than outputs only works when the outputs carry a binary
// number or a group does the mapping.
inline bool maxColNoTooHigh(int maxcolno, int outmode, int colorgroup, int outputs)
{
    return maxcolno > outputs && outmode != kOutmodeBinary && colorgroup == 0;
}

// With groups on, whether any group number is one the output mode cannot
// show: beyond the last output in a direct mode, above 30 in BINARY.
bool groupsExceedOutputs(const uint16_t *cells, int rows, int outmode, int colorgroup, int outputs);

// What the data panel shows for a SOURCE choice.
struct SourceView {
    bool valid; // false: an unknown choice changes nothing
    bool rgbBars, rgbChart;
    bool xyiDisplays;
    bool planeGraph, zoomGraph;
    bool intStrip, intGraph;
    bool sidesView; // display the three-sides view panel (never hides it)
};
SourceView sourceView(int source, int calcmode);

} // namespace modes
