// The three-sides view: the colour space of the triple calculation modes
// seen from three sides, plus the recent R, G, B signals.
#pragma once

#include "display/history.h"

#include <cstdint>

class Sensor;

// Refreshes ranges, cursors and the signal chart; runs every frame while a
// triple mode is set, whether the panel is shown or not.
void ShowGraph3SidesView(Sensor &sensor);
void ShowGraph3SidesView(); // on CurrentSensor()

// Pure helpers.
struct SidesWindows {
    ZoomWindow xy, xi, yi; // first/second, first/third, second/third coordinate
};
// Square windows around the taught spheres (w0..w2, tolerance w3) and the
// live point, one per pair of coordinates.
SidesWindows sidesWindows(const uint16_t (*rows)[5], int rowCount, int liveX, int liveY, int liveZ);
struct SignalRange {
    int lo, hi;
};
// Vertical range of the signal chart: the history's extremes with 15 counts
// of air, never below 0.
SignalRange signalRange(const double *history);
