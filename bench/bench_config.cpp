// The record viewer on a recording of 1 000 000 lines: the time from
// opening the file to the first picture on screen, and the memory the
// process needs for it at most. Then backup and restore against the
// simulated sensor on its pseudo-terminal, paced at 19200 baud as the
// sensor's own line: each against the bare round trips it needs, every
// one of them timed as the program's own frame exchange on that line.
//
// The sensor runs in a thread of its own, as a separate device would; the
// program stays on one thread.
#include "bench_common.h"

#include "cli/backup.h"
#include "cli/linejobs.h"
#include "core/frame.h"
#include "core/link.h"
#include "core/recordfile.h"
#include "core/transactions.h"
#include "recorder/viewer.h"
#include "simulator.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <qcustomplot.h>
#include <sys/resource.h>

namespace
{

constexpr int kLines = 1000000;
constexpr int kRuns = 3;

double seconds(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) * 1e-9;
}

double peakMegabytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// A recording as the recorder writes it: one line a second, a belt of
// colours passing by.
bool writeRecording(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(record::header(record::Format::Dat));
    const QDateTime start(QDate(2024, 3, 7), QTime(6, 0, 0));
    QByteArray chunk;
    for (int i = 0; i < kLines; ++i) {
        const auto n = static_cast<uint16_t>(i % 250);
        const record::Values v{static_cast<uint16_t>(1000 + 8 * n), static_cast<uint16_t>(2000 - 4 * n),
                               static_cast<uint16_t>(500 + n),      static_cast<uint16_t>(1200 + n),
                               static_cast<uint16_t>(1300 - n),     static_cast<uint16_t>(1800 + 2 * n),
                               static_cast<uint16_t>(i / 250 % 31), 35};
        chunk += record::line(v, start.addSecs(i), record::Format::Dat);
        if (chunk.size() > (1 << 20)) {
            if (f.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return f.write(chunk) == chunk.size() && f.flush();
}

void viewerRows(const QString &dir)
{
    const QString path = dir + QStringLiteral("/million.dat");
    if (!writeRecording(path)) {
        std::fprintf(stderr, "bench: cannot write the recording\n");
        std::exit(1);
    }
    const double before = peakMegabytes();
    QElapsedTimer clock;
    clock.start();
    RecordViewer *v = OpenRecordViewer(path);
    // The first picture: the queued replot and the paint it asks for.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const double open = seconds(clock);
    const bool ok = v && v->recording().size() == static_cast<size_t>(kLines) && v->recording().damaged == 0;
    bench::row(QStringLiteral("(a) viewer opens a record file of 1 000 000 lines (%1 MB), to the first picture")
                   .arg(static_cast<double>(QFile(path).size()) / (1024.0 * 1024.0), 0, 'f', 0),
               ok ? QStringLiteral("%1 s").arg(open, 0, 'f', 3) : QStringLiteral("failed"), QStringLiteral("<= 2 s"),
               ok && open <= 2.0);
    const double peak = peakMegabytes();
    bench::row(QStringLiteral("(b) viewer: peak resident memory of the process (before opening: %1 MB)")
                   .arg(before, 0, 'f', 0),
               QStringLiteral("%1 MB").arg(peak, 0, 'f', 0), QStringLiteral("<= 300 MB"), ok && peak <= 300.0);
    if (!v)
        return;
    // Zooming in and out again: the reduction runs over what is in view.
    std::vector<double> times;
    const QCPRange all = v->plot()->xAxis->range();
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        v->plot()->xAxis->setRange(i % 2 ? all
                                         : QCPRange(all.center() - all.size() / 8, all.center() + all.size() / 8));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        times.push_back(seconds(t));
    }
    bench::row(QStringLiteral("viewer: one zoom step redrawn, 1 000 000 samples (median of 10)"),
               QStringLiteral("%1 ms").arg(bench::median(times) * 1e3, 0, 'f', 1));
    v->close();
    QCoreApplication::processEvents();
}

// The program's own frame exchange on the line in use, one data request
// at a time.
double exchangeSeconds(int n)
{
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        if (!GetDataFrame())
            return -1;
        times.push_back(seconds(t));
    }
    return bench::median(times);
}

// A restore to ten sensors at once, each on a paced pseudo-terminal of its
// own, against the same restore to one of them; and a restore of one
// general parameter (--only) against the three round trips it needs: the
// general frame read, written and read back.
void lineRows(const QString &file, double exchange)
{
    constexpr int kSensors = 10;
    std::vector<std::unique_ptr<bench::Sensor>> sensors;
    QList<SensorPlace> places;
    for (int i = 0; i < kSensors; ++i) {
        sensors.push_back(std::make_unique<bench::Sensor>());
        QString pty;
        sensors.back()->run([&] {
            pty = sensors.back()->simulator()->openPty();
            sensors.back()->simulator()->setPaceAtBaud(true);
        });
        SensorPlace p;
        p.kind = SensorPlace::Serial;
        p.device = pty;
        p.name = QStringLiteral("s%1").arg(i);
        places << p;
    }
    cli::LineJob job;
    job.command = cli::LineCommand::Restore;
    job.record = false; // the bench writes nobody's change log
    QString error;
    if (!cli::loadLineConfiguration(file, job.config, &error)) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(error));
        return;
    }
    const auto timed = [&](const QList<SensorPlace> &line, const cli::LineJob &j, double *transfer) {
        std::vector<double> times, transfers;
        bool ok = true;
        for (int i = 0; i < kRuns; ++i) {
            QElapsedTimer t;
            t.start();
            const cli::LineRun run = cli::RunLineJob(line, j);
            times.push_back(seconds(t));
            transfers.push_back(run.transferSeconds.value(0));
            ok = ok && run.outcome.status == 0;
        }
        if (transfer)
            *transfer = bench::median(transfers);
        return ok ? bench::median(times) : -1.0;
    };
    const double one = timed(places.mid(0, 1), job, nullptr);
    const double ten = timed(places, job, nullptr);
    const bool ok = one > 0 && ten > 0;
    bench::row(QStringLiteral("(f) restore to %1 sensors at once, each on its own pseudo-terminal at 19200 baud, "
                              "against one (%2 s, median of %3)")
                   .arg(kSensors)
                   .arg(one, 0, 'f', 3)
                   .arg(kRuns),
               ok ? QStringLiteral("%1 s = %2 x one").arg(ten, 0, 'f', 3).arg(ten / one, 0, 'f', 2)
                  : QStringLiteral("failed"),
               QStringLiteral("<= 1.2 x one"), ok && ten <= 1.2 * one);

    cli::LineJob only = job;
    only.only = true;
    only.items = onlyitems::parse(QStringLiteral("average")).words;
    double transfer = 0;
    const double whole = timed(places.mid(0, 1), only, &transfer);
    const double bare = 3 * exchange;
    bench::row(QStringLiteral("(g) restore --only average at 19200 baud, 3 round trips = %1 s bare (median of %2; "
                              "the command with connecting and the version request: %3 s)")
                   .arg(bare, 0, 'f', 3)
                   .arg(kRuns)
                   .arg(whole, 0, 'f', 3),
               whole > 0 ? QStringLiteral("%1 s = %2 x bare").arg(transfer, 0, 'f', 3).arg(transfer / bare, 0, 'f', 2)
                         : QStringLiteral("failed"),
               QStringLiteral("<= 1.2 x bare"), whole > 0 && transfer <= 1.2 * bare);
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    toolkit::script::enable(true);
    QTemporaryDir dir;
    viewerRows(dir.path());

    // Backup and restore on the sensor's own line speed: the simulated
    // sensor's pseudo-terminal paced at 19200 baud.
    bench::Sensor sensor;
    if (!bench::connectProgramPaced(sensor))
        return 1;
    const double exchange = exchangeSeconds(30);
    if (exchange < 0) {
        std::fprintf(stderr, "bench: no answer on the paced pseudo-terminal\n");
        return 1;
    }
    bench::row(QStringLiteral("bare round trip on the pseudo-terminal at 19200 baud (median of 30)"),
               QStringLiteral("%1 ms").arg(exchange * 1e3, 0, 'f', 2));

    cli::SensorAccess access;
    access.open = [] { return QStringLiteral("the bench's sensor"); };
    access.whyFailed = [](const TransferStop *) { return QStringLiteral("an exchange failed"); };
    const QString file = dir.filePath(QStringLiteral("backup.txt"));
    // Round trips: version, factors, the RAM (32), the load and the
    // EEPROM (33), the RAM written back (32).
    const struct {
        const char *name;
        int roundTrips;
        std::function<cli::Outcome()> run;
    } cases[] = {
        {"(c) backup", 1 + 1 + 32 + 33 + 32, [&] { return cli::Backup(file, access); }},
        // The RAM written (32) and read back (32).
        {"(d) restore", 32 + 32, [&] { return cli::Restore(file, false, false, false, access); }},
        // The EEPROM written and stored (33), the RAM (32), the factors (1),
        // the cube-root table (20), then the RAM (32), the load and the
        // EEPROM (33), the RAM written back (32) and the factors (1) read.
        {"(e) restore --eeprom --factors", 33 + 32 + 1 + 20 + 32 + 33 + 32 + 1,
         [&] { return cli::Restore(file, true, true, false, access); }},
    };
    for (const auto &c : cases) {
        std::vector<double> times;
        bool ok = true;
        for (int i = 0; i < kRuns; ++i) {
            QElapsedTimer t;
            t.start();
            const cli::Outcome o = c.run();
            times.push_back(seconds(t));
            ok = ok && o.status == 0;
        }
        const double took = bench::median(times);
        const double bare = c.roundTrips * exchange;
        bench::row(QStringLiteral("%1 at 19200 baud, %2 round trips = %3 s bare (median of %4)")
                       .arg(QLatin1String(c.name))
                       .arg(c.roundTrips)
                       .arg(bare, 0, 'f', 3)
                       .arg(kRuns),
                   ok ? QStringLiteral("%1 s = %2 x bare").arg(took, 0, 'f', 3).arg(took / bare, 0, 'f', 2)
                      : QStringLiteral("failed"),
                   QStringLiteral("<= 1.5 x bare"), ok && took <= 1.5 * bare);
    }
    lineRows(file, exchange);
    CloseRS232();
    return 0;
}
