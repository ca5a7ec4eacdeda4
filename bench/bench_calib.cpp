// White-light calibration against the simulated sensor over TCP on
// loopback: the 100-frame measurement against its limit of
// 1.1 x 100 x (reply time + 10 ms), and the cube-root table transfer
// against 0.2 s + 20 of the program's own frame exchanges.
//
// The sensor runs in a thread of its own (bench::Sensor), as a separate
// device would; the program stays on one thread.
#include "bench_common.h"

#include "app/wiring.h"
#include "calib/calibration.h"
#include "core/cuberoot.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/link.h"
#include "core/measuring.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "simulator.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_calib_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace
{

constexpr int kRoundTrips = 300;
constexpr int kRuns = 5;
constexpr double kPause = 0.010;

double seconds(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    bench::Sensor sensor;
    // A white target, the one a calibration is made on.
    sensor.run([&] {
        sensor.simulator()->setRecording(false);
        sensor.simulator()->setScene(sim::Scene::fixed(0xFFFFFF));
    });

    const double reply = bench::replyTimeSeconds(sensor.port(), kRoundTrips);
    if (reply < 0)
        return 1;
    bench::row(QStringLiteral("sensor reply time, bare socket round trip (median of %1)").arg(kRoundTrips),
               QStringLiteral("%1 ms").arg(reply * 1e3, 0, 'f', 3));

    bench::buildProgram();
    CurrentLink().comprotocol = PROTOCOL_TCP;
    CurrentLink().ipBuf = QStringLiteral("127.0.0.1");
    CurrentLink().portNum = sensor.port();
    InitTCP_IP();
    if (CurrentLink().tcpcon != 1) {
        std::fprintf(stderr, "bench: the program cannot connect: %s\n", qPrintable(CurrentLink().szStatus));
        return 1;
    }
    ShowChildPanel(NAV_CALIB);
    // A set value and spread that the white target passes, so every run
    // goes through SetCF to the end.
    if (!GetDataFrame()) {
        std::fprintf(stderr, "bench: no data frame from the simulated sensor\n");
        return 1;
    }
    const ::Sensor &cs = CurrentSensor();
    calibUi().EditSetValue->setValue((cs.dataRawR + cs.dataRawG + cs.dataRawB) / 3);
    calibUi().EditMaxDelta->setValue(calibUi().EditMaxDelta->maximum());

    // (a) The 100-frame measurement as the calculate button runs it.
    std::vector<double> times;
    bool measured = true;
    for (int i = 0; i < kRuns; ++i) {
        toolkit::script::reset();
        toolkit::script::confirmAnswers().push_back(1);
        bool timedOut = false;
        QElapsedTimer clock;
        clock.start();
        CalcCF(&timedOut);
        times.push_back(seconds(clock));
        measured = measured && !timedOut;
    }
    const double measurement = bench::median(times);
    const double measurementLimit = 1.1 * 100 * (reply + kPause);
    bench::row(QStringLiteral("(a) 100-frame calibration measurement over TCP loopback (median of %1)").arg(kRuns),
               measured ? QStringLiteral("%1 s").arg(measurement, 0, 'f', 3) : QStringLiteral("failed"),
               QStringLiteral("<= %1 s").arg(measurementLimit, 0, 'f', 3), measured && measurement <= measurementLimit);

    // For comparison, GO's measuring loop over the same 100 frames, with
    // every consumer of a frame the program has.
    times.clear();
    for (int i = 0; i < kRuns; ++i) {
        int frames = 0;
        AddFrameConsumer([&frames] {
            if (++frames == 100)
                CurrentLink().poll = 0;
        });
        QElapsedTimer clock;
        clock.start();
        QEventLoop ended;
        QObject::connect(&CurrentSensor().measuring(), &MeasuringLoop::finished, &ended, &QEventLoop::quit);
        if (GetCalibData())
            ended.exec();
        times.push_back(seconds(clock));
        RegisterFrameConsumers();
    }
    bench::row(QStringLiteral("GO measuring loop, 100 frames, for comparison (median of %1)").arg(kRuns),
               QStringLiteral("%1 s").arg(bench::median(times), 0, 'f', 3));

    // The program's own round trip: one data request as every transaction
    // exchanges it (flush, send, wait in the event loop, whole reply).
    times.clear();
    for (int i = 0; i < kRoundTrips; ++i) {
        QElapsedTimer clock;
        clock.start();
        GetDataFrame();
        times.push_back(seconds(clock));
    }
    // The table's exchanges add up, so their sum is held against the mean
    // round trip, not the median; the slowest hundredth (the machine's own
    // stalls, which a 20-exchange run seldom meets) is left out of it.
    std::sort(times.begin(), times.end());
    const size_t kept = times.size() - times.size() / 100;
    const double exchange = std::accumulate(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(kept), 0.0) /
                            static_cast<double>(kept);
    bench::row(
        QStringLiteral("program round trip, one frame exchange (of %1: median, mean without the slowest 1 %)")
            .arg(kRoundTrips),
        QStringLiteral("%1 ms, %2 ms").arg(bench::median(times) * 1e3, 0, 'f', 3).arg(exchange * 1e3, 0, 'f', 3));

    // (b) The cube-root table: the start frame, the 0.2 s pause, 19 blocks;
    // nothing else may wait in it.
    times.clear();
    bool sent = true;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer clock;
        clock.start();
        sent = Send3rdRoot() && sent;
        times.push_back(seconds(clock));
    }
    const double table = bench::median(times);
    // What the plain 0.2 s pause alone takes here, to tell the pause from
    // the exchanges.
    std::vector<double> pauses;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer clock;
        clock.start();
        Delay(0.2);
        pauses.push_back(seconds(clock));
    }
    bench::row(QStringLiteral("plain 0.2 s pause alone (median of %1)").arg(kRuns),
               QStringLiteral("%1 s").arg(bench::median(pauses), 0, 'f', 5));
    // The pause, the twenty exchanges and half a millisecond for the rest.
    const double tableLimit = 0.2 + 20 * exchange + 0.0005;
    bench::row(QStringLiteral("(b) cube-root table transfer, 20 frames (median of %1)").arg(kRuns),
               sent ? QStringLiteral("%1 s").arg(table, 0, 'f', 5) : QStringLiteral("failed"),
               QStringLiteral("<= %1 s").arg(tableLimit, 0, 'f', 5), sent && table <= tableLimit);
    CloseTCP_IP();
    return 0;
}
