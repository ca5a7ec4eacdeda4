// Signal histories, the strip charts and the colour-plane cursors.
#pragma once

#include "display/history_logic.h"

#include <cstdint>
#include <functional>

class Sensor;

class QCustomPlot;
class QObject;
class QString;

// The colour plane's border line: x rising from 0 to 4095, y falling from
// 4095 to 0. Computed once, on first use.
inline constexpr int kRampEntries = 4096;
const uint16_t *xramp();
const uint16_t *yramp();
// The signal histories are the sensor's `rawbuf` and `intbuf`.

inline constexpr int kPointsPerScreen = 101;

void InitGraphBuffers(Sensor &sensor);
void InitGraphBuffers(); // on CurrentSensor()
// Where InitGraphBuffers learns which teach-table row's intensity band to
// record: the row chosen on the teach-table panel, as the wiring gives it.
void SetBandRowSource(std::function<uint16_t()> row);
void ShowGraph(Sensor &sensor);
void ShowGraph(); // on CurrentSensor()
void ShowGraphData2(Sensor &sensor);
void ShowGraphData2(); // on CurrentSensor()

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
// What a graph shows, as an assistive tool reads it: the newest value of
// each trace, where the cursor stands, how many figures are drawn.
QString GraphValueText(const QObject *graph);
