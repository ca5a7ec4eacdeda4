#include "display/history.h"
// WIP
uint16_t xramp[4096], yramp[4096];
double rawbuf[300], intbuf[300];
uint16_t source = 0;
void InitGraphBuffers() {}
void ShowGraph() {}
void ShowGraphData2() {}
BandLimits bandLimits(uint16_t, uint16_t) { return {0, 0}; }
void appendSample(double *, double, double, double) {}
ZoomWindow zoomWindow(const uint16_t (*)[5], int, int, int, int) { return {}; }
