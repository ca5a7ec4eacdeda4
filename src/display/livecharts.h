// What the live display draws on its graphs itself: history traces and
// cursors. These objects share their graphs with the tolerance figures of
// the teach table, outlive every "delete all plots", and are updated in
// place once per frame, so a frame allocates nothing.
// Only for the few files of display/ that draw graphs: it pulls in the
// graph library's large header.
#pragma once

#include "display/history.h"

#include <QPointer>
#include <qcustomplot.h>

namespace livechart
{

// A cursor: a horizontal and a vertical line through a point, across the
// axis rectangle. Drawn as one-pixel rectangles, which the paint engine
// fills row by row in a fraction of the time it takes to step along a line.
class Crosshair : public QCPAbstractItem
{
    Q_OBJECT
  public:
    explicit Crosshair(QCustomPlot *plot);
    QCPItemPosition *const position;
    void setColor(const QColor &colour) { colour_ = colour; }
    double selectTest(const QPointF &, bool, QVariant *) const override { return -1; }
    // Marks for repaint, on `plot`, the rows and columns the cursor leaves
    // and reaches since it was last marked, and takes its place now as
    // shown. A redraw of the whole graph shows it too: `forget` then only
    // takes the place.
    void markMove(QWidget *plot, bool forget = false);

  protected:
    void draw(QCPPainter *painter) override;

  private:
    QColor colour_ = Qt::black;
    QPoint shown_;
    QRect shownClip_;
};

// A history trace: a graph whose points are joined by one polyline drawn
// straight from its data. The library's own drawing first copies the data
// into a list of lines and checks it for gaps, fills, sampling and
// selection, none of which a live trace has; where one does, the library
// draws it.
class StripTrace : public QCPGraph
{
    Q_OBJECT
  public:
    StripTrace(QCPAxis *keyAxis, QCPAxis *valueAxis) : QCPGraph(keyAxis, valueAxis) {}

  protected:
    void draw(QCPPainter *painter) override;

  private:
    QVector<QPointF> points_;
};

using Traces = QPointer<QCPGraph>[3];
using Cursor = QPointer<Crosshair>;

// The look every live graph keeps: thin pens, no antialiasing, a layer
// above the figures for the cursors, and a redraw when it is shown again
// after frames went by while it was hidden. Idempotent.
void prepare(QCustomPlot *plot);
// Whether an object on a graph belongs to the live display.
bool isLive(const QObject *object);

// Points the history traces at an interleaved 100-sample history: three
// traces of 100 points at x = 1..100 on a screen of 101 points, newest at
// the right edge. Creates the traces when missing.
void plotStrip(QCustomPlot *plot, Traces &traces, const int (&colours)[3], const double *history);
// Cursor 1 of a graph, created when missing.
void moveCursor(QCustomPlot *plot, Cursor &cursor, double x, double y);
// Both axis ranges, or the value axis range; true when anything changed.
bool setWindow(QCustomPlot *plot, const ZoomWindow &w);
bool setValueRange(QCustomPlot *plot, double lower, double upper);
// One redraw at the next pass of the event loop, however many changes came
// before it; none while the graph is not on screen. Live redraws only the
// traces and cursors, All the whole graph (needed after a range changed).
enum class Redraw { Live, All };
// Gives a graph cheaper paint buffers than the library's own: an opaque
// one at the bottom, filled with `backdrop` where nothing is drawn, and
// one for the live layer above it, which is drawn straight onto the window
// at each repaint, so that moving what it holds needs no replot.
void installBuffers(QCustomPlot *plot, QColor backdrop);
// Gives a graph's two axes grid lines drawn as filled rectangles and tick
// labels written without the locale's floating-point formatting: the same
// picture as the library's, for a fraction of the cost of a full redraw.
// Takes over the grid pens set before.
void installAxes(QCustomPlot *plot);
void queueReplot(QCustomPlot *plot, Redraw what);

} // namespace livechart

// The three-sides view's part of InitDataPanelCharts.
void InitSidesViewCharts();
