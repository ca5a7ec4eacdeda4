// A line of ten simulated sensors published by one vantor-cli to a real
// mosquitto broker: each sensor's frame rate against its own link limit
// (one frame per reply time plus the 10 ms pause), the program's processor
// share, and the rates while the broker is gone (killed) or holds its
// connections without reading (stopped with SIGSTOP) for 10 s. Store and
// forward is on throughout: after a long outage (60 s, or `--outage S`) the
// queue of some 60 000 frames is sent while the sensors keep their pace;
// and what one frame costs the queue on disk, beside what it would cost a
// table of SQLite in WAL mode.
//
// The sensors answer after 0 to 9 ms, each from a thread of its own, so
// each has a limit of its own and none can lend another its pace.
#include "bench_common.h"

#include "broker.h"
#include "cli/framequeue.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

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
constexpr double kCpuTargetPercent = 20.0;
constexpr double kDrainTargetSeconds = 30.0;

using testing_mqtt::Broker;
using testing_mqtt::Subscriber;
using testing_mqtt::waitUntil;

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
    const double cpu0 = bench::processCpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    waitUntil([] { return false; }, ms);
    Window w;
    w.seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    w.cpuPercent = 100.0 * (bench::processCpuSeconds(pid) - cpu0) / w.seconds;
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

// The "queued" of each status on `topic` from the `from`th on.
QList<qint64> queuedOf(Subscriber &sub, const QByteArray &topic, qsizetype from)
{
    QList<qint64> out;
    for (const auto &m : sub.on(topic).mid(from))
        out << QJsonDocument::fromJson(m.payload).object().value(QLatin1String("queued")).toInteger(-1);
    return out;
}

// Microseconds a frame costs on disk: stored as it comes, and gone again
// once acknowledged (in batches of 100, as acknowledgements come), for the
// queue's segment files and for a table of SQLite in WAL mode, each frame
// its own transaction (a kill must not lose it), synchronous=NORMAL.
void storageRows()
{
    constexpr int kFramesStored = 20000;
    QTemporaryDir dir;
    QueuedFrame f;
    f.time = "2025-03-01T14:05:09.123+01:00";
    f.epochMs = epochMsOf(f.time);
    QElapsedTimer clock;
    {
        QString problem;
        auto q = FrameQueue::open(dir.path(), QStringLiteral("bench"), QStringLiteral("s0"), qint64(1) << 30, &problem);
        if (!q) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(problem));
            return;
        }
        clock.start();
        for (int i = 1; i <= kFramesStored; ++i) {
            f.seq = i;
            f.values.r = static_cast<uint16_t>(i);
            q->append(f);
            QueuedFrame out;
            q->next(&out);
            if (i % 100 == 0) {
                q->acknowledge(100);
                q->writeAcknowledged();
            }
        }
        const double us = static_cast<double>(clock.nsecsElapsed()) / 1e3 / kFramesStored;
        bench::row(QStringLiteral("publish queue: one frame stored, sent and acknowledged, segment files"),
                   QStringLiteral("%1 us").arg(us, 0, 'f', 1));
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(dir.filePath(QStringLiteral("q.sqlite"))).constData(), &db) != SQLITE_OK)
        return;
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE f(seq INTEGER PRIMARY KEY, "
                 "time TEXT, ms INTEGER, calcmode INTEGER, v BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr, *remove = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO f VALUES(?,?,?,?,?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM f WHERE seq <= ?", -1, &remove, nullptr);
    const QByteArray values(20, 'v');
    clock.start();
    for (int i = 1; i <= kFramesStored; ++i) {
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_text(insert, 2, f.time.constData(), static_cast<int>(f.time.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 3, f.epochMs);
        sqlite3_bind_int(insert, 4, 0);
        sqlite3_bind_blob(insert, 5, values.constData(), static_cast<int>(values.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        if (i % 100 == 0) {
            sqlite3_bind_int64(remove, 1, i);
            sqlite3_step(remove);
            sqlite3_reset(remove);
        }
    }
    const double us = static_cast<double>(clock.nsecsElapsed()) / 1e3 / kFramesStored;
    sqlite3_finalize(insert);
    sqlite3_finalize(remove);
    sqlite3_close(db);
    bench::row(QStringLiteral("publish queue: the same in SQLite (WAL, synchronous=NORMAL), for comparison"),
               QStringLiteral("%1 us").arg(us, 0, 'f', 1));
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QCoreApplication app(argc, argv);
    // A shorter outage for a quick run.
    int outageSeconds = 60;
    const QStringList cmd = QCoreApplication::arguments();
    const qsizetype at = cmd.indexOf(QStringLiteral("--outage"));
    if (at >= 0 && at + 1 < cmd.size())
        outageSeconds = std::max(1, cmd[at + 1].toInt());
    storageRows();

    std::optional<bench::DelayedSensors> delayed = bench::delayedSensors(kSensors, kPause);
    if (!delayed)
        return 1;
    std::vector<std::unique_ptr<bench::Sensor>> &sensors = delayed->sensors;
    const std::vector<double> &limits = delayed->limits;
    QStringList args;
    for (int i = 0; i < kSensors; ++i)
        args << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:%1=s%2").arg(sensors[i]->port()).arg(i);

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

    QTemporaryDir queue;
    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli"),
              args << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
                   << QStringLiteral("--queue") << queue.path());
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
        QStringLiteral("publish, 10 sensors, store and forward on: vantor-cli processor share (%1 frames/s in all)")
            .arg(total, 0, 'f', 0),
        QStringLiteral("%1 %").arg(steady.cpuPercent, 0, 'f', 1),
        QStringLiteral("<= %1 % of a core").arg(kCpuTargetPercent), steady.cpuPercent <= kCpuTargetPercent);
    bench::row(QStringLiteral("publish, 10 sensors: frames at the broker / frames polled"),
               QStringLiteral("%1").arg(arrived, 0, 'f', 3));

    // The broker goes away for 10 s, then comes back on its port.
    broker.kill();
    const Window killed = measure(sensors, pid, kMeasureMs);
    rateRow(QStringLiteral("broker killed for 10 s"), killed, limits);
    const qsizetype statusBefore = sub.on("vantor/s0/status").size();
    if (!broker.restart() || !sub.waitSubscribed(2, 15000) ||
        !waitUntil([&] { return queuedOf(sub, "vantor/s0/status", statusBefore).contains(0); }, 40000)) {
        std::fprintf(stderr, "bench: the publisher does not come back to the broker\n");
        return 1;
    }
    bench::row(QStringLiteral("publish, broker killed for 10 s: frames of s0 dropped (queued and sent instead)"),
               QString::number(droppedOf(sub, "vantor/s0/status")), QStringLiteral("0"),
               droppedOf(sub, "vantor/s0/status") == 0);

    // The broker holds its connections open and reads nothing for 10 s.
    waitUntil([] { return false; }, kWarmUpMs);
    broker.pause();
    const Window paused = measure(sensors, pid, kMeasureMs);
    broker.resume();
    rateRow(QStringLiteral("broker stopped (SIGSTOP) for 10 s"), paused, limits);
    bench::row(QStringLiteral("publish, broker stopped for 10 s: vantor-cli processor share"),
               QStringLiteral("%1 %").arg(paused.cpuPercent, 0, 'f', 1));

    // The long outage: every frame meanwhile goes to the queue on disk.
    waitUntil([] { return false; }, kWarmUpMs);
    std::vector<qsizetype> statusAt;
    for (int i = 0; i < kSensors; ++i)
        statusAt.push_back(sub.on("vantor/s" + QByteArray::number(i) + "/status").size());
    broker.kill();
    const Window outage = measure(sensors, pid, outageSeconds * 1000);
    rateRow(QStringLiteral("broker killed for %1 s, frames queued on disk").arg(outageSeconds), outage, limits);
    bench::row(QStringLiteral("publish, broker killed for %1 s: vantor-cli processor share").arg(outageSeconds),
               QStringLiteral("%1 %").arg(outage.cpuPercent, 0, 'f', 1),
               QStringLiteral("<= %1 % of a core").arg(kCpuTargetPercent), outage.cpuPercent <= kCpuTargetPercent);
    if (!broker.restart() || !sub.waitSubscribed(3, 15000)) {
        std::fprintf(stderr, "bench: the broker does not come back\n");
        return 1;
    }
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    // Back once every sensor's status told its queue; sent once each told
    // "queued":0 after that.
    const auto told = [&](int i) {
        return queuedOf(sub, "vantor/s" + QByteArray::number(i) + "/status", statusAt[static_cast<size_t>(i)]);
    };
    const auto allBack = [&] {
        for (int i = 0; i < kSensors; ++i)
            if (told(i).isEmpty() || told(i).first() <= 0)
                return false;
        return true;
    };
    if (!waitUntil(allBack, 60000)) {
        std::fprintf(stderr, "bench: the publisher does not come back to the broker\n");
        return 1;
    }
    const double reconnect = static_cast<double>(sinceRestart.nsecsElapsed()) * 1e-9;
    qint64 backlog = 0;
    for (int i = 0; i < kSensors; ++i)
        backlog += told(i).first();
    QElapsedTimer draining;
    draining.start();
    std::vector<int> requestsBefore;
    for (auto &s : sensors)
        requestsBefore.push_back(s->requests());
    const double drainCpu0 = bench::processCpuSeconds(pid);
    const bool sent = waitUntil(
        [&] {
            for (int i = 0; i < kSensors; ++i)
                if (!told(i).mid(1).contains(0))
                    return false;
            return true;
        },
        120000);
    Window drain;
    drain.seconds = static_cast<double>(draining.nsecsElapsed()) * 1e-9;
    drain.cpuPercent = 100.0 * (bench::processCpuSeconds(pid) - drainCpu0) / drain.seconds;
    for (size_t i = 0; i < sensors.size(); ++i)
        drain.rates.push_back((sensors[i]->requests() - requestsBefore[i]) / drain.seconds);
    bench::row(QStringLiteral("publish, after %1 s away: from the broker's return until every sensor is connected")
                   .arg(outageSeconds),
               QStringLiteral("%1 s").arg(reconnect, 0, 'f', 1));
    bench::row(QStringLiteral("publish, after %1 s away: the queue of %2 frames sent, from the reconnection")
                   .arg(outageSeconds)
                   .arg(backlog),
               sent ? QStringLiteral("%1 s").arg(drain.seconds, 0, 'f', 1) : QStringLiteral("not within 120 s"),
               QStringLiteral("<= %1 s").arg(kDrainTargetSeconds), sent && drain.seconds <= kDrainTargetSeconds);
    rateRow(QStringLiteral("while the queue is sent"), drain, limits);
    bench::row(QStringLiteral("publish, while the queue is sent: vantor-cli processor share"),
               QStringLiteral("%1 %").arg(drain.cpuPercent, 0, 'f', 1));

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (!cli.waitForFinished(15000) || cli.exitCode() != 0) {
        std::fprintf(stderr, "bench: vantor-cli did not end cleanly on SIGTERM\n");
        cli.kill();
        return 1;
    }

    // The same line as one Sparkplug B edge node over one connection, each
    // device's frames through its queue on disk.
    Subscriber spb(broker.port(), "spBv1.0/#");
    QProcess node;
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const int rows = args.indexOf(QStringLiteral("publish"));
    QTemporaryDir nodeQueue;
    node.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli"),
               args.mid(0, rows) << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
                                 << QStringLiteral("--sparkplug") << QStringLiteral("bench/line")
                                 << QStringLiteral("--queue") << nodeQueue.path());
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
    {
        size_t which = 0;
        const double share = lowestShare(sparkplug, limits, &which);
        bench::row(QStringLiteral("10 sensors with store and forward and Sparkplug on: lowest sensor rate / its link "
                                  "limit, the publisher's processor share"),
                   QStringLiteral("%1, %2 %").arg(share, 0, 'f', 3).arg(sparkplug.cpuPercent, 0, 'f', 1),
                   QStringLiteral("each >= %1, <= %2 % of a core").arg(kRateTarget).arg(kSparkplugCpuTargetPercent),
                   share >= kRateTarget && sparkplug.cpuPercent <= kSparkplugCpuTargetPercent);
    }
    ::kill(static_cast<pid_t>(node.processId()), SIGTERM);
    if (!node.waitForFinished(15000) || node.exitCode() != 0) {
        std::fprintf(stderr, "bench: the Sparkplug node did not end cleanly on SIGTERM\n");
        node.kill();
        return 1;
    }
    return 0;
}
