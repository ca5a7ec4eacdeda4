// A line of ten simulated sensors published by one vantor-cli to a real
// mosquitto broker: each sensor's frame rate against its own link limit
// (one frame per reply time plus the 10 ms pause), the program's processor
// share, and the rates while the broker is gone (killed) or holds its
// connections without reading (stopped with SIGSTOP) for 10 s.
//
// The sensors answer after 0 to 9 ms, each from a thread of its own, so
// each has a limit of its own and none can lend another its pace.
#include "bench_common.h"

#include "broker.h"
#include "simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kSensors = 10;
constexpr double kPause = 0.010;
constexpr int kWarmUpMs = 2000;
constexpr int kMeasureMs = 10000;
constexpr double kRateTarget = 0.95;
constexpr double kCpuTargetPercent = 15.0;

using testing_mqtt::Broker;
using testing_mqtt::Subscriber;
using testing_mqtt::waitUntil;

// Processor seconds the process has used so far (user and system).
double processSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return -1;
    return static_cast<double>(f[11].toLongLong() + f[12].toLongLong()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Window {
    std::vector<double> rates; // frames a second, per sensor
    double cpuPercent = 0;
    double seconds = 0;
};

// Lets the event loop run for `ms` and counts what the sensors answered
// meanwhile.
Window measure(std::vector<std::unique_ptr<bench::Sensor>> &sensors, qint64 pid, int ms)
{
    std::vector<int> before;
    for (auto &s : sensors)
        before.push_back(s->requests());
    const double cpu0 = processSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    waitUntil([] { return false; }, ms);
    Window w;
    w.seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    w.cpuPercent = 100.0 * (processSeconds(pid) - cpu0) / w.seconds;
    for (size_t i = 0; i < sensors.size(); ++i)
        w.rates.push_back((sensors[i]->requests() - before[i]) / w.seconds);
    return w;
}

// The lowest rate as a share of its sensor's limit, and which sensor.
double lowestShare(const Window &w, const std::vector<double> &limits, size_t *which)
{
    double lowest = 1e9;
    for (size_t i = 0; i < limits.size(); ++i) {
        const double share = w.rates[i] / limits[i];
        if (share < lowest) {
            lowest = share;
            *which = i;
        }
    }
    return lowest;
}

void rateRow(const QString &what, const Window &w, const std::vector<double> &limits)
{
    // Each sensor's share, for whoever looks into a miss.
    QStringList shares;
    for (size_t i = 0; i < limits.size(); ++i)
        shares << QString::number(w.rates[i] / limits[i], 'f', 3);
    std::fprintf(stderr, "bench: %s: %s\n", qPrintable(what), qPrintable(shares.join(QLatin1Char(' '))));
    size_t which = 0;
    const double share = lowestShare(w, limits, &which);
    bench::row(QStringLiteral("publish, %1: lowest sensor rate / its link limit").arg(what),
               QStringLiteral("%1 (%2 of %3 frames/s)")
                   .arg(share, 0, 'f', 3)
                   .arg(w.rates[which], 0, 'f', 1)
                   .arg(limits[which], 0, 'f', 1),
               QStringLiteral(">= %1").arg(kRateTarget), share >= kRateTarget);
}

int droppedOf(Subscriber &sub, const QByteArray &topic)
{
    const auto status = sub.on(topic);
    return status.isEmpty()
               ? -1
               : QJsonDocument::fromJson(status.last().payload).object().value(QLatin1String("dropped")).toInt();
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QCoreApplication app(argc, argv);

    std::vector<std::unique_ptr<bench::Sensor>> sensors;
    std::vector<double> limits;
    QStringList args;
    for (int i = 0; i < kSensors; ++i) {
        sensors.push_back(std::make_unique<bench::Sensor>([i](sim::Simulator &s) {
            s.setScene(sim::Scene::demo());
            sim::Faults f;
            f.delayMs = i;
            s.setFaults(f);
        }));
        const double reply = bench::replyTimeSeconds(sensors.back()->port(), 50);
        if (reply < 0)
            return 1;
        limits.push_back(1.0 / (reply + kPause));
        args << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:%1=s%2").arg(sensors.back()->port()).arg(i);
    }

    Broker broker;
    if (!broker.start()) {
        std::fprintf(stderr, "bench: mosquitto does not start (scripts/setup installs it)\n");
        return 1;
    }
    Subscriber sub(broker.port(), "vantor/#");
    if (!sub.waitSubscribed()) {
        std::fprintf(stderr, "bench: no subscription at the broker\n");
        return 1;
    }

    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli"),
              args << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url());
    if (!cli.waitForStarted(5000)) {
        std::fprintf(stderr, "bench: vantor-cli does not start\n");
        return 1;
    }
    const qint64 pid = cli.processId();
    const auto frameTopics = [&] {
        qint64 n = 0;
        for (const auto &m : sub.messages())
            n += m.topic.endsWith("/frame");
        return n;
    };
    if (!waitUntil([&] { return frameTopics() >= kSensors * 10; }, 15000)) {
        std::fprintf(stderr, "bench: the frames do not reach the broker\n");
        return 1;
    }
    waitUntil([] { return false; }, kWarmUpMs);

    // Everything up.
    const qint64 atBroker0 = frameTopics();
    int polled0 = 0;
    for (auto &s : sensors)
        polled0 += s->requests();
    const Window steady = measure(sensors, pid, kMeasureMs);
    waitUntil([] { return false; }, 300); // the last frames' way through the broker
    int polled = -polled0;
    for (auto &s : sensors)
        polled += s->requests();
    // The frames asked for in the last 300 ms are partly on their way.
    const double arrived = static_cast<double>(frameTopics() - atBroker0) / polled;
    double total = 0, lowLimit = 1e9, highLimit = 0;
    for (size_t i = 0; i < limits.size(); ++i) {
        total += steady.rates[i];
        lowLimit = std::min(lowLimit, limits[i]);
        highLimit = std::max(highLimit, limits[i]);
    }
    bench::row(QStringLiteral("publish: the ten sensors' link limits"),
               QStringLiteral("%1 to %2 frames/s").arg(lowLimit, 0, 'f', 1).arg(highLimit, 0, 'f', 1));
    rateRow(QStringLiteral("10 sensors"), steady, limits);
    bench::row(
        QStringLiteral("publish, 10 sensors: vantor-cli processor share (%1 frames/s in all)").arg(total, 0, 'f', 0),
        QStringLiteral("%1 %").arg(steady.cpuPercent, 0, 'f', 1),
        QStringLiteral("<= %1 % of a core").arg(kCpuTargetPercent), steady.cpuPercent <= kCpuTargetPercent);
    bench::row(QStringLiteral("publish, 10 sensors: frames at the broker / frames polled"),
               QStringLiteral("%1").arg(arrived, 0, 'f', 3));

    // The broker goes away for 10 s, then comes back on its port.
    broker.kill();
    const Window killed = measure(sensors, pid, kMeasureMs);
    rateRow(QStringLiteral("broker killed for 10 s"), killed, limits);
    if (!broker.restart() || !sub.waitSubscribed(2, 15000) ||
        !waitUntil([&] { return droppedOf(sub, "vantor/s0/status") > 0; }, 40000)) {
        std::fprintf(stderr, "bench: the publisher does not come back to the broker\n");
        return 1;
    }
    bench::row(QStringLiteral("publish, broker killed for 10 s: frames of s0 counted dropped"),
               QString::number(droppedOf(sub, "vantor/s0/status")));

    // The broker holds its connections open and reads nothing for 10 s.
    waitUntil([] { return false; }, kWarmUpMs);
    broker.pause();
    const Window paused = measure(sensors, pid, kMeasureMs);
    broker.resume();
    rateRow(QStringLiteral("broker stopped (SIGSTOP) for 10 s"), paused, limits);
    bench::row(QStringLiteral("publish, broker stopped for 10 s: vantor-cli processor share"),
               QStringLiteral("%1 %").arg(paused.cpuPercent, 0, 'f', 1));

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (!cli.waitForFinished(15000) || cli.exitCode() != 0) {
        std::fprintf(stderr, "bench: vantor-cli did not end cleanly on SIGTERM\n");
        cli.kill();
        return 1;
    }

    // The same line as one Sparkplug B edge node over one connection.
    Subscriber spb(broker.port(), "spBv1.0/#");
    QProcess node;
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const int rows = args.indexOf(QStringLiteral("publish"));
    node.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli"),
               args.mid(0, rows) << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
                                 << QStringLiteral("--sparkplug") << QStringLiteral("bench/line"));
    const auto ddata = [&] {
        qint64 n = 0;
        for (const auto &m : spb.messages())
            n += m.topic.contains("/DDATA/");
        return n;
    };
    if (!spb.waitSubscribed() || !node.waitForStarted(5000) ||
        !waitUntil([&] { return ddata() >= kSensors * 10; }, 15000)) {
        std::fprintf(stderr, "bench: the Sparkplug node's frames do not reach the broker\n");
        return 1;
    }
    waitUntil([] { return false; }, kWarmUpMs);
    const Window sparkplug = measure(sensors, node.processId(), kMeasureMs);
    rateRow(QStringLiteral("Sparkplug B, 10 sensors"), sparkplug, limits);
    constexpr double kSparkplugCpuTargetPercent = 20.0;
    bench::row(QStringLiteral("publish --sparkplug, 10 sensors: vantor-cli processor share"),
               QStringLiteral("%1 %").arg(sparkplug.cpuPercent, 0, 'f', 1),
               QStringLiteral("<= %1 % of a core").arg(kSparkplugCpuTargetPercent),
               sparkplug.cpuPercent <= kSparkplugCpuTargetPercent);
    ::kill(static_cast<pid_t>(node.processId()), SIGTERM);
    if (!node.waitForFinished(15000) || node.exitCode() != 0) {
        std::fprintf(stderr, "bench: the Sparkplug node did not end cleanly on SIGTERM\n");
        node.kill();
        return 1;
    }
    return 0;
}
