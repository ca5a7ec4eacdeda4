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
    // The live point lies outside the taught bounds, so the window follows it.
    bool following = false;
};
// Square window around all taught rows (w0, w1 and the plane tolerance)
// and the live point, with a 25-count margin.
ZoomWindow zoomWindow(const uint16_t (*rows)[5], int rowCount, int calcMode, int liveX, int liveY);

// One axis of a zoomed window: the bounds of the taught rows stretched to
// take in the live value.
struct AxisSpan {
    int centre, extent;
    bool stretched = false; // by the live value
};
// Taught rows count only when one of their plane coordinates is above 10:
// a reset row holds 1 everywhere.
inline bool rowIsTaught(const uint16_t (&row)[5])
{
    return row[0] > 10 || row[1] > 10;
}
AxisSpan axisSpan(int lo, int hi, int live);
// The square window on two spans: the larger extent (the first when equal)
// around each centre, plus the margin.
ZoomWindow squareWindow(AxisSpan a, AxisSpan b);

// The window to show next, given the one shown and the one wanted. A
// window that follows the live point would move with every count of the
// sensor's noise, and each move redraws its graph whole, figures and all.
// So a following window is given kFollowSlack counts more on each side and
// stays while it still holds the wanted window and is not more than twice
// the slack wider; a window that does not follow is shown exactly.
inline constexpr int kFollowSlack = 25;
ZoomWindow steadyWindow(const ZoomWindow &shown, const ZoomWindow &wanted);
