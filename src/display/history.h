// Signal histories, the strip charts and the colour-plane cursors.
#pragma once

#include <cstdint>
#include <functional>

class QCustomPlot;

extern uint16_t xramp[4096], yramp[4096];
extern double rawbuf[300]; // 100 samples of R, G, B, oldest first
extern double intbuf[300]; // 100 samples of INT, upper and lower band limit
extern uint16_t source;    // SOURCE view of the data panel

inline constexpr int kHistorySamples = 100;
inline constexpr int kPointsPerScreen = 101;

void InitGraphBuffers();
// Where InitGraphBuffers learns which teach-table row's intensity band to
// record: the row chosen on the teach-table panel, as the wiring gives it.
void SetBandRowSource(std::function<uint16_t()> row);
void ShowGraph();
void ShowGraphData2();

// Gives the data panel's and the three-sides view's graphs their traces and
// cursors and the look they keep for the whole run. Call once after the
// panels are loaded; the per-frame operations also create whatever is
// missing, so calling it late or twice does no harm.
void InitDataPanelCharts();
// "Delete all plots" of one graph: removes the figures other subsystems
// drew (tolerance circles, band, border line) and keeps the live traces
// and cursors that belong to this subsystem. The graph is redrawn soon.
void DeleteGraphPlots(QCustomPlot *graph);
// DeleteGraphPlots on every colour graph: the colour plane, the zoomed
// colour plane and the intensity graph of the data panel and the three
// side views.
void ClearColourGraphs();

// Pure helpers.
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
