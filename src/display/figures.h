// The static figures other subsystems draw on the colour graphs (tolerance
// circles, the intensity band, the border line of the colour plane): the
// graph operations "plot a line, an arc by its box, a rectangle" and
// "delete all plots", for callers that do not see the graphs themselves.
// The live traces and cursors are never touched by these.
#pragma once

#include <cstdint>
#include <vector>

enum class ColourGraph { Plane, ZoomedPlane, Intensity, SideXY, SideXI, SideYI };

// A figure's enclosing box in axis coordinates: (x0, y0) the lower-left
// corner, (x1, y1) the upper-right one.
struct FigureBox {
    double x0, y0, x1, y1;
    friend bool operator==(const FigureBox &, const FigureBox &) = default;
};

// Removes the figures of one graph; it is redrawn soon.
void DeleteFigures(ColourGraph graph);
// A polyline through n points, one pixel wide.
void PlotFigureLine(ColourGraph graph, const uint16_t *xs, const uint16_t *ys, int n, uint32_t rgb);
// A full circle (ellipse) inside `box`, transparent inside.
void PlotFigureCircle(ColourGraph graph, const FigureBox &box, uint32_t rgb);
// The dark line a circle is framed in when its colour is too light to be
// seen on the graphs' white ground (WHITE, YELLOW, light greys); none for
// the others, which show as they are.
struct CircleOutline {
    bool drawn;
    uint32_t rgb;
    friend bool operator==(const CircleOutline &, const CircleOutline &) = default;
};
inline constexpr uint32_t kCircleOutlineRgb = 0x404040;
CircleOutline circleOutline(uint32_t rgb);
// A rectangle framed and filled in one colour.
void PlotFigureRectangle(ColourGraph graph, const FigureBox &box, uint32_t rgb);

// What a graph shows, for tests and for accessibility tools.
struct ShownFigure {
    FigureBox box;
    uint32_t rgb;
};
std::vector<ShownFigure> FigureCircles(ColourGraph graph);
std::vector<ShownFigure> FigureRectangles(ColourGraph graph);
// Lines, each as its point count and colour.
struct ShownLine {
    int points;
    uint32_t rgb;
};
std::vector<ShownLine> FigureLines(ColourGraph graph);
