// Triggered recording against the simulated sensor sending on its own at a
// high rate over TCP loopback: every frame sent must become one line of the
// record file, and the rate shows what the recorder keeps up with while it
// also shows every frame on the data panel.
//
// The sensor runs in a thread of its own, as a separate device would; the
// program stays on one thread.
#include "bench_common.h"

#include "core/link.h"
#include "core/measuring.h"
#include "core/recordfile.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "core/transport.h"
#include "recorder/recorder.h"
#include "simulator.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_recorder_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{

constexpr int kCatchUpMs = 60000; // STOP TRIG at the latest this long after

qint64 recordLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = f.readAll();
    return all.count("\r\n") - 1; // less the header
}

struct Result {
    qint64 sent = 0, lines = 0;
    double sendSeconds = 0;   // from START TRIG until the sensor stopped sending
    double recordSeconds = 0; // from START TRIG until the last frame sent was recorded
    bool saved = false;
    qint64 heldMax = 0; // received bytes the program held at most
};

// The sensor sends for `sendMs`.
Result recordAt(bench::Sensor &sensor, const QString &path, double fps, int sendMs)
{
    toolkit::script::reset();
    toolkit::script::fileAnswers().push_back({2, path});
    SelRecFile();
    sensor.run([&] {
        sensor.simulator()->setAutoRate(fps);
        sensor.simulator()->resetAutoCount();
    });
    Result r;
    QElapsedTimer wall;
    QTimer quiet, caughtUp;
    quiet.setSingleShot(true);
    // Once the sensor is quiet, STOP TRIG as soon as the recorder has taken
    // every frame it sent (those still on their way sit in the system's
    // socket buffers, megabytes of them on loopback), or after the limit.
    QObject::connect(&caughtUp, &QTimer::timeout, [&] {
        const double now = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
        if (RecordedFrames() >= static_cast<double>(r.sent) || now > (sendMs + kCatchUpMs) / 1000.0) {
            r.recordSeconds = now;
            CurrentLink().poll = 0;
            caughtUp.stop();
        }
    });
    QObject::connect(&quiet, &QTimer::timeout, [&] {
        sensor.run([&] {
            sensor.simulator()->setAutoRate(0);
            r.sent = sensor.simulator()->autoFramesSent();
        });
        r.sendSeconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
        caughtUp.start(1);
    });
    // What the program holds of the stream, sampled while it records.
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&r] {
        if (Transport *t = activeTransport())
            r.heldMax = std::max<qint64>(r.heldMax, t->bytesAvailable());
    });
    sample.start(1);
    wall.start();
    quiet.start(sendMs);
    toolkit::script::confirmAnswers().push_back(1);
    // The recording runs on the event loop until the link is given back.
    QEventLoop ended;
    QObject::connect(&CurrentLink(), &SensorLink::busyChanged, &ended, [&ended](bool busy) {
        if (!busy)
            ended.quit();
    });
    StartTriggeredRecording();
    if (CurrentLink().busy())
        ended.exec();
    sensor.run([&] { r.sent = sensor.simulator()->autoFramesSent(); });
    r.lines = recordLines(path);
    for (const auto &p : toolkit::script::shown())
        r.saved = r.saved || p.text == QLatin1String("File has been saved!");
    return r;
}

// A timed recording of `count` values at 1 s: the times between the data
// requests as the sensor receives them, taken in the sensor's thread.
std::vector<double> timedIntervals(bench::Sensor &sensor, const QString &path, int count)
{
    toolkit::script::reset();
    toolkit::script::fileAnswers().push_back({2, path});
    SelRecFile();
    recUi().EditSelectDataRec->setCurrentIndex(0);
    InitRecordPanel();
    recUi().EditInterval->setValue(1);
    recUi().EditRecVal->setValue(count);
    std::mutex m;
    std::vector<double> at;
    QElapsedTimer clock;
    clock.start();
    QMetaObject::Connection c;
    sensor.run([&] {
        c = QObject::connect(
            sensor.simulator(), &sim::Simulator::frameReceived, sensor.simulator(),
            [&](const frame::Words &w) {
                if (w[1] != frame::kDataRequest)
                    return;
                std::lock_guard<std::mutex> lock(m);
                at.push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
            },
            Qt::DirectConnection);
    });
    toolkit::script::confirmAnswers().push_back(1);
    QEventLoop ended;
    QObject::connect(&CurrentSensor().measuring(), &MeasuringLoop::finished, &ended, &QEventLoop::quit);
    if (Record())
        ended.exec();
    sensor.run([&] { QObject::disconnect(c); });
    std::vector<double> gaps;
    for (size_t i = 1; i < at.size(); ++i)
        gaps.push_back(at[i] - at[i - 1]);
    return gaps;
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    bench::Sensor sensor([](sim::Simulator &s) {
        // No trigger events of its own: the frames come at the rate only.
        s.setScene(sim::Scene::fixed(0x808080));
    });
    bench::buildProgram();
    if (!bench::connectProgram(sensor))
        return 1;
    recUi().EditSelectDataRec->setCurrentIndex(3);
    InitRecordPanel();
    QTemporaryDir dir;

    // 1e7 frames a second is more than loopback carries: the sensor then
    // sends as fast as the link takes the frames, which is far faster than
    // the recorder takes them (the socket buffers fill), so it sends for a
    // shorter time.
    for (const double fps : {1000.0, 5000.0, 1e7}) {
        const QString rate =
            fps >= 1e7 ? QStringLiteral("as fast as the link carries") : QStringLiteral("%1 /s").arg(fps, 0, 'f', 0);
        const Result r = recordAt(sensor, dir.filePath(QStringLiteral("bench-%1.dat").arg(fps, 0, 'f', 0)), fps,
                                  fps >= 1e7 ? 1000 : 3000);
        const bool equal = r.sent == r.lines && r.saved;
        bench::row(QStringLiteral("triggered recording over TCP, sensor at %1: frames sent / lines recorded").arg(rate),
                   QStringLiteral("%1 / %2").arg(r.sent).arg(r.lines), QStringLiteral("equal"), equal);
        bench::row(QStringLiteral("triggered recording over TCP, sensor at %1: frames recorded per second").arg(rate),
                   QStringLiteral("%1 /s (sent %2 /s)")
                       .arg(r.recordSeconds > 0 ? r.lines / r.recordSeconds : 0, 0, 'f', 0)
                       .arg(r.sendSeconds > 0 ? r.sent / r.sendSeconds : 0, 0, 'f', 0));
        const double heldKiB = static_cast<double>(r.heldMax) / 1024.0;
        const double boundKiB = static_cast<double>(SensorLink::kStreamHeldBytes) / 1024.0;
        bench::row(QStringLiteral("triggered recording over TCP, sensor at %1: received bytes held at most").arg(rate),
                   QStringLiteral("%1 KiB").arg(heldKiB, 0, 'f', 0),
                   QStringLiteral("<= %1 KiB").arg(boundKiB, 0, 'f', 0), heldKiB <= boundKiB);
    }
    // The interval runs from one request to the next: each gap is at least
    // the interval, and not much more.
    const std::vector<double> gaps = timedIntervals(sensor, dir.filePath(QStringLiteral("timed.dat")), 4);
    const double shortest = gaps.empty() ? 0 : *std::min_element(gaps.begin(), gaps.end());
    const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    bench::row(QStringLiteral("timed recording, 4 values at 1 s: request to request, shortest / longest"),
               QStringLiteral("%1 s / %2 s").arg(shortest, 0, 'f', 3).arg(longest, 0, 'f', 3),
               QStringLiteral(">= 0.99 s, < 1.5 s"), gaps.size() == 3 && shortest >= 0.99 && longest < 1.5);
    CloseTCP_IP();
    return 0;
}
