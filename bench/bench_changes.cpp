// Appending a change-log record as the program does around each write to
// a sensor (the record before the write, its outcome after it), on the
// disk the per-user database lives on, into a database that already holds
// many records: the time the operator's press waits for it.
#include "bench_common.h"

#include "core/changelog.h"
#include "core/changerecord.h"
#include "core/sensor.h"
#include "ui/changejournal.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace
{

constexpr int kAlready = 10000;
constexpr int kTimed = 300;
constexpr double kTargetMs = 5.0;

// One write's record, started and finished; its time in seconds.
double oneRecord(Sensor &sensor, const QList<changelog::Change> &changes)
{
    QElapsedTimer t;
    t.start();
    const qint64 id =
        changejournal::started(sensor, QStringLiteral("send"), QStringLiteral("RAM"), QStringLiteral("panel"), changes);
    changejournal::finished(id, QString::fromLatin1(changelog::kWrittenEchoChecked));
    return static_cast<double>(t.nsecsElapsed()) * 1e-9;
}

void rows(Sensor &sensor, const QString &what, const QList<changelog::Change> &changes)
{
    std::vector<double> times;
    for (int i = 0; i < kTimed; ++i)
        times.push_back(oneRecord(sensor, changes));
    const double p95 = bench::percentile(times, 95) * 1e3;
    bench::row(QStringLiteral("appending a change-log record, %1 (median / 95th percentile of %2, %3 records "
                              "before)")
                   .arg(what)
                   .arg(kTimed)
                   .arg(kAlready),
               QStringLiteral("%1 / %2 ms").arg(bench::median(times) * 1e3, 0, 'f', 2).arg(p95, 0, 'f', 2),
               QStringLiteral("<= %1 ms").arg(kTargetMs), p95 <= kTargetMs);
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    toolkit::script::enable(true);
    // Where the per-user database lies, so the disk is the one it uses.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(data);
    QTemporaryDir dir(data + QStringLiteral("/vantor-bench-XXXXXX"));
    if (!dir.isValid())
        return 1;
    changejournal::setFile(dir.filePath(QStringLiteral("changes.sqlite")));

    Sensor sensor;
    sensor.link().comprotocol = PROTOCOL_TCP;
    sensor.link().ipBuf = QStringLiteral("127.0.0.1");
    sensor.link().portNum = 5000;
    backup::Image after{};
    for (size_t i = 0; i < after.size(); ++i)
        after[i] = static_cast<uint16_t>(i);
    const QList<changelog::Change> one = {{QStringLiteral("power"), QStringLiteral("640"), QStringLiteral("650")}};
    const QList<changelog::Change> all = changelog::imageChanges(std::nullopt, after);

    // A log that has been in use for a while.
    changelog::ChangeLog log(changejournal::file());
    for (int i = 0; i < kAlready; ++i) {
        changelog::Record r;
        r.program = QStringLiteral("vantor-scope");
        r.command = QStringLiteral("send");
        r.sensorName = QStringLiteral("127.0.0.1:%1").arg(5000 + i % 8);
        r.sensorPlace = QStringLiteral("tcp:") + r.sensorName;
        r.memory = QStringLiteral("RAM");
        r.source = QStringLiteral("panel");
        r.changes = i % 10 ? one : all;
        r.outcome = QString::fromLatin1(changelog::kWrittenEchoChecked);
        QString warning;
        if (!log.append(r, &warning)) {
            std::fprintf(stderr, "bench_changes: %s\n", qPrintable(warning));
            return 1;
        }
    }

    rows(sensor, QStringLiteral("Send to RAM of one value"), one);
    rows(sensor, QStringLiteral("Send to EEPROM of all 202 values"), all);
    changejournal::setFile({});
    return 0;
}
