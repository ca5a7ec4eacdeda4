/*
 * Draws the rows of the teach table as static figures on the colour graphs. InitGraphs is the base
 * redraw: it deletes the old figures, then plots circles from `ctt`, while the intensity band
 * comes straight from the table's cells. ApplyFromAll and ShowRowColours both call it first and
 * add the colour plane's circles afterwards, since InitGraphs has just removed them. The reading
 * hook is kept in the state of the current panel set, so it must be set for that set before
 * ApplyFromAll can use it.
 */
#include "teach/colourplanes.h"

#include "core/attributes.h"
#include "core/base.h"
#include "core/image.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/table.h"
#include "display/figures.h"
#include "display/history.h"
#include "teach/teach_logic.h"
#include "teach/teachtable.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_teachtable_panel.h"

#include <utility>

namespace
{

constexpr uint32_t kBorderColour = 0xA0A0A0;
constexpr uint32_t kBandColour = 0x408080;
constexpr double kBandBottom = 0.0;
constexpr double kBandTop = 100.0;
constexpr int kRampPoints = 4096;

// How APPLY FROM ALL reads the panels of this set, as the composition root
// gave it.
struct FiguresPanelRead {
    std::function<void()> read;
};

// Returns a reference into the panel set's state, so SetFiguresPanelRead stores through the same
// access that ApplyFromAll tests and calls.
std::function<void()> &panelRead()
{
    return Panels().state<FiguresPanelRead>().read;
}

uint32_t rowColour(int row)
{
    // The mask drops the top byte, so 0xFF00FF00 becomes 0x00FF00.
    return static_cast<uint32_t>(CurrentSensor().sicolarr[row]) & 0xFFFFFF;
}

int tableRows()
{
    // The size of `ctt` caps the count, so the drawing loops stay inside the array even if
    // `anzVec` is larger.
    return std::min<int>(anzVec, static_cast<int>(std::size(CurrentSensor().ctt)));
}

void drawRowCircles(ColourGraph graph)
{
    Sensor &sensor = CurrentSensor();
    // Columns count from 1, hence the - 1 at the array access: column 3 in the pair modes is
    // `ctt[r][2]`.
    const int radiusColumn = teach::figureColumns(sensor.calcmode).radius;
    for (int r = 0; r < tableRows(); ++r)
        for (const FigureBox &box :
             teach::rowCircleBoxes(sensor.ctt[r][0], sensor.ctt[r][1], sensor.ctt[r][radiusColumn - 1]))
            PlotFigureCircle(graph, box, rowColour(r));
}

} // namespace

void SetFiguresPanelRead(std::function<void()> read)
{
    panelRead() = std::move(read);
}

void InitGraphInt2()
{
    Sensor &sensor = CurrentSensor();
    QTableWidget *table = ttUi().GridCtt;
    // The field counts rows from 0, the table from 1. With 31 rows, an entry of 40 is clamped to
    // 30 and reads table row 31.
    const int row = teach::clampRowNumber(ttUi().EditNo->value(), anzVec) + 1;
    const teach::FigureColumns cols = teach::figureColumns(sensor.calcmode);
    const teach::IntensityBand band = teach::intensityBand(GetTableCellVal(table, cols.intensity, row),
                                                           GetTableCellVal(table, cols.intensityTolerance, row));
    DeleteFigures(ColourGraph::Intensity);
    PlotFigureRectangle(ColourGraph::Intensity, {double(band.low), kBandBottom, double(band.high), kBandTop},
                        kBandColour);
}

void InitGraphs()
{
    Sensor &sensor = CurrentSensor();
    InitGraphInt2();
    for (ColourGraph g :
         {ColourGraph::Plane, ColourGraph::ZoomedPlane, ColourGraph::SideXY, ColourGraph::SideXI, ColourGraph::SideYI})
        DeleteFigures(g);
    // The mode ring's commit keeps `calcmode` in step with the panel.
    if (sensor.calcmode == 0 || sensor.calcmode == 2)
        PlotFigureLine(ColourGraph::Plane, xramp(), yramp(), kRampPoints, kBorderColour);
    // In the pair modes column 3 holds a tolerance, not an intensity, so the side views stay empty
    // after the deletion above.
    if (!teach::isPairMode(sensor.calcmode)) {
        for (int r = 0; r < tableRows(); ++r) {
            const uint16_t *row = sensor.ctt[r];
            const auto boxes = teach::sideViewBoxes(row[0], row[1], row[2], row[3]);
            PlotFigureCircle(ColourGraph::SideXY, boxes[0], rowColour(r));
            PlotFigureCircle(ColourGraph::SideXI, boxes[1], rowColour(r));
            PlotFigureCircle(ColourGraph::SideYI, boxes[2], rowColour(r));
        }
    }
    drawRowCircles(ColourGraph::ZoomedPlane);
}

void ApplyFromAll()
{
    CurrentLink().poll = 0;
    if (panelRead())
        panelRead()();
    else
        ReadTeachTables();
    InitGraphs();
    drawRowCircles(ColourGraph::Plane);
}

void ShowRowColours()
{
    // Must be noted before InitGraphs, which deletes these circles; asked afterwards, the answer
    // would be lost.
    const bool plane = !FigureCircles(ColourGraph::Plane).empty();
    bool drawn = plane;
    for (ColourGraph g : {ColourGraph::ZoomedPlane, ColourGraph::SideXY, ColourGraph::SideXI, ColourGraph::SideYI})
        drawn = drawn || !FigureCircles(g).empty();
    if (!drawn)
        return;
    InitGraphs();
    // The colour plane keeps the circles APPLY FROM ALL gave it.
    if (plane)
        drawRowCircles(ColourGraph::Plane);
}
