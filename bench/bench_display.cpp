// The cost of one frame's display update: SetPanelData and ShowGraph, and
// the redraw and repaint they queue, for each SOURCE view in a pair and a
// triple calculation mode, with the tolerance figures of a full teach table
// on the graphs.
#include "bench_common.h"

#include "display/dataview.h"
#include "display/history.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>

namespace {

constexpr int kWarmUp = 100;
constexpr int kFrames = 2000;
constexpr double kTargetMs = 0.5;

// A taught row every 130 counts along the diagonal, the rest reset.
void table(uint16_t (&rows)[31][5], int calcmode)
{
    for (int r = 0; r < 31; ++r) {
        const bool taught = r < 10;
        const uint16_t x = taught ? static_cast<uint16_t>(600 + 130 * r) : 1;
        const uint16_t y = taught ? static_cast<uint16_t>(2800 - 130 * r) : 1;
        const uint16_t i = taught ? 1500 : 1;
        const uint16_t tol = taught ? 100 : 1;
        if (calcmode < 2)
            rows[r][0] = x, rows[r][1] = y, rows[r][2] = tol, rows[r][3] = i, rows[r][4] = tol;
        else
            rows[r][0] = x, rows[r][1] = y, rows[r][2] = i, rows[r][3] = tol, rows[r][4] = 1;
    }
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    bench::buildProgram();
    bench::showBigPanels();

    for (int calcmode : {0, 2}) {
        uint16_t rows[31][5];
        table(rows, calcmode);
        bench::useMode(calcmode);
        bench::useTable(rows, calcmode);
        for (int view = 0; view < 4; ++view) {
            bench::useView(view);
            for (int i = 0; i < kWarmUp; ++i) {
                bench::synthesiseFrame();
                SetPanelData();
                ShowGraph();
                settle();
            }
            std::vector<double> ms;
            ms.reserve(kFrames);
            QElapsedTimer clock;
            for (int i = 0; i < kFrames; ++i) {
                bench::synthesiseFrame();
                clock.start();
                SetPanelData();
                ShowGraph();
                settle();
                ms.push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-6);
            }
            const double med = bench::median(ms);
            bench::row(QStringLiteral("(b) display update per frame, calcmode %1, SOURCE %2").arg(calcmode).arg(view),
                       QStringLiteral("median %1 ms, p90 %2 ms")
                           .arg(med, 0, 'f', 3)
                           .arg(bench::percentile(ms, 0.9), 0, 'f', 3),
                       QStringLiteral("median <= %1 ms").arg(kTargetMs), med <= kTargetMs);
        }
    }
    return 0;
}
