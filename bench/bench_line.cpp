// A line of ten simulated sensors in one window, headless, the LINE panel
// shown: GO ALL measures them all at once. Each sensor's frame rate
// against its own link limit (one frame per reply time plus the 10 ms
// pause), the program's processor share (the whole process less the
// sensors' threads), and the chosen sensor's display update per frame
// (from the frame taken to the last frame consumer) as a share of the
// frame period, which is what the display rows of bench_display hold.
//
// The sensors answer after 0 to 9 ms, each from a thread of its own, so
// each has a limit of its own and none can lend another its pace.
#include "bench_common.h"

#include "app/line.h"
#include "core/measuring.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "ui/navigation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

constexpr int kSensors = 10;
constexpr double kPause = 0.010;
constexpr int kWarmUpMs = 2000;
constexpr int kMeasureMs = 10000;
constexpr double kRateTarget = 0.95;
constexpr double kCpuTargetPercent = 30.0;
constexpr double kFramePeriodMs = 10.0; // as bench_display: the pause, the reply taken as nothing

// The event loop runs until `done` holds or `ms` are over; whether it held.
template <class F> bool waitFor(F done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

void runFor(int ms)
{
    waitFor([] { return false; }, ms);
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    UseLineFile(dir.filePath(QStringLiteral("Line.cfg")));
    bench::buildProgram();

    std::optional<bench::DelayedSensors> delayed = bench::delayedSensors(kSensors, kPause);
    if (!delayed)
        return 1;
    std::vector<std::unique_ptr<bench::Sensor>> &sensors = delayed->sensors;
    const std::vector<double> &limits = delayed->limits;
    QList<SensorPlace> places;
    for (int i = 0; i < kSensors; ++i)
        places << parseTcpPlace(QStringLiteral("127.0.0.1:%1=s%2").arg(sensors[i]->port()).arg(i)).place;

    if (!OpenLineAtStart(places) || !waitFor([] { return !LineOpening(); }, 20000)) {
        std::fprintf(stderr, "bench: the line does not open\n");
        return 1;
    }
    for (int i = 0; i < kSensors; ++i)
        if (LineSensor(i).link().comecho != 1) {
            std::fprintf(stderr, "bench: sensor s%d did not answer its line check\n", i);
            return 1;
        }
    ShowWorkAreaPanel(LinePanel());

    // The chosen sensor's display update: from its frame taken to the last
    // of the frame consumers, in the processor time of the window's thread.
    const int chosen = 4;
    ChooseLineSensor(chosen);
    double frameStart = 0;
    bool measuring = false;
    std::vector<double> updatesMs;
    QObject::connect(&LineSensor(chosen).measuring(), &MeasuringLoop::frameTaken, &app,
                     [&] { frameStart = bench::threadCpuSeconds(); });
    AddFrameConsumer([&] {
        if (measuring)
            updatesMs.push_back((bench::threadCpuSeconds() - frameStart) * 1000.0);
    });

    GoAll();
    runFor(kWarmUpMs);
    std::vector<int> before;
    double sensorCpu0 = 0;
    for (auto &s : sensors) {
        before.push_back(s->requests());
        sensorCpu0 += s->cpuSeconds();
    }
    const double cpu0 = bench::processCpuSeconds();
    measuring = true;
    QElapsedTimer clock;
    clock.start();
    runFor(kMeasureMs);
    measuring = false;
    const double seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    double sensorCpu = -sensorCpu0;
    for (auto &s : sensors)
        sensorCpu += s->cpuSeconds();
    const double programPercent = 100.0 * (bench::processCpuSeconds() - cpu0 - sensorCpu) / seconds;

    double lowest = 1e9, total = 0;
    size_t which = 0;
    QStringList shares;
    for (size_t i = 0; i < sensors.size(); ++i) {
        const double rate = (sensors[i]->requests() - before[i]) / seconds;
        total += rate;
        const double share = rate / limits[i];
        shares << QString::number(share, 'f', 3);
        if (share < lowest) {
            lowest = share;
            which = i;
        }
    }
    std::fprintf(stderr, "bench: line, 10 sensors: %s\n", qPrintable(shares.join(QLatin1Char(' '))));
    const double lowRate = (sensors[which]->requests() - before[which]) / seconds;
    bench::row(QStringLiteral("line, 10 sensors, LINE panel shown: lowest sensor rate / its link limit"),
               QStringLiteral("%1 (%2 of %3 frames/s)")
                   .arg(lowest, 0, 'f', 3)
                   .arg(lowRate, 0, 'f', 1)
                   .arg(limits[which], 0, 'f', 1),
               QStringLiteral(">= %1").arg(kRateTarget), lowest >= kRateTarget);
    bench::row(QStringLiteral("line, 10 sensors: program processor share (%1 frames/s in all)").arg(total, 0, 'f', 0),
               QStringLiteral("%1 %").arg(programPercent, 0, 'f', 1),
               QStringLiteral("<= %1 % of a core").arg(kCpuTargetPercent), programPercent <= kCpuTargetPercent);
    if (updatesMs.empty()) {
        std::fprintf(stderr, "bench: the chosen sensor's frames did not reach the displays\n");
        return 1;
    }
    const double median = bench::median(updatesMs) / kFramePeriodMs;
    const double p90 = bench::percentile(updatesMs, 0.9) / kFramePeriodMs;
    bench::row(QStringLiteral("line, 10 sensors: the chosen sensor's display update as a share of the frame period "
                              "(%1 frames)")
                   .arg(updatesMs.size()),
               QStringLiteral("median %1 %, p90 %2 %").arg(median * 100, 0, 'f', 2).arg(p90 * 100, 0, 'f', 2),
               QStringLiteral("median <= 5 %, p90 <= 10 %"), median <= 0.05 && p90 <= 0.10);

    StopAll();
    (void)waitFor(
        [] {
            for (int i = 0; i < LineSize(); ++i)
                if (LineSensor(i).link().busy())
                    return false;
            return true;
        },
        5000);
    CloseLine();
    return 0;
}
