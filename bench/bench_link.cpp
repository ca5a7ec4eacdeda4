// GO against the simulated sensor over TCP on loopback: the frame rate
// against its limit of one frame per (reply time + 10 ms), the processor
// share of the program while GO runs flat out, and while it waits on a
// sensor that has fallen silent; and 2 and 10 sensors measuring at once in
// one headless process, each against its own limit.
//
// The sensor runs in a thread of its own: it stands for a separate device,
// so its work must neither slow the program's loop down nor be counted as
// the program's processor time. The program itself stays on one thread.
#include "bench_common.h"

#include "core/frame.h"
#include "core/image.h"
#include "core/link.h"
#include "core/measuring.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "display/history.h"
#include "link/acquisition.h"
#include "params/transfer.h"
#include "simulator.h"
#include "ui/panels.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

constexpr int kRoundTrips = 500;
constexpr int kGoMs = 4000;
constexpr int kWarmUpMs = 200;
// Each GO cell: this many turns of bare round trips and GO.
constexpr int kSlices = 4;
constexpr int kSliceRoundTrips = 30;
constexpr double kPause = 0.010;

// GO's own frames as the link reports them: from each reply to the next.
struct GoFrames {
    std::vector<double> periods;
    QElapsedTimer clock;
    double inAt = -1;

    void restart()
    {
        clock.start();
        inAt = -1;
    }
    void take(const LinkFrameEvent &e)
    {
        if (e.kind != LinkEvent::Received)
            return;
        const double now = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        if (inAt >= 0)
            periods.push_back(now - inAt);
        inAt = now;
    }
    QString text() const
    {
        return QStringLiteral("frame median %1 ms, p90 %2 ms")
            .arg(bench::median(periods) * 1e3, 0, 'f', 3)
            .arg(bench::percentile(periods, 0.9) * 1e3, 0, 'f', 3);
    }
};

// The median time of a full parameter write to RAM (or read from it):
// the general parameters and every row, each an exchange; negative when
// one failed.
double transferSeconds(bool write, int runs)
{
    std::vector<double> times;
    bool ok = true;
    Panels().target = RAM;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (write)
            SendPara();
        else
            GetPara();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
        ok = ok && CurrentLink().comecho == 1;
    }
    return ok ? bench::median(times) : -1;
}

// `count` sensors measuring at once in this process, headless: each a
// Sensor with its own link to its own simulated sensor (in a thread of its
// own), every measuring loop on the one event loop. Each sensor's frame
// (from one reply to the next, by the median) against its own limit's,
// one reply time plus 10 ms, the reply times taken as for GO in turns with
// the loops; and the process's processor share less the sensors' threads.
bool sensorsAtOnce(int count)
{
    constexpr int kRunMs = 1500;
    std::vector<std::unique_ptr<bench::Sensor>> sims;
    std::vector<std::unique_ptr<::Sensor>> sensors;
    for (int i = 0; i < count; ++i) {
        sims.push_back(std::make_unique<bench::Sensor>());
        sensors.push_back(std::make_unique<::Sensor>());
    }
    auto connectAll = [&] {
        for (int i = 0; i < count; ++i) {
            SensorLink &l = sensors[i]->link();
            l.comprotocol = PROTOCOL_TCP;
            l.ipBuf = QStringLiteral("127.0.0.1");
            l.portNum = sims[i]->port();
            l.initTCP(kConnectTimeoutMs);
            if (l.tcpcon != 1) {
                std::fprintf(stderr, "bench: sensor %d does not connect: %s\n", i, qPrintable(l.szStatus));
                return false;
            }
        }
        return true;
    };
    std::vector<std::vector<double>> bare(count), periods(count);
    std::vector<int> frames(count, 0);
    double wall = 0, programCpu = 0;
    for (int slice = 0; slice < kSlices; ++slice) {
        // The sensor talks to one client at a time: the program steps aside.
        for (auto &s : sensors)
            s->link().close();
        for (int i = 0; i < count; ++i) {
            const std::vector<double> b = bench::replyTimes(sims[i]->port(), kSliceRoundTrips, 10);
            if (b.empty())
                return false;
            bare[i].insert(bare[i].end(), b.begin(), b.end());
        }
        if (!connectAll())
            return false;
        std::vector<double> lastIn(count, -1);
        int running = 0;
        QEventLoop allEnded;
        double simCpu0 = 0;
        for (auto &sim : sims)
            simCpu0 += sim->cpuSeconds();
        const double process0 = bench::processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i) {
            MeasuringLoop::Run run;
            run.frame = [&, i](Sensor &s) {
                ++frames[i];
                const double in = s.link().exchangeEndedAt();
                if (lastIn[i] >= 0)
                    periods[i].push_back(in - lastIn[i]);
                lastIn[i] = in;
                return true;
            };
            run.ended = [&](LoopEnd) {
                if (--running == 0)
                    allEnded.quit();
            };
            if (sensors[i]->measuring().start(std::move(run)))
                ++running;
        }
        QTimer::singleShot(kRunMs / kSlices, [&] {
            for (auto &s : sensors)
                s->link().poll = 0;
        });
        if (running > 0)
            allEnded.exec();
        wall += static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        double simCpu1 = 0;
        for (auto &sim : sims)
            simCpu1 += sim->cpuSeconds();
        programCpu += (bench::processCpuSeconds() - process0) - (simCpu1 - simCpu0);
    }
    for (auto &s : sensors)
        s->link().close();
    double worst = 1e9, worstLimitFrame = 0, worstFrame = 0;
    int worstAt = -1, fewest = INT32_MAX;
    for (int i = 0; i < count; ++i) {
        const double limitFrame = bench::median(bare[i]) + kPause;
        const double frame = bench::median(periods[i]);
        const double share = frame > 0 ? limitFrame / frame : 0;
        fewest = std::min(fewest, frames[i]);
        if (share < worst) {
            worst = share;
            worstAt = i;
            worstLimitFrame = limitFrame;
            worstFrame = frame;
        }
    }
    bench::row(QStringLiteral("(e) %1 sensors measuring at once in one headless process, each against its own limit "
                              "by its median frame")
                   .arg(count),
               QStringLiteral("lowest %1 of limit (sensor %2: frame median %3 ms, limit's %4 ms); fewest frames %5")
                   .arg(worst, 0, 'f', 3)
                   .arg(worstAt)
                   .arg(worstFrame * 1e3, 0, 'f', 3)
                   .arg(worstLimitFrame * 1e3, 0, 'f', 3)
                   .arg(fewest),
               QStringLiteral(">= 0.97 of limit, each"), worst >= 0.97);
    const double cpu = wall > 0 ? 100.0 * programCpu / wall : 0;
    bench::row(
        QStringLiteral("(e) core share of the process with %1 sensors measuring, their threads left out").arg(count),
        QStringLiteral("%1 %").arg(cpu, 0, 'f', 1));
    return true;
}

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
    const double backToBackLimit = 1.0 / (reply + kPause);

    bench::buildProgram();
    if (!bench::connectProgram(sensor))
        return 1;

    // A full write to RAM and a full read from RAM: 32 exchanges each.
    for (const bool write : {true, false}) {
        const double t = transferSeconds(write, 20);
        bench::row(QStringLiteral("full parameter %1 RAM over TCP loopback (median of 20)")
                       .arg(write ? QStringLiteral("write to") : QStringLiteral("read from")),
                   t >= 0 ? QStringLiteral("%1 ms").arg(t * 1e3, 0, 'f', 1) : QStringLiteral("failed"));
    }

    // Start-up as the operator meets it: the connection opened, the version
    // text asked for and the whole configuration read.
    {
        std::vector<double> times;
        bool ok = true;
        Panels().target = RAM;
        for (int i = 0; i < 5; ++i) {
            CloseTCP_IP();
            QElapsedTimer clock;
            clock.start();
            InitTCP_IP();
            CheckComLine();
            times.push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
            ok = ok && CurrentLink().comecho == 1;
        }
        const double t = bench::median(times);
        bench::row(QStringLiteral("start-up to the parameters read over TCP loopback (median of 5)"),
                   ok ? QStringLiteral("%1 s").arg(t, 0, 'f', 3) : QStringLiteral("failed"), QStringLiteral("<= 0.5 s"),
                   ok && t <= 0.5);
    }

    // Every view in use: the triple mode with the three-sides view and
    // the big panels on screen, the sensor's taught colours on the graphs.
    uint16_t rows[31][5];
    sensor.readTable(rows);
    bench::useMode(2);
    bench::useTable(rows);
    bench::showBigPanels();
    for (int calcmode : {0, 1, 2, 3}) {
        bench::useMode(calcmode);
        for (int view = 0; view < 4; ++view) {
            bench::useView(view);
            // The first frames in a view draw it whole; the rate is that of
            // the frames after them.
            bench::go(sensor, kWarmUpMs);
            // The sensor as GO meets it: asked 10 ms after its last reply,
            // when both ends have gone to sleep. On a virtual machine waking
            // them costs the round trip about 0.1 ms more than asking back
            // to back, so the limit takes this one; the back-to-back one is
            // shown beside it. The machine's pace drifts, within seconds, so
            // the bare round trips and GO take turns in short slices and
            // both meet the same spells (the sensor talks to one client at a
            // time: the program steps aside meanwhile).
            std::vector<double> bare;
            bench::Run r{};
            GoFrames seen;
            SetLinkFrameObserver([&seen](const LinkFrameEvent &e) { seen.take(e); });
            const int goMs = calcmode == 2 ? kGoMs : kGoMs / 2;
            for (int slice = 0; slice < kSlices; ++slice) {
                CloseTCP_IP();
                const std::vector<double> b = bench::replyTimes(sensor.port(), kSliceRoundTrips, 10);
                if (b.empty() || !bench::connectProgram(sensor))
                    return 1;
                bare.insert(bare.end(), b.begin(), b.end());
                seen.restart();
                const bench::Run part = bench::go(sensor, goMs / kSlices);
                r.frames += part.frames;
                r.seconds += part.seconds;
                r.programCpu += part.programCpu;
            }
            SetLinkFrameObserver({});
            const double limit = 1.0 / (bench::median(bare) + kPause);
            const double rate = r.frames / r.seconds;
            const double share = rate / limit;
            bench::row(QStringLiteral("(a) GO frame rate, calcmode %1, SOURCE %2").arg(calcmode).arg(view),
                       QStringLiteral("%1 /s = %2 of limit %3 /s (%4 of the back-to-back %5 /s); "
                                      "limit's frame %6 ms, GO's %7")
                           .arg(rate, 0, 'f', 1)
                           .arg(share, 0, 'f', 3)
                           .arg(limit, 0, 'f', 1)
                           .arg(rate / backToBackLimit, 0, 'f', 3)
                           .arg(backToBackLimit, 0, 'f', 1)
                           .arg(1e3 / limit, 0, 'f', 3)
                           .arg(seen.text()),
                       QStringLiteral(">= 0.99 of limit"), share >= 0.99);
            if (calcmode != 2)
                continue;
            const double cpu = 100.0 * r.programCpu / r.seconds;
            bench::row(QStringLiteral("(c) core share during GO, calcmode 2, SOURCE %1").arg(view),
                       QStringLiteral("%1 %").arg(cpu, 0, 'f', 1), QStringLiteral("<= 15 %"), cpu <= 15.0);
        }
    }
    bench::useMode(2);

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

    // A real-speed serial line: the sensor on a pseudo-terminal that
    // carries bytes as 19200 baud 8N1 does, both ways.
    sensor.run([&] { sensor.simulator()->setFaults({}); });
    if (!bench::connectProgramPaced(sensor))
        return 1;
    // 36 bytes each way, ten bits a byte.
    const double onTheLine = 2 * frame::kBytes * 10 / 19200.0;
    const double serialLimit = 1.0 / (onTheLine + kPause);
    GoFrames pacedFrames;
    pacedFrames.restart();
    SetLinkFrameObserver([&pacedFrames](const LinkFrameEvent &e) { pacedFrames.take(e); });
    const bench::Run paced = bench::go(sensor, kGoMs);
    SetLinkFrameObserver({});
    const double pacedRate = paced.frames / paced.seconds;
    bench::row(QStringLiteral("(a) GO frame rate over a 19200-baud line (pseudo-terminal, both ways paced)"),
               QStringLiteral("%1 /s = %2 of limit %3 /s; limit's frame %4 ms, GO's %5")
                   .arg(pacedRate, 0, 'f', 2)
                   .arg(pacedRate / serialLimit, 0, 'f', 3)
                   .arg(serialLimit, 0, 'f', 2)
                   .arg(1e3 / serialLimit, 0, 'f', 3)
                   .arg(pacedFrames.text()),
               QStringLiteral(">= 0.98 of limit"), pacedRate / serialLimit >= 0.98);
    for (const bool write : {true, false}) {
        const double line = (1 + frame::kRows) * onTheLine; // the general parameters and every row
        const double t = transferSeconds(write, 5);
        bench::row(QStringLiteral("full parameter %1 RAM over a 19200-baud line (median of 5)")
                       .arg(write ? QStringLiteral("write to") : QStringLiteral("read from")),
                   t >= 0 ? QStringLiteral("%1 s = %2 x its %3 s on the line")
                                .arg(t, 0, 'f', 3)
                                .arg(t / line, 0, 'f', 3)
                                .arg(line, 0, 'f', 3)
                          : QStringLiteral("failed"),
                   QStringLiteral("<= 1.05 x the time on the line"), t >= 0 && t <= 1.05 * line);
    }
    CloseRS232();

    for (int count : {2, 10})
        if (!sensorsAtOnce(count))
            return 1;
    return 0;
}
