// GO with the link monitor open, against the simulated sensor over TCP on
// loopback: the frame rate against its limit of one frame per (reply time
// + 10 ms), and what the open monitor adds to the program's processor time
// per frame, from runs with the monitor closed and open taken in turns so
// that a drift of the machine falls on both alike.
#include "bench_common.h"

#include "core/frame.h"
#include "core/link.h"
#include "link/monitor.h"
#include "simulator.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRoundTrips = 500;
// Short runs in many pairs: the machine's processor time per frame drifts
// by more than the monitor costs over tens of seconds, so a pair must be
// close in time and the median over many pairs tells the difference.
constexpr int kGoMs = 1000;
constexpr int kPairs = 31;
constexpr double kPause = 0.010;

double perFrameMs(const bench::Run &r) { return r.frames > 0 ? 1e3 * r.programCpu / r.frames : 0; }

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    bench::Sensor sensor;

    const double reply = bench::replyTimeSeconds(sensor.port(), kRoundTrips);
    if (reply < 0)
        return 1;
    const double limit = 1.0 / (reply + kPause);

    bench::buildProgram();
    if (!bench::connectProgram(sensor))
        return 1;

    // Every view in use, as in the frame-rate rows of the link benchmark.
    uint16_t rows[31][5];
    sensor.run([&] {
        for (int r = 0; r < 31; ++r)
            for (int c = 0; c < 5; ++c)
                rows[r][c] = sensor.simulator()->ram()[static_cast<size_t>(frame::rowWordIndex(r, c))];
    });
    bench::useMode(2);
    bench::useTable(rows);
    bench::showBigPanels();
    bench::useView(0);

    OpenLinkMonitor();
    LinkMonitor *monitor = linkMonitor();
    bench::go(sensor, 1000); // warm-up: the charts settle
    // The monitor as it is after a while: every line it keeps in use.
    {
        uint8_t reply[frame::kBytes] = {0x00, 0xAA, 0x00, 0x05};
        for (int i = 0; i < monitor::kLines; ++i)
            ReportReceivedFrame(reply);
        monitor->flush();
    }

    std::vector<double> shares, closedShares, added, openCost, closedCost;
    int lines = 0;
    // Opening and closing the window are not what a frame costs: each run
    // starts with the window already drawn or gone.
    auto closedRun = [&] {
        monitor->close();
        QApplication::processEvents();
        return bench::go(sensor, kGoMs);
    };
    auto openRun = [&] {
        OpenLinkMonitor();
        QApplication::processEvents();
        monitor->repaint();
        const bench::Run r = bench::go(sensor, kGoMs);
        monitor->flush();
        lines = monitor->lineCount();
        return r;
    };
    for (int i = 0; i < kPairs; ++i) {
        // Either order in turn, so that what the first run of a pair leaves
        // behind falls on both sides alike.
        bench::Run closed, open;
        if (i % 2 == 0) {
            closed = closedRun();
            open = openRun();
        } else {
            open = openRun();
            closed = closedRun();
        }
        shares.push_back(open.frames / open.seconds / limit);
        closedShares.push_back(closed.frames / closed.seconds / limit);
        openCost.push_back(perFrameMs(open));
        closedCost.push_back(perFrameMs(closed));
        added.push_back(perFrameMs(open) - perFrameMs(closed));
    }
    const double share = bench::median(shares);
    bench::row(QStringLiteral("(e) GO frame rate with the link monitor open, calcmode 2, SOURCE 0 (median of %1)")
                   .arg(kPairs),
               QStringLiteral("%1 of limit %2 /s").arg(share, 0, 'f', 3).arg(limit, 0, 'f', 1),
               QStringLiteral(">= 0.95 of limit"), share >= 0.95);
    bench::row(QStringLiteral("(e) GO frame rate with the link monitor closed, the same runs' partners (median of %1)")
                   .arg(kPairs),
               QStringLiteral("%1 of limit").arg(bench::median(closedShares), 0, 'f', 3));
    bench::row(QStringLiteral("(e) processor time per GO frame, link monitor closed / open (median of %1)").arg(kPairs),
               QStringLiteral("%1 / %2 ms")
                   .arg(bench::median(closedCost), 0, 'f', 3)
                   .arg(bench::median(openCost), 0, 'f', 3));
    const double cost = bench::median(added);
    bench::row(QStringLiteral("(e) per-frame cost the open link monitor adds (median of %1 pairs; %2 lines kept)")
                   .arg(kPairs)
                   .arg(lines),
               QStringLiteral("%1 ms").arg(cost, 0, 'f', 3), QStringLiteral("<= 0.1 ms"), cost <= 0.1);

    // The monitor's own share alone: a request and its reply handed to it
    // as the link does, with its batches drawn, without the rest of GO.
    uint8_t request[frame::kBytes] = {0x00, 0x55, 0x00, 0x05}, answer[frame::kBytes] = {0x00, 0xAA, 0x00, 0x05};
    constexpr int kFrames = 20000;
    const int framesPerBatch = std::max(1, static_cast<int>(limit * LinkMonitor::kBatchMs / 1000.0));
    const double cpu0 = bench::threadCpuSeconds();
    for (int i = 0; i < kFrames; ++i) {
        ReportReceivedFrame(request); // stands for the sent frame: the same path through the monitor
        ReportReceivedFrame(answer);
        // One batch drawn per batch interval's worth of frames at the limit.
        if (i % framesPerBatch == framesPerBatch - 1) {
            monitor->flush();
            // Drawn now, the whole window, not only what changed: at most
            // what the event loop would draw.
            monitor->repaint();
        }
    }
    monitor->flush();
    monitor->repaint();
    const double direct = 1e3 * (bench::threadCpuSeconds() - cpu0) / kFrames;
    bench::row(QStringLiteral("(e) link monitor alone: a request and its reply taken per frame, the window drawn every %1 frames (%2 frames)")
                   .arg(framesPerBatch)
                   .arg(kFrames),
               QStringLiteral("%1 ms").arg(direct, 0, 'f', 4), QStringLiteral("<= 0.1 ms"), direct <= 0.1);
    CloseTCP_IP();
    return 0;
}
