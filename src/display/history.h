// Signal histories, the strip charts and the colour-plane cursors.
#pragma once

#include <cstdint>

extern uint16_t xramp[4096], yramp[4096];
extern double rawbuf[300]; // 100 samples of R, G, B, oldest first
extern double intbuf[300]; // 100 samples of INT, upper and lower band limit
extern uint16_t source;    // SOURCE view of the data panel

void InitGraphBuffers();
void ShowGraph();
void ShowGraphData2();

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
