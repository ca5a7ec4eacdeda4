/*
 * Pure integer and array arithmetic for the graphs, with no state kept between calls. zoomWindow
 * gathers the taught rows' bounds, axisSpan stretches each axis to the live value, and
 * squareWindow joins the two spans into one square. steadyWindow then takes that result with the
 * window on screen and decides whether the view moves.
 */
#include "display/history_logic.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{

constexpr int kFullScale = 4095;
constexpr int kZoomMargin = 25;
// Nothing taught stretches a window further than this.
constexpr int kNoBound = 10000;

} // namespace

BandLimits bandLimits(uint16_t v, uint16_t t)
{
    // Wide enough that no pair of 16-bit cells wraps around; within the
    // sensor's range this is the same as 16-bit arithmetic.
    const int upper = int{v} + int{t};
    const int lower = int{v} - int{t};
    return {std::min(upper, kFullScale), std::max(lower, 0)};
}

void appendSample(double *history, double a, double b, double c)
{
    constexpr int n = 3 * kHistorySamples;
    // The ranges overlap, hence memmove. The oldest triple at 0..2 drops out and the newest lands
    // at 297..299.
    std::memmove(history, history + 3, (n - 3) * sizeof(double));
    history[n - 3] = a;
    history[n - 2] = b;
    history[n - 1] = c;
}

AxisSpan axisSpan(int lo, int hi, int live)
{
    // With bounds 100..200 and live 300, the span becomes centre 200, extent 200.
    if (live > hi) {
        const int extent = live - lo;
        return {lo + extent / 2, extent, true};
    }
    if (live < lo) {
        const int extent = hi - live;
        return {live + extent / 2, extent, true};
    }
    const int extent = hi - lo;
    return {lo + extent / 2, extent};
}

ZoomWindow squareWindow(AxisSpan a, AxisSpan b)
{
    const int half = std::max(a.extent, b.extent) / 2 + kZoomMargin;
    return {a.centre - half, a.centre + half, b.centre - half, b.centre + half, a.stretched || b.stretched};
}

ZoomWindow zoomWindow(const uint16_t (*rows)[5], int rowCount, int calcMode, int liveX, int liveY)
{
    // The mode picks which column holds the tolerance.
    const int k = calcMode < 2 ? 2 : 3;
    int xmin = kNoBound, ymin = kNoBound, xmax = 0, ymax = 0;
    for (int r = 0; r < rowCount; ++r) {
        if (!rowIsTaught(rows[r]))
            continue;
        const int x = rows[r][0], y = rows[r][1], tol = rows[r][k];
        xmin = std::min(xmin, x - tol);
        xmax = std::max(xmax, x + tol);
        ymin = std::min(ymin, y - tol);
        ymax = std::max(ymax, y + tol);
    }
    // Only true when no row is taught: 10000 and 0 swap to 0..10000, which the margin widens to
    // -25..10025.
    if (xmax < xmin)
        std::swap(xmin, xmax);
    if (ymax < ymin)
        std::swap(ymin, ymax);
    return squareWindow(axisSpan(xmin, xmax, liveX), axisSpan(ymin, ymax, liveY));
}

ZoomWindow steadyWindow(const ZoomWindow &shown, const ZoomWindow &wanted)
{
    if (!wanted.following)
        return wanted;
    const bool holds = shown.xmin <= wanted.xmin && shown.xmax >= wanted.xmax && shown.ymin <= wanted.ymin &&
                       shown.ymax >= wanted.ymax;
    // Both windows are square, so one side tells how much wider it is.
    const bool snug = (shown.xmax - shown.xmin) - (wanted.xmax - wanted.xmin) <= 4 * kFollowSlack;
    // A fresh following window is 50 counts wider than wanted; it is kept until that excess passes
    // 100.
    if (shown.following && holds && snug)
        return shown;
    return {wanted.xmin - kFollowSlack, wanted.xmax + kFollowSlack, wanted.ymin - kFollowSlack,
            wanted.ymax + kFollowSlack, true};
}
