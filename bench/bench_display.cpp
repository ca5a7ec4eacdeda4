// The cost of one frame's display update, as processor time of all threads:
// SetPanelData and ShowGraph, and the redraw and repaints they leave
// waiting, for each SOURCE view in a pair and a triple calculation mode,
// with the tolerance figures of a full teach table on the graphs. Frames
// are paced like the measuring loop's, so caches are as cold as there.
#include "bench_common.h"

#include "display/dataview.h"
#include "display/history.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>

namespace {

constexpr int kWarmUp = 50;
constexpr int kFrames = 500;
constexpr int kPauseMs = 10;
constexpr double kTargetMs = 0.5;

// One frame as the measuring loop runs it: the update, the pending events
// processed, then the 10 ms pause in the event loop, in which the graphs
// are redrawn. Returns the processor time of all threads for the whole
// frame and the time until the pause began, which is what delays the next
// request.
struct Cost {
    double cpuMs, beforePauseMs;
};

Cost frame()
{
    QElapsedTimer wall;
    const double cpu0 = bench::processCpuSeconds();
    wall.start();
    SetPanelData();
    ShowGraph();
    QCoreApplication::processEvents();
    const double before = static_cast<double>(wall.nsecsElapsed()) * 1e-6;
    QEventLoop pause;
    QTimer::singleShot(kPauseMs, Qt::PreciseTimer, &pause, &QEventLoop::quit);
    pause.exec();
    return {(bench::processCpuSeconds() - cpu0) * 1e3, before};
}

void measure(const QString &what)
{
    for (int i = 0; i < kWarmUp; ++i) {
        bench::synthesiseFrame();
        frame();
    }
    std::vector<double> cpuMs, beforeMs;
    cpuMs.reserve(kFrames);
    beforeMs.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        bench::synthesiseFrame();
        const Cost c = frame();
        cpuMs.push_back(c.cpuMs);
        beforeMs.push_back(c.beforePauseMs);
    }
    const double med = bench::median(cpuMs);
    bench::row(QStringLiteral("(b) display update per frame, %1").arg(what),
               QStringLiteral("median %1 ms, p90 %2 ms; before the pause %3 ms")
                   .arg(med, 0, 'f', 3)
                   .arg(bench::percentile(cpuMs, 0.9), 0, 'f', 3)
                   .arg(bench::median(beforeMs), 0, 'f', 3),
               QStringLiteral("median <= %1 ms").arg(kTargetMs), med <= kTargetMs);
}

void measureCase(int calcmode, int view, bool elsewhere)
{
    uint16_t rows[31][5];
    bench::teachTable(rows, calcmode, elsewhere);
    bench::useMode(calcmode);
    bench::useTable(rows, calcmode);
    bench::useView(view);
    measure(QStringLiteral("calcmode %1, SOURCE %2%3")
                .arg(calcmode)
                .arg(view)
                .arg(elsewhere ? QStringLiteral(", live point outside the taught colours") : QString()));
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    bench::buildProgram();
    bench::showBigPanels();

    // "bench_display CALCMODE SOURCE" measures that one case, for profiling.
    if (argc == 3) {
        measureCase(std::atoi(argv[1]), std::atoi(argv[2]), false);
        return 0;
    }
    for (int calcmode : {0, 2})
        for (int view = 0; view < 4; ++view)
            measureCase(calcmode, view, false);
    // Looking at a colour not taught yet: the zoomed windows follow the
    // noise of the live point, so those graphs are redrawn whole every frame.
    for (int calcmode : {0, 2})
        measureCase(calcmode, 3, true);
    return 0;
}
