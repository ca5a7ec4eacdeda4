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

namespace
{

constexpr int kRoundTrips = 500;
// Short runs in many pairs: the machine's processor time per frame drifts
// by more than the monitor costs over tens of seconds, so a pair must be
// close in time and the median over many pairs tells the difference.
constexpr int kGoMs = 1000;
constexpr int kPairs = 31;
constexpr double kPause = 0.010;

double perFrameMs(const bench::Run &r)
{
    return r.frames > 0 ? 1e3 * r.programCpu / r.frames : 0;
}

// Counts the processor time of the program (less the sensor's thread)
// while the link monitor's window or one of its parts handles an event:
// its batches, its layout and its drawing, with whatever they set off.
class CountingApplication : public QApplication
{
  public:
    using QApplication::QApplication;
    QObject *watched = nullptr;
    bench::Sensor *sensor = nullptr;
    double seconds = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (inside_ || !watched || !sensor || !belongs(receiver))
            return QApplication::notify(receiver, event);
        inside_ = true;
        const double process0 = bench::processCpuSeconds(), sensor0 = sensor->cpuSeconds();
        const bool done = QApplication::notify(receiver, event);
        seconds += (bench::processCpuSeconds() - process0) - (sensor->cpuSeconds() - sensor0);
        inside_ = false;
        return done;
    }

  private:
    bool belongs(const QObject *o) const
    {
        for (; o; o = o->parent())
            if (o == watched)
                return true;
        return false;
    }
    bool inside_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    CountingApplication app(argc, argv);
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
    sensor.readTable(rows);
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
    int lines = 0, openFrames = 0;
    app.sensor = &sensor;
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
        app.watched = monitor;
        const bench::Run r = bench::go(sensor, kGoMs);
        app.watched = nullptr;
        openFrames += r.frames;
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
    bench::row(
        QStringLiteral("(e) GO frame rate with the link monitor open, calcmode 2, SOURCE 0 (median of %1)").arg(kPairs),
        QStringLiteral("%1 of limit %2 /s").arg(share, 0, 'f', 3).arg(limit, 0, 'f', 1),
        QStringLiteral(">= 0.95 of limit"), share >= 0.95);
    bench::row(QStringLiteral("(e) GO frame rate with the link monitor closed, the same runs' partners (median of %1)")
                   .arg(kPairs),
               QStringLiteral("%1 of limit").arg(bench::median(closedShares), 0, 'f', 3));
    bench::row(
        QStringLiteral("(e) processor time per GO frame, link monitor closed / open (median of %1)").arg(kPairs),
        QStringLiteral("%1 / %2 ms").arg(bench::median(closedCost), 0, 'f', 3).arg(bench::median(openCost), 0, 'f', 3));
    bench::row(QStringLiteral("(e) processor time per GO frame, open less closed, pair by pair: median, and the "
                              "middle half of the %1 pairs (the machine's own spread)")
                   .arg(kPairs),
               QStringLiteral("%1 ms (%2 to %3)")
                   .arg(bench::median(added), 0, 'f', 3)
                   .arg(bench::percentile(added, 0.25), 0, 'f', 3)
                   .arg(bench::percentile(added, 0.75), 0, 'f', 3));

    // Taking the frames: a request and its reply handed to the monitor as
    // the link hands them, with no batch drawn.
    uint8_t request[frame::kBytes] = {0x00, 0x55, 0x00, 0x05}, answer[frame::kBytes] = {0x00, 0xAA, 0x00, 0x05};
    constexpr int kFrames = 20000;
    double cpu0 = bench::threadCpuSeconds();
    for (int i = 0; i < kFrames; ++i) {
        ReportReceivedFrame(request); // stands for the sent frame: the same path through the monitor
        ReportReceivedFrame(answer);
    }
    const double taking = 1e3 * (bench::threadCpuSeconds() - cpu0) / kFrames;
    monitor->flush();
    QApplication::processEvents();
    // What the open monitor costs a frame of GO, counted where it is spent:
    // the events of its window during the open runs (batches, layout and
    // drawing, with the threads they set to work) and the taking. The pairs
    // above cannot tell a tenth of a millisecond from the machine's spread.
    const double events = openFrames > 0 ? 1e3 * app.seconds / openFrames : 0;
    const double cost = events + taking;
    bench::row(QStringLiteral("(e) processor time the open link monitor takes per GO frame: its window's events "
                              "during the %1 open runs + taking a request and its reply (%2 lines kept)")
                   .arg(kPairs)
                   .arg(lines),
               QStringLiteral("%1 ms (%2 + %3)").arg(cost, 0, 'f', 3).arg(events, 0, 'f', 3).arg(taking, 0, 'f', 4),
               QStringLiteral("<= 0.1 ms"), cost <= 0.1);

    // The monitor alone, without the rest of GO, its whole window drawn at
    // every batch: more than the event loop draws, so at most its cost.
    const int framesPerBatch = std::max(1, static_cast<int>(limit * LinkMonitor::kBatchMs / 1000.0));
    cpu0 = bench::threadCpuSeconds();
    for (int i = 0; i < kFrames; ++i) {
        ReportReceivedFrame(request);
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
    bench::row(QStringLiteral("(e) link monitor alone: a request and its reply taken per frame, the window drawn every "
                              "%1 frames (%2 frames)")
                   .arg(framesPerBatch)
                   .arg(kFrames),
               QStringLiteral("%1 ms").arg(direct, 0, 'f', 4), QStringLiteral("<= 0.1 ms"), direct <= 0.1);
    CloseTCP_IP();
    return 0;
}
