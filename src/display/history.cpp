#include "display/history.h"

#include "core/base.h"
#include "core/image.h"
#include "core/sensor.h"
#include "core/table.h"
#include "display/livecharts.h"
#include "display/sidesview.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_data_panel.h"
#include "ui_sidesview_panel.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

namespace
{

struct Ramps {
    uint16_t x[kRampEntries], y[kRampEntries];
};

const Ramps &ramps()
{
    static const Ramps r = [] {
        Ramps t{};
        for (int i = 0; i < kRampEntries; ++i) {
            t.x[i] = static_cast<uint16_t>(i);
            t.y[i] = static_cast<uint16_t>(kRampEntries - 1 - i);
        }
        return t;
    }();
    return r;
}

} // namespace

const uint16_t *xramp()
{
    return ramps().x;
}
const uint16_t *yramp()
{
    return ramps().y;
}

namespace
{

constexpr int kFullScale = 4095;
// The intensity graph has a fixed height; its cursor sits halfway up.
constexpr double kIntGraphHeight = 100.0;
constexpr double kIntCursorHeight = 50.0;

constexpr int kRgbColours[3] = {0xFF0000, 0x00A000, 0x0000FF};
// Intensity in dark cyan, the band limits in one muted colour so the band
// reads as a pair.
constexpr int kIntColours[3] = {0x008080, 0xC06000, 0xC06000};

// The live parts of this set's data panel charts.
struct DataPanelLive {
    livechart::Traces rgb, strip;
    livechart::Cursor plane, zoom, intensity;
    ZoomWindow zoomShown{};
    bool chartsReady = false;
};

DataPanelLive &live()
{
    return Panels().state<DataPanelLive>();
}

} // namespace

void InitDataPanelCharts()
{
    Sensor &sensor = CurrentSensor();
    Ui::DataPanel &ui = dataUi();
    DataPanelLive &l = live();
    for (QCustomPlot *p : {ui.GraphRGB, ui.GraphData1, ui.StripINT, ui.GraphData2, ui.GraphINT})
        livechart::prepare(p);
    // The fixed ranges of the colour planes and of the intensity axis
    // follow the calculation mode and are set with it; these two are ours.
    ui.GraphRGB->yAxis->setRange(0, kFullScale + 1);
    ui.GraphINT->yAxis->setRange(0, kIntGraphHeight);
    // The height carries no meaning; a scale there would only crowd the strip.
    ui.GraphINT->yAxis->setTickLabels(false);
    ui.GraphINT->yAxis->setTicks(false);
    livechart::plotStrip(ui.GraphRGB, l.rgb, kRgbColours, sensor.rawbuf);
    livechart::plotStrip(ui.StripINT, l.strip, kIntColours, sensor.intbuf);
    livechart::moveCursor(ui.GraphData1, l.plane, sensor.dataX, sensor.dataY);
    livechart::moveCursor(ui.GraphData2, l.zoom, sensor.dataX, sensor.dataY);
    livechart::moveCursor(ui.GraphINT, l.intensity, sensor.dataINT, kIntCursorHeight);
    InitSidesViewCharts();
    l.chartsReady = true;
}

void DeleteGraphPlots(QCustomPlot *graph)
{
    for (int i = graph->plottableCount() - 1; i >= 0; --i)
        if (!livechart::isLive(graph->plottable(i)))
            graph->removePlottable(i);
    for (int i = graph->itemCount() - 1; i >= 0; --i)
        if (!livechart::isLive(graph->item(i)))
            graph->removeItem(i);
    livechart::queueReplot(graph, livechart::Redraw::All);
}

void ClearColourGraphs()
{
    Ui::DataPanel &d = dataUi();
    Ui::SidesViewPanel &s = sidesViewUi();
    for (QCustomPlot *p : {d.GraphData1, d.GraphData2, d.GraphINT, s.GraphSideXY, s.GraphSideXI, s.GraphSideYI})
        DeleteGraphPlots(p);
}

// ---------------------------------------------------------------- per frame

namespace
{

// Which teach-table row's intensity band the strip draws, as the
// composition root gave it for this set of panels.
struct BandRowSource {
    std::function<uint16_t()> row;
};

std::function<uint16_t()> &bandRow()
{
    return Panels().state<BandRowSource>().row;
}

} // namespace

void SetBandRowSource(std::function<uint16_t()> row)
{
    bandRow() = std::move(row);
}

void InitGraphBuffers(Sensor &sensor)
{
    // The calculation mode cannot change during a transfer (its ring is
    // dimmed), and the table cannot either (an edit stops the transfer), so
    // the variables hold what the panels show.
    const int row = bandRow() ? std::min<int>(bandRow()(), anzVec - 1) : 0;
    const bool pair = sensor.calcmode < 2;
    const uint16_t v = sensor.ctt[row][pair ? 3 : 2];
    const uint16_t t = sensor.ctt[row][pair ? 4 : 3];
    const BandLimits band = bandLimits(v, t);
    appendSample(sensor.rawbuf, sensor.dataR, sensor.dataG, sensor.dataB);
    appendSample(sensor.intbuf, sensor.dataINT, band.upper, band.lower);
}

void InitGraphBuffers()
{
    InitGraphBuffers(CurrentSensor());
}

void ShowGraph(Sensor &sensor)
{
    if (!live().chartsReady)
        InitDataPanelCharts();
    Ui::DataPanel &ui = dataUi();
    DataPanelLive &l = live();
    switch (Panels().source) {
    case 0: livechart::plotStrip(ui.GraphRGB, l.rgb, kRgbColours, sensor.rawbuf); break;
    case 1:
        livechart::moveCursor(ui.GraphData1, l.plane, sensor.dataX, sensor.dataY);
        livechart::queueReplot(ui.GraphData1, livechart::Redraw::Live);
        break;
    case 2: livechart::plotStrip(ui.StripINT, l.strip, kIntColours, sensor.intbuf); break;
    case 3: ShowGraphData2(); break;
    default: break;
    }
    if (sensor.calcmode > 1)
        ShowGraph3SidesView();
}

void ShowGraph()
{
    ShowGraph(CurrentSensor());
}

void ShowGraphData2(Sensor &sensor)
{
    Ui::DataPanel &ui = dataUi();
    DataPanelLive &l = live();
    const int rows = std::min<int>(anzVec, static_cast<int>(std::size(sensor.ctt)));
    l.zoomShown = steadyWindow(l.zoomShown, zoomWindow(sensor.ctt, rows, sensor.calcmode, sensor.dataX, sensor.dataY));
    const bool moved = livechart::setWindow(ui.GraphData2, l.zoomShown);
    livechart::moveCursor(ui.GraphData2, l.zoom, sensor.dataX, sensor.dataY);
    livechart::moveCursor(ui.GraphINT, l.intensity, sensor.dataINT, kIntCursorHeight);
    livechart::queueReplot(ui.GraphData2, moved ? livechart::Redraw::All : livechart::Redraw::Live);
    livechart::queueReplot(ui.GraphINT, livechart::Redraw::Live);
}

void ShowGraphData2()
{
    ShowGraphData2(CurrentSensor());
}
