// A long GO against the simulated sensor with every view cycling: resident
// memory and frame rate over time. "bench_soak MINUTES" (default 60).
//
// Memory is taken after the first full cycle of views, when every graph,
// trace and buffer has been created once; what grows after that is a leak.
#include "bench_common.h"

#include "core/frame.h"
#include "core/link.h"
#include "simulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

constexpr int kSliceMs = 10000; // one view for this long, then the next
constexpr double kGrowthLimitMb = 1.0;
constexpr double kSlowdownLimit = 0.95;

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    bench::Sensor sensor;
    bench::buildProgram();
    if (!bench::connectProgram(sensor))
        return 1;
    uint16_t rows[31][5];
    sensor.readTable(rows);
    bench::showBigPanels();

    // Pair and triple mode, each with its four views.
    struct View {
        int calcmode, source;
    };
    std::vector<View> cycle;
    for (int calcmode : {0, 2})
        for (int source = 0; source < 4; ++source)
            cycle.push_back({calcmode, source});

    QElapsedTimer clock;
    clock.start();
    const double rss0 = bench::residentMegabytes();
    double baseline = -1, firstRate = -1, lastRate = 0;
    int slice = 0;
    std::fprintf(stderr, "minute  frames/s  resident MB\n");
    while (clock.elapsed() < minutes * 60000.0) {
        const View v = cycle[static_cast<size_t>(slice % static_cast<int>(cycle.size()))];
        bench::useMode(v.calcmode);
        bench::useTable(rows);
        bench::useView(v.source);
        const bench::Run r = bench::go(sensor, kSliceMs);
        if (r.frames == 0) {
            std::fprintf(stderr, "bench: GO received nothing\n");
            return 1;
        }
        ++slice;
        const double rate = r.frames / r.seconds;
        if (slice == static_cast<int>(cycle.size())) {
            baseline = bench::residentMegabytes();
            firstRate = rate;
        }
        lastRate = rate;
        std::fprintf(stderr, "%6.1f  %8.1f  %11.1f\n", clock.elapsed() / 60000.0, rate, bench::residentMegabytes());
    }
    CloseTCP_IP();
    const double end = bench::residentMegabytes();
    if (baseline < 0) {
        bench::row(QStringLiteral("soak: too short for one cycle of views (%1 min)").arg(minutes), QStringLiteral("-"));
        return 0;
    }
    const double growth = end - baseline;
    bench::row(
        QStringLiteral("soak %1 min: resident memory after the first cycle of views and at the end").arg(minutes),
        QStringLiteral("%1 MB -> %2 MB (+%3 MB; at start %4 MB)")
            .arg(baseline, 0, 'f', 1)
            .arg(end, 0, 'f', 1)
            .arg(growth, 0, 'f', 2)
            .arg(rss0, 0, 'f', 1),
        QStringLiteral("growth <= %1 MB").arg(kGrowthLimitMb), growth <= kGrowthLimitMb);
    bench::row(QStringLiteral("soak %1 min: GO frame rate, first cycle against last slice").arg(minutes),
               QStringLiteral("%1 /s -> %2 /s").arg(firstRate, 0, 'f', 1).arg(lastRate, 0, 'f', 1),
               QStringLiteral(">= %1 of the first").arg(kSlowdownLimit), lastRate >= kSlowdownLimit * firstRate);
    return 0;
}
