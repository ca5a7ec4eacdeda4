// GO against the simulated sensor over TCP on loopback: the frame rate
// against its limit of one frame per (reply time + 10 ms), the processor
// share of the program while GO runs flat out, and while it waits on a
// sensor that has fallen silent.
//
// The sensor runs in a thread of its own: it stands for a separate device,
// so its work must neither slow the program's loop down nor be counted as
// the program's processor time. The program itself stays on one thread.
#include "bench_common.h"

#include "ui/panels.h"
#include "display/history.h"
#include "link/acquisition.h"
#include "params/transfer.h"
#include "core/frame.h"
#include "core/link.h"
#include "core/transactions.h"
#include "core/image.h"
#include "simulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRoundTrips = 500;
constexpr int kGoMs = 4000;
constexpr double kPause = 0.010;

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    bench::Sensor sensor;

    const double reply = bench::replyTimeSeconds(sensor.port(), kRoundTrips);
    if (reply < 0)
        return 1;
    bench::row(QStringLiteral("sensor reply time, bare socket round trip (median of %1)").arg(kRoundTrips),
               QStringLiteral("%1 ms").arg(reply * 1e3, 0, 'f', 3));
    const double limit = 1.0 / (reply + kPause);

    bench::buildProgram();
    if (!bench::connectProgram(sensor))
        return 1;

    // A full write to RAM and a full read from RAM: 32 exchanges each.
    for (const bool write : {true, false}) {
        std::vector<double> times;
        bool ok = true;
        target = RAM;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer clock;
            clock.start();
            if (write)
                SendPara();
            else
                GetPara();
            times.push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
            ok = ok && CurrentLink().comecho == 1;
        }
        bench::row(QStringLiteral("full parameter %1 RAM over TCP loopback (median of 20)")
                       .arg(write ? QStringLiteral("write to") : QStringLiteral("read from")),
                   ok ? QStringLiteral("%1 ms").arg(bench::median(times) * 1e3, 0, 'f', 1)
                      : QStringLiteral("failed"));
    }

    // Every view in use: the triple mode with the three-sides view and
    // the big panels on screen, the sensor's taught colours on the graphs.
    uint16_t rows[31][5];
    sensor.readTable(rows);
    bench::useMode(2);
    bench::useTable(rows);
    bench::showBigPanels();
    for (int view = 0; view < 4; ++view) {
        bench::useView(view);
        const bench::Run r = bench::go(sensor, kGoMs);
        const double rate = r.frames / r.seconds;
        const double share = rate / limit;
        bench::row(QStringLiteral("(a) GO frame rate, calcmode 2, SOURCE %1").arg(view),
                   QStringLiteral("%1 /s = %2 of limit %3 /s")
                       .arg(rate, 0, 'f', 1)
                       .arg(share, 0, 'f', 3)
                       .arg(limit, 0, 'f', 1),
                   QStringLiteral(">= 0.95 of limit"), share >= 0.95);
        const double cpu = 100.0 * r.programCpu / r.seconds;
        bench::row(QStringLiteral("(c) core share during GO, calcmode 2, SOURCE %1").arg(view),
                   QStringLiteral("%1 %").arg(cpu, 0, 'f', 1), QStringLiteral("<= 15 %"), cpu <= 15.0);
    }

    // A sensor that stops answering: GO waits out its 3 s and gives up.
    sensor.run([&] {
        sim::Faults f;
        f.silenceAfter = 0;
        sensor.simulator()->setFaults(f);
    });
    const bench::Run silent = bench::go(sensor, 60000);
    const double idle = 100.0 * silent.programCpu / silent.seconds;
    bench::row(QStringLiteral("(d) core share waiting on a silent sensor (%1 s)").arg(silent.seconds, 0, 'f', 1),
               QStringLiteral("%1 %").arg(idle, 0, 'f', 2), QStringLiteral("<= 1 %"), idle <= 1.0);
    CloseTCP_IP();
    return 0;
}
