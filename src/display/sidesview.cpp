/*
 * Keeps the three side projections of the colour space and the R, G, B strip in step with the
 * sensor. Each frame, ShowGraph3SidesView derives the wanted windows from the taught rows and the
 * live point, passes them through steadyWindow together with the last ones, and then moves the
 * cursors and traces. InitSidesViewCharts prepares the plots for this. What lasts between frames
 * is in SidesLive; sidesWindows and signalRange just compute.
 */
#include "display/sidesview.h"

#include "core/base.h"
#include "core/image.h"
#include "core/sensor.h"
#include "core/table.h"
#include "display/livecharts.h"
#include "ui/navigation.h"
#include "ui/panels.h"

#include "ui_sidesview_panel.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace
{

constexpr int kNoBound = 10000;
constexpr int kSignalAir = 15;
constexpr int kRgbColours[3] = {0xFF0000, 0x00A000, 0x0000FF};

// The live parts of this set's side-view charts.
struct SidesLive {
    livechart::Traces rgb;
    livechart::Cursor xy, xi, yi;
    // The windows used in the previous frame, which steadyWindow gets as its starting point for
    // the next.
    SidesWindows shown{};
};

SidesLive &live()
{
    return Panels().state<SidesLive>();
}

} // namespace

void InitSidesViewCharts()
{
    Sensor &sensor = CurrentSensor();
    Ui::SidesViewPanel &ui = sidesViewUi();
    SidesLive &l = live();
    for (QCustomPlot *p : {ui.GraphSideXY, ui.GraphSideXI, ui.GraphSideYI, ui.GraphSideRGB})
        livechart::prepare(p);
    livechart::plotStrip(ui.GraphSideRGB, l.rgb, kRgbColours, sensor.rawbuf);
    livechart::moveCursor(ui.GraphSideXY, l.xy, sensor.dataX, sensor.dataY);
    livechart::moveCursor(ui.GraphSideXI, l.xi, sensor.dataX, sensor.dataINT);
    livechart::moveCursor(ui.GraphSideYI, l.yi, sensor.dataY, sensor.dataINT);
}

void ShowGraph3SidesView(Sensor &sensor)
{
    Ui::SidesViewPanel &ui = sidesViewUi();
    SidesLive &l = live();
    // The row count is capped at the size of the table, so the scan cannot run past its end.
    const int rows = std::min<int>(anzVec, static_cast<int>(std::size(sensor.ctt)));
    const SidesWindows wanted = sidesWindows(sensor.ctt, rows, sensor.dataX, sensor.dataY, sensor.dataINT);
    SidesWindows &w = l.shown;
    w = {steadyWindow(w.xy, wanted.xy), steadyWindow(w.xi, wanted.xi), steadyWindow(w.yi, wanted.yi)};
    const bool movedXY = livechart::setWindow(ui.GraphSideXY, w.xy);
    const bool movedXI = livechart::setWindow(ui.GraphSideXI, w.xi);
    const bool movedYI = livechart::setWindow(ui.GraphSideYI, w.yi);
    const SignalRange s = signalRange(sensor.rawbuf);
    const bool movedRGB = livechart::setValueRange(ui.GraphSideRGB, s.lo, s.hi);
    livechart::moveCursor(ui.GraphSideXY, l.xy, sensor.dataX, sensor.dataY);
    livechart::moveCursor(ui.GraphSideXI, l.xi, sensor.dataX, sensor.dataINT);
    livechart::moveCursor(ui.GraphSideYI, l.yi, sensor.dataY, sensor.dataINT);
    livechart::plotStrip(ui.GraphSideRGB, l.rgb, kRgbColours, sensor.rawbuf);
    using livechart::Redraw;
    // A moved window shifts the whole picture and asks for a full redraw; otherwise the live layer
    // is enough.
    livechart::queueReplot(ui.GraphSideXY, movedXY ? Redraw::All : Redraw::Live);
    livechart::queueReplot(ui.GraphSideXI, movedXI ? Redraw::All : Redraw::Live);
    livechart::queueReplot(ui.GraphSideYI, movedYI ? Redraw::All : Redraw::Live);
    if (movedRGB)
        livechart::queueReplot(ui.GraphSideRGB, Redraw::All);
}

void ShowGraph3SidesView()
{
    ShowGraph3SidesView(CurrentSensor());
}

// Each taught row widens the bounds by its tolerance: a row of 500, 300, 800 with tolerance 20
// gives 480 to 520, 280 to 320 and 780 to 820. A low bound may fall below 0 here.
SidesWindows sidesWindows(const uint16_t (*rows)[5], int rowCount, int liveX, int liveY, int liveZ)
{
    int lo[3] = {kNoBound, kNoBound, kNoBound};
    int hi[3] = {0, 0, 0};
    for (int r = 0; r < rowCount; ++r) {
        if (!rowIsTaught(rows[r]))
            continue;
        const int tol = rows[r][3];
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], rows[r][c] - tol);
            hi[c] = std::max(hi[c], rows[r][c] + tol);
        }
    }
    // With no taught row the bounds are still 10000 and 0. Swapping them yields the span 0 to
    // 10000.
    for (int c = 0; c < 3; ++c)
        if (hi[c] < lo[c])
            std::swap(lo[c], hi[c]);
    const AxisSpan x = axisSpan(lo[0], hi[0], liveX);
    const AxisSpan y = axisSpan(lo[1], hi[1], liveY);
    const AxisSpan z = axisSpan(lo[2], hi[2], liveZ);
    return {squareWindow(x, y), squareWindow(x, z), squareWindow(y, z)};
}

// Reads 3 * kHistorySamples values, so the history must hold that many. Extremes of 100.7 and
// 900.2 are cut to 100 and 900 and give 85 to 915; a lowest value of 10 gives 0 instead of -5.
SignalRange signalRange(const double *history)
{
    double lo = 4096, hi = 0;
    for (int i = 0; i < 3 * kHistorySamples; ++i) {
        lo = std::min(lo, history[i]);
        hi = std::max(hi, history[i]);
    }
    return {std::max(static_cast<int>(lo) - kSignalAir, 0), static_cast<int>(hi) + kSignalAir};
}
