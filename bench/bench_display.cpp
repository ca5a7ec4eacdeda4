// The cost of one frame's display update, as processor time of all threads:
// SetPanelData and ShowGraph, and the redraw and repaints they leave
// waiting, for each SOURCE view in a pair and a triple calculation mode,
// with the tolerance figures of a full teach table on the graphs. Frames
// are paced like the measuring loop's, so caches are as cold as there.
//
// A paced frame also pays for the pause itself: waking up after it costs
// the process time that has nothing to do with the displays, and on a
// virtual machine as much as a third of the update, varying twofold from
// run to run. Frames with nothing to update are measured in the same
// turns, and the update's cost is what a frame costs over them; the whole
// frame's cost is shown too.
#include "bench_common.h"

#include "core/link.h"
#include "display/dataview.h"
#include "display/history.h"
#include "teach/colourplanes.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{

// Cases are measured in turns of kFramesPerTurn frames, kTurns times over,
// so that a slow spell of the machine falls on all of them alike.
constexpr int kTurns = 5;
constexpr int kWarmUp = 10;
constexpr int kFramesPerTurn = 100;
constexpr double kTargetMs = 0.5;
// Looking at a colour not taught yet, the zoomed windows follow the live
// point and their graphs are redrawn whole, figures and all.
constexpr double kTargetOutsideMs = 1.0;

// One frame as the measuring loop runs it: the update, the pending events
// processed, then the 10 ms pause in the event loop, in which the displays
// are repainted. Returns the processor time of all threads for the whole
// frame and the time until the pause began, which is what delays the next
// request.
struct Cost {
    double cpuMs, beforePauseMs;
};

// Without `update`, the frame is the pause alone: what the machine charges
// for waking up after it, which every case includes.
Cost frameCost(bool update = true)
{
    QElapsedTimer wall;
    const double cpu0 = bench::processCpuSeconds();
    wall.start();
    if (update) {
        SetPanelData();
        ShowGraph();
    }
    ProcessSystemEvents();
    const double before = static_cast<double>(wall.nsecsElapsed()) * 1e-6;
    PauseProcessingEvents(0.010);
    return {(bench::processCpuSeconds() - cpu0) * 1e3, before};
}

struct Case {
    int calcmode, view;
    bool elsewhere; // the live point outside the taught colours
    std::vector<double> cpuMs, beforeMs;

    QString name() const
    {
        return QStringLiteral("calcmode %1, SOURCE %2%3")
            .arg(calcmode)
            .arg(view)
            .arg(elsewhere ? QStringLiteral(", live point outside the taught colours") : QString());
    }
};

void measureTurn(Case &c)
{
    uint16_t rows[31][5];
    bench::teachTable(rows, c.calcmode, c.elsewhere);
    bench::useMode(c.calcmode);
    bench::useTable(rows);
    bench::useView(c.view);
    for (int i = 0; i < kWarmUp; ++i) {
        bench::synthesiseFrame();
        frameCost();
    }
    for (int i = 0; i < kFramesPerTurn; ++i) {
        bench::synthesiseFrame();
        const Cost cost = frameCost();
        c.cpuMs.push_back(cost.cpuMs);
        c.beforeMs.push_back(cost.beforePauseMs);
    }
}

// The frame period the update shares: the pause between a reply and the
// next request, with a loopback reply time taken as nothing, which makes
// the share the largest it can be.
constexpr double kFramePeriodMs = 10.0;

void report(const Case &c, double pauseMs)
{
    const double whole = bench::median(c.cpuMs);
    const double update = whole - pauseMs;
    std::vector<double> updates;
    for (double ms : c.cpuMs)
        updates.push_back(ms - pauseMs);
    const double shareMedian = update / kFramePeriodMs, shareP90 = bench::percentile(updates, 0.9) / kFramePeriodMs;
    bench::row(QStringLiteral("(b) display update as a share of the frame period, %1").arg(c.name()),
               QStringLiteral("median %1 %, p90 %2 %").arg(shareMedian * 100, 0, 'f', 2).arg(shareP90 * 100, 0, 'f', 2),
               QStringLiteral("median <= 5 %, p90 <= 10 %"), shareMedian <= 0.05 && shareP90 <= 0.10);
    const double target = c.elsewhere ? kTargetOutsideMs : kTargetMs;
    bench::row(QStringLiteral("(b) display update per frame, %1").arg(c.name()),
               QStringLiteral("median %1 ms (whole frame %2 ms, p90 %3 ms; before the pause %4 ms)")
                   .arg(update, 0, 'f', 3)
                   .arg(whole, 0, 'f', 3)
                   .arg(bench::percentile(c.cpuMs, 0.9), 0, 'f', 3)
                   .arg(bench::median(c.beforeMs), 0, 'f', 3),
               QStringLiteral("median <= %1 ms").arg(target), update <= target);
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    bench::buildProgram();
    bench::showBigPanels();

    std::vector<Case> cases;
    if (argc >= 3) {
        // "bench_display CALCMODE SOURCE [outside]" measures that one case,
        // for profiling.
        const bool outside = argc > 3 && QByteArray(argv[3]) == "outside";
        cases.push_back({std::atoi(argv[1]), std::atoi(argv[2]), outside, {}, {}});
    } else {
        for (int calcmode : {0, 1, 2, 3})
            for (int view = 0; view < 4; ++view)
                cases.push_back({calcmode, view, false, {}, {}});
        // Looking at a colour not taught yet: the zoomed windows follow the
        // noise of the live point, so those graphs are redrawn whole every
        // frame.
        for (int calcmode : {0, 1, 2, 3})
            cases.push_back({calcmode, 3, true, {}, {}});
    }
    std::vector<double> idle;
    for (int turn = 0; turn < kTurns; ++turn) {
        for (Case &c : cases)
            measureTurn(c);
        for (int i = 0; i < kFramesPerTurn; ++i)
            idle.push_back(frameCost(false).cpuMs);
    }
    const double pause = bench::median(idle);
    for (const Case &c : cases)
        report(c, pause);
    // Redrawing the figures, as GO and teaching do: the drawing calls and
    // the redraws of every graph they leave waiting.
    for (int calcmode : {0, 2}) {
        uint16_t rows[31][5];
        bench::teachTable(rows, calcmode, false);
        bench::useMode(calcmode);
        bench::useTable(rows);
        bench::useView(3);
        std::vector<double> ms;
        // Processor time, with a pause in which the redraws run (and which
        // costs its own small share).
        for (int i = 0; i < 30; ++i) {
            const double cpu0 = bench::processCpuSeconds();
            InitGraphs();
            ProcessSystemEvents();
            PauseProcessingEvents(0.030);
            ms.push_back((bench::processCpuSeconds() - cpu0) * 1e3);
        }
        const double m = bench::median(ms);
        bench::row(
            QStringLiteral("InitGraphs with its redraws (processor time), calcmode %1, full table").arg(calcmode),
            QStringLiteral("median %1 ms, max %2 ms")
                .arg(m, 0, 'f', 2)
                .arg(*std::max_element(ms.begin(), ms.end()), 0, 'f', 2),
            QStringLiteral("<= 20 ms"), m <= 20.0);
    }
    bench::row(QStringLiteral("(b) a frame with nothing to update, the pause alone"),
               QStringLiteral("median %1 ms, p90 %2 ms")
                   .arg(bench::median(idle), 0, 'f', 3)
                   .arg(bench::percentile(idle, 0.9), 0, 'f', 3));
    return 0;
}
