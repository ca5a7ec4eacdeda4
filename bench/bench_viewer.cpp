// Record files of 1 000 000 lines: the record viewer's figures for a new
// cursor range, vantor-cli stats beside Debian's pandas summing up the same
// CSV (run in turns, so both meet the machine's same spells), and the
// export of a 100 000-line window, by vantor-cli and by EXPORT RANGE.
#include "bench_common.h"

#include "core/recordfile.h"
#include "recorder/viewer.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <qcustomplot.h>
#include <random>

namespace
{

// One line per second makes the recording span 1 000 000 s, about eleven and a half days. The row
// labels and the text statsRow searches for spell this count out, so they must change with it.
constexpr int kLines = 1000000;
constexpr int kWindow = 100000;
constexpr int kRuns = 3;
const QDateTime kStart(QDate(2024, 3, 7), QTime(6, 0, 0), QTimeZone(3600));

double seconds(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) * 1e-9;
}

// The CSV of watch, one line a second: a belt of colours passing by.
bool writeRecording(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(record::csvHeader(0));
    QByteArray chunk;
    for (int i = 0; i < kLines; ++i) {
        const auto n = static_cast<uint16_t>(i % 250);
        const auto colour = static_cast<uint16_t>(i / 250 % 31);
        const record::Values v{static_cast<uint16_t>(1000 + 8 * n),
                               static_cast<uint16_t>(2000 - 4 * n),
                               static_cast<uint16_t>(500 + n),
                               static_cast<uint16_t>(1200 + n),
                               static_cast<uint16_t>(1300 - n),
                               static_cast<uint16_t>(1800 + 2 * n),
                               colour,
                               static_cast<uint16_t>(35 + i % 3),
                               static_cast<uint16_t>(colour % 4),
                               static_cast<uint16_t>(i % 7 == 0)};
        chunk += record::line(v, kStart.addSecs(i), record::Format::Csv);
        // Writing about 1 MiB at a time keeps the whole file from piling up in memory.
        if (chunk.size() > (1 << 20)) {
            if (f.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    // The rest below the threshold is still in chunk here. The flush makes a late write error
    // count as a failure before anything reads the file.
    return f.write(chunk) == chunk.size() && f.flush();
}

double keyOf(int i)
{
    const QDateTime t = kStart.addSecs(i);
    return static_cast<double>(QDateTime(t.date(), t.time(), QTimeZone::utc()).toSecsSinceEpoch());
}

// Found relative to the benchmark's own executable, so the working directory does not matter but
// the layout of the build tree does.
QString cliPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli");
}

// A program run to its end: its wall time, or -1 when it failed.
double runSeconds(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    // A program that cannot start, runs longer than two minutes, crashes or returns non-zero ends
    // here, and out is left untouched.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "bench: %s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    // The time is taken before the output is copied, and it includes starting the process.
    const double s = seconds(t);
    if (out)
        *out = p.readAllStandardOutput();
    return s;
}

void figuresRow(const QString &file)
{
    RecordViewer *v = OpenRecordViewer(file);
    if (!v || v->recording().size() != static_cast<size_t>(kLines)) {
        bench::row(QStringLiteral("viewer: figures for a new cursor range, 1 000 000 samples"),
                   QStringLiteral("failed"), QStringLiteral("<= 50 ms"), false);
        return;
    }
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // Each range a new one: B placed anew, the figures and their table
    // brought up to date as the operator sees them.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> at(0, kLines - 1);
    std::vector<double> times;
    bool right = true;
    for (int i = 0; i < 200; ++i) {
        // The first range runs from a to the farther end and so covers at least half the
        // recording: a = 300000 gives b = 999999 and 700000 records. The others are random, in
        // either order.
        const int a = at(random), b = i == 0 ? (a < kLines / 2 ? kLines - 1 : 0) : at(random);
        // The first cursor is moved before the clock starts, so only the second one's move is
        // timed.
        v->setCursorAt(keyOf(a));
        QElapsedTimer t;
        t.start();
        v->setSecondCursorAt(keyOf(b));
        times.push_back(seconds(t));
        // Both ends belong to the range, hence the + 1: a == b must count one record.
        right = right && v->figures().columns[0].count == std::abs(a - b) + 1;
    }
    // The limit applies to the slowest of the 200 moves; the median is only shown.
    const double worst = *std::max_element(times.begin(), times.end());
    bench::row(
        QStringLiteral("viewer: figures for a new cursor range, 1 000 000 samples (median of 200; worst)"),
        right ? QStringLiteral("%1 ms; %2 ms").arg(bench::median(times) * 1e3, 0, 'f', 3).arg(worst * 1e3, 0, 'f', 3)
              : QStringLiteral("wrong count"),
        QStringLiteral("<= 50 ms"), right && worst <= 0.05);

    // EXPORT RANGE of 100 000 records: the file read again, as vantor-cli
    // export reads it.
    const int first = 400000;
    v->setCursorAt(keyOf(first));
    // The end is inclusive: records 400000 to 499999 are exactly kWindow.
    v->setSecondCursorAt(keyOf(first + kWindow - 1));
    const QString out = QFileInfo(file).absolutePath() + QStringLiteral("/viewer-range.csv");
    std::vector<double> exports;
    bool ok = true;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        // The call stands before ok so that a failed run does not skip the later ones, and each
        // run adds its time.
        ok = v->exportRangeTo(out, nullptr) && ok;
        exports.push_back(seconds(t));
    }
    QFile written(out);
    // One line more than the window, for the header. Each run writes the same path, so this checks
    // what the last one left.
    ok = ok && written.open(QIODevice::ReadOnly) && written.readAll().count('\n') == kWindow + 1;
    const double took = bench::median(exports);
    bench::row(QStringLiteral("viewer: EXPORT RANGE of 100 000 records from 1 000 000 (median of %1)").arg(kRuns),
               ok ? QStringLiteral("%1 s").arg(took, 0, 'f', 3) : QStringLiteral("failed"), QStringLiteral("<= 0.5 s"),
               ok && took <= 0.5);
    v->close();
    QCoreApplication::processEvents();
}

// What pandas is asked: the same figures vantor-cli stats prints.
const char kPandas[] = R"(import sys, time
t0 = time.perf_counter()
import pandas as pd
t1 = time.perf_counter()
d = pd.read_csv(sys.argv[1], keep_default_na=False)
n = d.select_dtypes('number')
s = n.agg(['count', 'mean', 'min', 'max', 'std'])
c = d['colour'].value_counts().sort_index()
m = d['name'].value_counts()
print(s.to_string()); print(c.to_string()); print(m.to_string())
print('first', d['time'].iloc[0], 'last', d['time'].iloc[-1])
print('seconds', time.perf_counter() - t1, file=sys.stderr)
)";

void statsRow(const QString &file)
{
    std::vector<double> cli, pandas;
    bool ok = true;
    QByteArray out;
    for (int i = 0; i < kRuns; ++i) {
        const double c = runSeconds(cliPath(), {QStringLiteral("stats"), file}, &out);
        // Debian's Python, where python3-pandas is, whatever else is on PATH.
        const double p =
            runSeconds(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(kPandas), file});
        // runSeconds gives -1 on failure, so one failed run of either program fails the row.
        ok = ok && c > 0 && p > 0;
        cli.push_back(c);
        pandas.push_back(p);
    }
    // The match depends on the exact wording and spacing that vantor-cli prints, and looks at the
    // last run's output.
    ok = ok && out.contains("records   1000000 in the window");
    const double c = bench::median(cli), p = bench::median(pandas);
    // Only vantor-cli is held to the limit. The pandas time includes starting Python and importing
    // pandas; a ratio below 1 means vantor-cli was faster, as 0.3 s against 1.2 s gives 0.25.
    bench::row(
        QStringLiteral("vantor-cli stats, 1 000 000 CSV lines, beside pandas read_csv + agg + value_counts "
                       "(whole runs, in turns, median of %1)")
            .arg(kRuns),
        ok ? QStringLiteral("%1 s; pandas %2 s; ratio %3").arg(c, 0, 'f', 3).arg(p, 0, 'f', 3).arg(c / p, 0, 'f', 2)
           : QStringLiteral("failed (is python3-pandas installed?)"),
        QStringLiteral("<= 0.5 s"), ok && c <= 0.5);
}

void exportRow(const QString &file)
{
    const QString out = QFileInfo(file).absolutePath() + QStringLiteral("/window.csv");
    // The text carries the offset: 400000 s after the start is 2024-03-11T21:06:40+01:00.
    const QString from = kStart.addSecs(400000).toString(Qt::ISODate);
    const QString to = kStart.addSecs(400000 + kWindow - 1).toString(Qt::ISODate);
    std::vector<double> times;
    bool ok = true;
    for (int i = 0; i < kRuns; ++i) {
        const double s = runSeconds(cliPath(), {QStringLiteral("export"), file, QStringLiteral("--from"), from,
                                                QStringLiteral("--to"), to, QStringLiteral("-o"), out});
        ok = ok && s > 0;
        times.push_back(s);
    }
    QFile written(out);
    // The line count also shows that both --from and --to are inclusive, since the window ends at
    // kWindow - 1.
    ok = ok && written.open(QIODevice::ReadOnly) && written.readAll().count('\n') == kWindow + 1;
    const double took = bench::median(times);
    bench::row(QStringLiteral("vantor-cli export, a window of 100 000 lines from 1 000 000 (median of %1)").arg(kRuns),
               ok ? QStringLiteral("%1 s").arg(took, 0, 'f', 3) : QStringLiteral("failed"), QStringLiteral("<= 0.5 s"),
               ok && took <= 0.5);
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QApplication app(argc, argv);
    toolkit::script::enable(true);
    // The recording and each export land in this directory, which is removed when main returns.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("million.csv"));
    if (!writeRecording(file)) {
        std::fprintf(stderr, "bench: cannot write the recording\n");
        return 1;
    }
    figuresRow(file);
    statsRow(file);
    exportRow(file);
    return 0;
}
