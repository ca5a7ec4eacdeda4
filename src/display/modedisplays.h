// What the operating modes show, hide and label on the data panel, the
// signal graph panel and the three-sides view. The modes decide; these
// only carry it out.
#pragma once

// Lamps OUT0..OUT4 with their labels: evaluation mode 3 puts the colour
// number itself on the outputs.
void ShowOutputLamps(bool shown);
// The TRIGGER display, shown while a trigger other than CONT is set.
void ShowTriggerDisplay(bool shown);
// COL and the colour's name.
void ShowColourNumber(bool shown);
// The GROUP display.
void ShowGroupNumber(bool shown);

// The SOURCE choice of the data panel, and the texts of its items with
// the values 1, 2 and 3.
int SourceChoice();
void LabelSourceChoices(const char *const items[3]);
// Which displays and graphs of the data panel the SOURCE choice shows.
struct SourceDisplays {
    bool rgbBars, rgbChart;
    bool xyiDisplays;
    bool planeGraph, zoomGraph;
    bool intStrip, intGraph;
};
void ShowSourceDisplays(const SourceDisplays &shown);

// The calculation mode's names of the three measured values and the scales
// of the colour graphs.
struct MeasuredValueLabels {
    const char *names[3];   // the X, Y and INT displays (data panel and signal graph panel)
    int xLabelBg, xValueBg; // X (s) display: label and value background
    int yLabelBg, yValueBg; // Y (i) display: label and value background
    double planeXMax, planeYMax;
    double intensityMax;
};
void LabelMeasuredValues(const MeasuredValueLabels &labels);
// The titles of the three-sides view's graphs.
void LabelSides(const char *const labels[3]);
