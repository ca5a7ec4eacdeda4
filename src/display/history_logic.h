// The plain-value rules behind the signal histories and the zoomed colour
// plane: the intensity band, the shifting of a history, and the square
// window around the taught rows and the live point. history.cpp applies
// them to the panels.
#pragma once

#include <cstdint>

inline constexpr int kHistorySamples = 100;

struct BandLimits {
    int upper, lower;
};
// Band around intensity v with tolerance t, kept inside 0..4095.
BandLimits bandLimits(uint16_t v, uint16_t t);
// Appends one sample of three traces to an interleaved 100-sample history.
void appendSample(double *history, double a, double b, double c);
struct ZoomWindow {
    int xmin, xmax, ymin, ymax;
};
// Square window around all taught rows (w0, w1 and the plane tolerance)
// and the live point, with a 25-count margin.
ZoomWindow zoomWindow(const uint16_t (*rows)[5], int rowCount, int calcMode, int liveX, int liveY);

// One axis of a zoomed window: the bounds of the taught rows stretched to
// take in the live value.
struct AxisSpan {
    int centre, extent;
};
// Taught rows count only when one of their plane coordinates is above 10:
// a reset row holds 1 everywhere.
inline bool rowIsTaught(const uint16_t (&row)[5]) { return row[0] > 10 || row[1] > 10; }
AxisSpan axisSpan(int lo, int hi, int live);
// The square window on two spans: the larger extent (the first when equal)
// around each centre, plus the margin.
ZoomWindow squareWindow(AxisSpan a, AxisSpan b);
