// The record viewer's range: its figures between the cursors and in view,
// checked against a computation of their own over the values written;
// COPY; EXPORT RANGE, whole or not at all; OVERLAY; the picture with both
// files named; what an assistive tool reads of the new controls.
#include "full_disk.h"
#include "program_fixture.h"

#include "core/recordfile.h"
#include "recorder/viewer.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <cmath>
#include <map>
#include <numeric>

namespace
{

// A quarter of a second and a fixed offset of one hour are part of the start, so that a CSV which
// loses the milliseconds or the offset on the way through the viewer is noticed.
const QDateTime kStart(QDate(2026, 3, 1), QTime(6, 0, 0, 250), QTimeZone(3600));

// Values that wander, from a generator of their own.
record::Values sample(int i)
{
    // A sine around the base plus a repeatable jitter of 0 to 12, cut to a whole number. Nothing
    // here is random, so the expected figures can be computed again from the sample number. At i =
    // 0 both additions are 0 and the value is the base.
    const auto wave = [&](int base, int spread, int period) {
        return static_cast<uint16_t>(base + spread * std::sin(i * 6.2831853 / period) + (i * 7919) % 13);
    };
    // The signals have different periods and bases, so a figure taken from the wrong column, or
    // over a range one record off, does not match by chance. The values made with i / 37 stay the
    // same for 37 records at a time.
    return {wave(1500, 600, 97),
            wave(2200, 300, 151),
            wave(900, 200, 43),
            wave(1200, 40, 500),
            wave(1300, 30, 333),
            wave(1800, 25, 50),
            static_cast<uint16_t>(i / 37 % 6),
            static_cast<uint16_t>(35 + i % 3),
            static_cast<uint16_t>(i / 37 % 2),
            static_cast<uint16_t>(i % 5 == 0)};
}

// Column c, from 0 to 9, of the samples first to last - 1. The array fixes the order of the CSV's
// columns, with the group at 7 and the temperature at 8, which is not the numbering of the
// viewer's drawn signals, where 7 is the temperature.
std::vector<double> column(const std::vector<record::Values> &v, int c, size_t first, size_t last)
{
    std::vector<double> out;
    for (size_t i = first; i < last; ++i) {
        const record::Values &s = v[i];
        const uint16_t all[] = {s.r, s.g, s.b, s.x, s.y, s.intensity, s.colour, s.group, s.temp, s.trigger};
        out.push_back(all[c]);
    }
    return out;
}

// Needs at least one value. Starting the sum at 0.0 keeps it in double.
double mean(const std::vector<double> &x)
{
    return std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
}

// The sample standard deviation, divided by n - 1, so at least two values are needed. For 1 and 3
// the mean is 2, the squares add up to 2, and the result is the root of 2 / 1, about 1.414.
double sd(const std::vector<double> &x)
{
    const double m = mean(x);
    double s = 0;
    for (double v : x)
        s += (v - m) * (v - m);
    return std::sqrt(s / static_cast<double>(x.size() - 1));
}

class ViewerFigures : public ProgramTest
{
  protected:
    // Deletes the windows a test left open, closed ones included, before the program under them is
    // taken down, so that the next test starts without them.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<RecordViewer *>(w))
                delete w;
        ProgramTest::TearDown();
    }
    // Replaces a file that is already there, which the export test uses to change a record file
    // under an open viewer.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // `n` records one a second from `start`, each named after its colour.
    QString recorded(const QString &name, int n, const QDateTime &start = kStart)
    {
        const record::Format form = record::formatFor(name);
        QByteArray bytes = record::header(form);
        // `values` holds the samples of the file written last. A test that writes two files must
        // copy it in between if it still needs the first.
        values.clear();
        for (int i = 0; i < n; ++i) {
            values.push_back(sample(i));
            // The name contains a comma, so the CSV has to quote it; records of colour 0 have no
            // name. Both cases thus pass through the reader and the export.
            const QString row = values.back().colour ? QStringLiteral("row, %1").arg(values.back().colour) : QString();
            bytes += record::line(values.back(), start.addSecs(i), form, row);
        }
        return write(name, bytes);
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // A file that cannot be opened gives a text of its own, so that a missing file is not
        // mistaken for an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Where a record at `start` + i s stands on the time axis: its time as
    // written, taken as UTC.
    static double key(int i, const QDateTime &start = kStart)
    {
        // Keeps the milliseconds and drops the offset: 06:00:00.250+01:00 gets the key of
        // 06:00:00.250 UTC, not of 05:00. Negative i gives times before the start.
        const QDateTime t = start.addSecs(i);
        return static_cast<double>(QDateTime(t.date(), t.time(), QTimeZone::utc()).toMSecsSinceEpoch()) / 1000.0;
    }

    QTemporaryDir dir;
    std::vector<record::Values> values;
};

TEST_F(ViewerFigures, FiguresBetweenTheCursorsAndInView)
{
    RecordViewer *v = OpenRecordViewer(recorded(QStringLiteral("shift.csv"), 1000));
    ASSERT_NE(v, nullptr);
    // Cursor B before A: the range is between them all the same, both ends in.
    v->setCursorAt(key(799));
    // Samples 100 to 799 make 700 records, both ends counted, and 799 s after 06:00:00 is
    // 06:13:19. Cursor A stays on the later sample; only the range is put in order.
    v->setSecondCursorAt(key(100));
    EXPECT_EQ(v->cursorSample(), 799);
    EXPECT_EQ(v->secondCursorSample(), 100);
    EXPECT_TRUE(v->rangeText().startsWith(
        QStringLiteral("between the cursors: 700 records, 2026-03-01 06:01:40 to 2026-03-01 06:13:19")))
        << v->rangeText().toStdString();

    const QStringList labels = {QStringLiteral("R"),      QStringLiteral("G"),     QStringLiteral("B"),
                                QStringLiteral("X"),      QStringLiteral("Y"),     QStringLiteral("INT"),
                                QStringLiteral("colour"), QStringLiteral("group"), QStringLiteral("temperature"),
                                QStringLiteral("trigger")};
    // Compares figures and tables with values computed here for the samples first to last - 1, so
    // a range whose last sample is 799 is checked with 800. A failed ASSERT leaves the lambda, not
    // the test, so the checks after it still run.
    const auto check = [&](size_t first, size_t last) {
        const viewer::RangeFigures &f = v->figures();
        ASSERT_EQ(f.columns.size(), 10u);
        ASSERT_EQ(v->figuresTable()->rowCount(), 10);
        for (int c = 0; c < 10; ++c) {
            SCOPED_TRACE(labels[c].toStdString());
            const std::vector<double> x = column(values, c, first, last);
            EXPECT_EQ(f.columns[static_cast<size_t>(c)].count, static_cast<long long>(x.size()));
            EXPECT_NEAR(f.columns[static_cast<size_t>(c)].mean, mean(x), 1e-9);
            EXPECT_EQ(f.columns[static_cast<size_t>(c)].min, *std::min_element(x.begin(), x.end()));
            EXPECT_EQ(f.columns[static_cast<size_t>(c)].max, *std::max_element(x.begin(), x.end()));
            // The deviation is optional. A missing one becomes -1, which no real deviation can be,
            // and so fails the comparison.
            EXPECT_NEAR(f.columns[static_cast<size_t>(c)].sd.value_or(-1), sd(x), 1e-9);
            // The table shows them as vantor-cli stats prints them.
            EXPECT_EQ(v->figuresTable()->item(c, 0)->text(), labels[c]);
            // The table rounds to six significant digits, while the figures behind it are compared
            // to 1e-9 above. Table columns run label, count, mean, min, max, sd, so 2 is the mean
            // and 5 the deviation.
            EXPECT_EQ(v->figuresTable()->item(c, 2)->text(), QString::number(mean(x), 'g', 6));
            EXPECT_EQ(v->figuresTable()->item(c, 5)->text(), QString::number(sd(x), 'g', 6));
        }
        // A map goes through its keys in ascending order, which is the row order expected of the
        // colours table. Colours that do not occur in the range get no row.
        std::map<int, long long> colours;
        for (size_t i = first; i < last; ++i)
            ++colours[values[i].colour];
        ASSERT_EQ(v->coloursTable()->rowCount(), static_cast<int>(colours.size()));
        int row = 0;
        for (const auto &[colour, n] : colours) {
            EXPECT_EQ(v->coloursTable()->item(row, 0)->text(), QString::number(colour));
            EXPECT_EQ(v->coloursTable()->item(row++, 1)->text(), QString::number(n));
        }
    };
    check(100, 800);

    // Without both cursors, what is in view; the axis may reach past the ends.
    v->clearCursors();
    // Records are 1 s apart, so 0.2 s on either side takes in no neighbour: 250 to 259, ten
    // records. Events are then processed so that work put off by the range change is done before
    // the text is read.
    v->plot()->xAxis->setRange(key(250) - 0.2, key(259) + 0.2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(v->rangeText().startsWith(QStringLiteral("in view: 10 records"))) << v->rangeText().toStdString();
    check(250, 260);
    v->showAll();
    check(0, 1000);

    // Cursor B alone from a click with Shift, then by the keys once B is chosen.
    v->setCursorAt(key(10));
    // Arrow keys move the cursor that is chosen for clicks. With B chosen, the right key takes it
    // from 20 to 21 and leaves A on 10.
    for (QRadioButton *b : v->findChildren<QRadioButton *>())
        if (b->accessibleName() == QLatin1String("CLICK PLACES CURSOR B"))
            b->setChecked(true);
    v->setSecondCursorAt(key(20));
    QTest::keyClick(v, Qt::Key_Right);
    EXPECT_EQ(v->cursorSample(), 10);
    EXPECT_EQ(v->secondCursorSample(), 21);
    check(10, 22);
    // On the sample axis the cursors stay on their samples.
    v->setTimeAxis(false);
    // Sample numbers count from 1, so the samples 10 to 21 read as 11 to 22 in the range text, and
    // the figures remain those of the same 12 records.
    EXPECT_EQ(v->secondCursorSample(), 21);
    check(10, 22);
    EXPECT_TRUE(v->rangeText().contains(QStringLiteral("sample no. 11 to 22"))) << v->rangeText().toStdString();
}

// The program's figures and vantor-cli's, each by its own code, over the
// same window of the same file.
TEST_F(ViewerFigures, TheSameFiguresAsVantorCliStats)
{
    const QString csv = recorded(QStringLiteral("same.csv"), 800);
    RecordViewer *v = OpenRecordViewer(csv);
    ASSERT_NE(v, nullptr);
    v->setCursorAt(key(123));
    v->setSecondCursorAt(key(654));
    QProcess p;
    // The tool is started from its place relative to the test program's directory. Both --from and
    // --to are inclusive, like the cursors, so both sides work on samples 123 to 654, which are
    // 532 records.
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli"),
            {QStringLiteral("stats"), csv, QStringLiteral("--from"),
             QString::fromLatin1(record::isoTime(kStart.addSecs(123))), QStringLiteral("--to"),
             QString::fromLatin1(record::isoTime(kStart.addSecs(654))), QStringLiteral("--json")});
    ASSERT_TRUE(p.waitForFinished(20000));
    // Stops here if the tool failed and shows what it wrote to its error output; the parsing below
    // would otherwise fail with less to go on.
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QJsonObject stats = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonObject columns = stats.value(QStringLiteral("columns")).toObject();
    ASSERT_EQ(columns.size(), v->figuresTable()->rowCount());
    for (int row = 0; row < v->figuresTable()->rowCount(); ++row) {
        const QString label = v->figuresTable()->item(row, 0)->text();
        SCOPED_TRACE(label.toStdString());
        // Looked up by label, since a JSON object keeps no column order. A label the tool does not
        // know gives an empty object, whose count of 0 fails the next check.
        const QJsonObject c = columns.value(label).toObject();
        const viewer::ColumnFigures &f = v->figures().columns[static_cast<size_t>(row)];
        EXPECT_EQ(c.value(QStringLiteral("count")).toInteger(), f.count);
        EXPECT_NEAR(c.value(QStringLiteral("mean")).toDouble(), f.mean, 1e-9);
        EXPECT_EQ(c.value(QStringLiteral("min")).toDouble(), f.min);
        EXPECT_EQ(c.value(QStringLiteral("max")).toDouble(), f.max);
        EXPECT_NEAR(c.value(QStringLiteral("sd")).toDouble(), f.sd.value_or(-1), 1e-9);
    }
    const QJsonObject colours = stats.value(QStringLiteral("colours")).toObject();
    // Equal sizes and equal counts for each of the viewer's colours together mean that neither
    // side has a colour the other lacks.
    ASSERT_EQ(colours.size(), static_cast<qsizetype>(v->figures().colours.size()));
    for (const auto &[colour, n] : v->figures().colours)
        EXPECT_EQ(colours.value(QString::number(colour)).toInteger(), n) << colour;
}

TEST_F(ViewerFigures, ClockSetBackTakesTheSamplesTheRangeShows)
{
    // Samples 0..99 from 06:00, 100..199 an hour earlier: by time the
    // second hundred comes first.
    QByteArray bytes = record::csvHeader(0);
    // Written here instead of through recorded(), which steps forward only. Sample 100 is stamped
    // 05:00:00.250, an hour before sample 0, so `values` has to be filled by hand as well.
    for (int i = 0; i < 200; ++i)
        bytes += record::line(sample(i), kStart.addSecs(i < 100 ? i : i - 100 - 3600), record::Format::Csv);
    values.clear();
    for (int i = 0; i < 200; ++i)
        values.push_back(sample(i));
    RecordViewer *v = OpenRecordViewer(write(QStringLiteral("back.csv"), bytes));
    ASSERT_NE(v, nullptr);
    // From the 50th of the earlier hour to the 10th of the later one.
    v->setCursorAt(key(50 - 3600));
    v->setSecondCursorAt(key(10));
    const viewer::RangeFigures &f = v->figures();
    std::vector<double> r = column(values, 0, 150, 200);
    const std::vector<double> more = column(values, 0, 0, 11);
    r.insert(r.end(), more.begin(), more.end());
    EXPECT_EQ(f.columns[0].count, 61);
    EXPECT_NEAR(f.columns[0].mean, mean(r), 1e-9);
    EXPECT_NEAR(f.columns[0].sd.value_or(-1), sd(r), 1e-9);

    // EXPORT RANGE writes those records, in the order of the file.
    const QString out = dir.filePath(QStringLiteral("back-range.csv"));
    QString error;
    ASSERT_TRUE(v->exportRangeTo(out, &error)) << error.toStdString();
    QList<QByteArray> source = bytes.split('\n');
    QByteArray expected = source[0] + '\n';
    for (int line = 1; line <= 11; ++line)
        expected += source[line] + '\n';
    for (int line = 151; line <= 200; ++line)
        expected += source[line] + '\n';
    EXPECT_EQ(read(out), expected);
}

TEST_F(ViewerFigures, CopyPutsTheFiguresOnTheClipboard)
{
    RecordViewer *v = OpenRecordViewer(recorded(QStringLiteral("copy.dat"), 300));
    ASSERT_NE(v, nullptr);
    // A .dat holds whole seconds, so these keys lie a quarter of a second past the records; the
    // nearest ones, 0 and 149, are taken.
    v->setCursorAt(key(0));
    v->setSecondCursorAt(key(149));
    QApplication::clipboard()->clear();
    // Qt matches a window's shortcuts while that window is active, so the viewer is made active
    // and given the focus before Ctrl+C is sent.
    QApplication::setActiveWindow(v);
    v->setFocus();
    QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("copy.dat\t") + v->rangeText());
    EXPECT_EQ(lines[1], QStringLiteral("column\tcount\tmean\tmin\tmax\tsd"));
    // The .dat's own labels; every digit of the figures.
    const QStringList red = lines[2].split(QLatin1Char('\t'));
    ASSERT_EQ(red.size(), 6);
    EXPECT_EQ(red[0], QStringLiteral("RED"));
    EXPECT_EQ(red[1], QStringLiteral("150"));
    const std::vector<double> x = column(values, 0, 0, 150);
    // Here the copied text must agree to 1e-9, where the table in the window shows six digits: a
    // figure pasted elsewhere loses nothing.
    EXPECT_NEAR(red[2].toDouble(), mean(x), 1e-9);
    EXPECT_NEAR(red[5].toDouble(), sd(x), 1e-9);
    EXPECT_EQ(lines[9].split(QLatin1Char('\t'))[0], QStringLiteral("TEMP"));
    EXPECT_EQ(lines[10], QString());
    EXPECT_EQ(lines[11], QStringLiteral("colour\trecords"));
    std::map<int, int> colours;
    for (size_t i = 0; i < 150; ++i)
        ++colours[values[i].colour];
    EXPECT_EQ(lines[12], QStringLiteral("0\t%1").arg(colours[0]));
    // COPY does the same.
    QApplication::clipboard()->clear();
    // The button is found by its text. The clipboard was emptied just before, so what is compared
    // below can only have come from this click.
    for (QPushButton *b : v->findChildren<QPushButton *>())
        if (b->text() == QLatin1String("COPY"))
            QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
    EXPECT_EQ(v->noteText(), QStringLiteral("The figures are on the clipboard."));
}

TEST_F(ViewerFigures, ExportRangeWritesTheLinesOfTheWindow)
{
    // From a CSV the lines come back as they were written, milliseconds,
    // offset and row names (quoted) included.
    const QString csv = recorded(QStringLiteral("shift.csv"), 500);
    RecordViewer *v = OpenRecordViewer(csv);
    ASSERT_NE(v, nullptr);
    // Samples 120 to 379, both included, are 260 records, the number expected in the note under
    // the window.
    v->setCursorAt(key(120));
    v->setSecondCursorAt(key(379));
    const QString out = dir.filePath(QStringLiteral("part.csv"));
    toolkit::script::fileAnswers().push_back({2, out});
    for (QPushButton *b : v->findChildren<QPushButton *>())
        if (b->text() == QLatin1String("EXPORT RANGE"))
            QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_FALSE(toolkit::script::shown().empty());
    EXPECT_EQ(toolkit::script::shown().back().title, QStringLiteral("EXPORT RANGE"));
    // The name offered is that of the source with -range before the ending, so accepting it does
    // not point at the record file itself.
    EXPECT_EQ(toolkit::script::shown().back().text, QStringLiteral("shift-range.csv"));
    const QList<QByteArray> source = read(csv).split('\n');
    QByteArray expected = source[0] + '\n';
    for (int line = 121; line <= 380; ++line)
        expected += source[line] + '\n';
    EXPECT_EQ(read(out), expected);
    // Checks the expected text itself: if the recorded file had no milliseconds or offset, the
    // comparison above would pass without having tested them.
    EXPECT_TRUE(expected.contains("06:02:00.250+01:00,")) << "the milliseconds and the offset";
    EXPECT_EQ(v->noteText(), QStringLiteral("260 records exported to %1").arg(QDir::toNativeSeparators(out)));

    // From a .dat: the time without milliseconds, group and trigger 0, no name.
    RecordViewer *d = OpenRecordViewer(recorded(QStringLiteral("old.dat"), 50));
    ASSERT_NE(d, nullptr);
    d->setCursorAt(key(5));
    d->setSecondCursorAt(key(6));
    // Writes over the part.csv of the first half, and shows that the error argument may be null.
    ASSERT_TRUE(d->exportRangeTo(out, nullptr));
    // Builds the expected CSV line from the values that went into the .dat. The two literal zeros
    // are group and trigger, and the comma before the newline leaves the name empty.
    const auto datLine = [](const char *time, const record::Values &s) {
        return QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,0,%9,0,\n")
            .arg(QLatin1String(time))
            .arg(s.r)
            .arg(s.g)
            .arg(s.b)
            .arg(s.x)
            .arg(s.y)
            .arg(s.intensity)
            .arg(s.colour)
            .arg(s.temp)
            .toLatin1();
    };
    // The header has the CSV's column names although the source used the .dat's labels, and the
    // times carry neither milliseconds nor offset, since the .dat had none to give.
    EXPECT_EQ(read(out), "time,R,G,B,X,Y,INT,colour,group,temperature,trigger,name\n" +
                             datLine("2026-03-01T06:00:05", values[5]) + datLine("2026-03-01T06:00:06", values[6]));
}

// Whatever stops an export or a picture half way, the file that was there
// stays as it was, and the window says why.
TEST_F(ViewerFigures, ExportAndImageAreWrittenWholeOrNotAtAll)
{
    const QString csv = recorded(QStringLiteral("shift.csv"), 400);
    const QByteArray original = read(csv);
    const QString out = write(QStringLiteral("old.csv"), "what was there\n");
    const QString image = write(QStringLiteral("old.png"), "an older picture");
    RecordViewer *v = OpenRecordViewer(csv);
    ASSERT_NE(v, nullptr);
    // Samples 10 to 300 are 291 records, the number that the message about cut-off records must
    // name.
    v->setCursorAt(key(10));
    v->setSecondCursorAt(key(300));

    // Rewrites the record file while the viewer has it open. The export reads the file again, so
    // it has to notice that it no longer agrees with what was loaded.
    const auto changed = [&](const QByteArray &bytes) {
        write(QStringLiteral("shift.csv"), bytes);
        return QString();
    };
    // Record 181's R becomes 7, which no record of the file holds.
    QByteArray oneValue = original;
    // 06:03:00 is 180 s after the start, which is sample 180 and record 181. The searched text is
    // 19 characters long, so `at` is the first character of R, and the replacement runs up to the
    // next comma.
    const qsizetype at = oneValue.indexOf("06:03:00.250+01:00,") + 19;
    oneValue.replace(at, oneValue.indexOf(',', at) - at, "7");
    // In the second case the file ends inside the line of 06:03:20, sample 200, so samples 10 to
    // 199 are left: 190 of the 291. The last target is a Linux device on which writes fail for
    // lack of space.
    const struct {
        const char *what;
        std::function<void()> fault;
        QString target;
        const char *reason;
    } cases[] = {
        {"a record changed since it was opened", [&] { changed(oneValue); }, out,
         "the record file changed since it was opened (record 181 differs)"},
        {"records cut off since", [&] { changed(original.left(original.indexOf("06:03:20"))); }, out,
         "holds 190 of the range's 291 records now"},
        {"the record file itself", [] {}, csv, "is the record file itself"},
        {"a device that is full", [] {}, QStringLiteral("/dev/full"), "cannot write /dev/full"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.fault();
        // Clears the dialogs of the previous case, so that exactly two are expected: the file
        // choice and the message that follows it.
        toolkit::script::reset();
        toolkit::script::fileAnswers().push_back({1, c.target});
        EXPECT_FALSE(v->exportRange());
        ASSERT_EQ(toolkit::script::shown().size(), 2u);
        EXPECT_EQ(toolkit::script::shown()[1].title, QStringLiteral("ATTENTION!"));
        EXPECT_TRUE(toolkit::script::shown()[1].text.contains(QLatin1String(c.reason)))
            << toolkit::script::shown()[1].text.toStdString();
        EXPECT_TRUE(v->noteText().startsWith(QStringLiteral("Not exported: ")));
        // Holds in the cases with another target as well, as nothing may touch this file on the
        // way. The record file is then restored, so that the next case starts from an unchanged
        // one.
        EXPECT_EQ(read(out), "what was there\n");
        changed(original);
    }
    EXPECT_EQ(read(csv), original);

    // A disk that fills up while the CSV or the picture is written.
    {
        // Lives until the closing brace, so the fault covers the export and the picture here,
        // while the export at the end of the test meets no such fault.
        FailingSaves full(100);
        QString error;
        EXPECT_FALSE(v->exportRangeTo(out, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("it is left as it was"))) << error.toStdString();
        toolkit::script::reset();
        toolkit::script::fileAnswers().push_back({1, image});
        EXPECT_FALSE(v->saveImage());
    }
    EXPECT_EQ(read(out), "what was there\n");
    EXPECT_EQ(read(image), "an older picture");
    // QDir lists by name, so the three files stand in this order. A temporary file that was not
    // removed would show up as a fourth.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              (QStringList{QStringLiteral("old.csv"), QStringLiteral("old.png"), QStringLiteral("shift.csv")}))
        << "no half-written file left beside them";
    // And once there is room, both are written.
    EXPECT_TRUE(v->exportRangeTo(out, nullptr));
    // 291 records and the header make 292 lines, so the old single line was replaced as a whole.
    EXPECT_EQ(read(out).count('\n'), 292);
}

TEST_F(ViewerFigures, OverlayDrawsASecondFileOverTheFirst)
{
    RecordViewer *v = OpenRecordViewer(recorded(QStringLiteral("monday.csv"), 600));
    ASSERT_NE(v, nullptr);
    // Copied now, because writing the second file refills `values`, and the figures of the first
    // are checked further down.
    const std::vector<record::Values> first = values;
    // A day later, 100 s into the first one's hours.
    const QString tuesday = recorded(QStringLiteral("tuesday.csv"), 300, kStart.addDays(1).addSecs(100));
    QString error;
    ASSERT_TRUE(v->openOverlay(tuesday, &error)) << error.toStdString();
    EXPECT_EQ(v->overlay().size(), 300u);
    QCoreApplication::processEvents();
    // By time of day: its first record where the first file's 101st is.
    QCPGraph *overR = v->plot()->graph(record::kColumns);
    ASSERT_GT(overR->dataCount(), 0);
    // The overlay starts a day and 100 s later. Aligned by time of day the date drops out, and its
    // first record falls on the key of the first file's sample 100.
    EXPECT_DOUBLE_EQ(overR->data()->at(0)->key, key(100));
    EXPECT_EQ(overR->data()->at(0)->value, values[0].r);
    EXPECT_TRUE(overR->visible());
    // By sample number: record by record from the first.
    v->setTimeAxis(false);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(overR->data()->at(0)->key, 1);
    EXPECT_TRUE(v->imageCaption().endsWith(QStringLiteral("overlay (dashed): tuesday.csv, by sample no.")))
        << v->imageCaption().toStdString();
    // The signals switched off are off in both.
    v->signalBox(0)->setChecked(false);
    EXPECT_EQ(v->overlayPoints(0), 0);
    EXPECT_GT(v->overlayPoints(1), 0);
    // The figures stay those of the first file.
    const std::vector<double> green = column(first, 1, 0, 600);
    // The count is 600, not 900: the overlay's 300 records are drawn but do not enter the figures.
    EXPECT_EQ(v->figures().columns[1].count, 600);
    EXPECT_NEAR(v->figures().columns[1].mean, mean(green), 1e-9);

    // The picture names both files, each signal with its own.
    v->setTimeAxis(true);
    const QString png = dir.filePath(QStringLiteral("both.png"));
    toolkit::script::fileAnswers().push_back({2, png});
    ASSERT_TRUE(v->saveImage());
    EXPECT_TRUE(read(png).startsWith("\x89PNG"));
    // Both files have a signal G, so the legend needs the file name to tell the two graphs apart.
    EXPECT_EQ(v->plot()->graph(1)->name(), QStringLiteral("G (monday.csv)"));
    EXPECT_EQ(v->plot()->graph(record::kColumns + 1)->name(), QStringLiteral("G (tuesday.csv)"));
    EXPECT_TRUE(v->imageCaption().startsWith(QStringLiteral("monday.csv   2026-03-01 06:00:00 to")));
    EXPECT_TRUE(v->imageCaption().endsWith(QStringLiteral("overlay (dashed): tuesday.csv, by time of day")));
    // With both cursors placed, their range too.
    v->setCursorAt(key(30));
    v->setSecondCursorAt(key(20));
    // A stands at 30 and B at 20, yet the caption gives the earlier time first, as the range does.
    EXPECT_TRUE(v->imageCaption().contains(QStringLiteral("   cursors: 06:00:20 to 06:00:30   overlay")))
        << v->imageCaption().toStdString();

    v->closeOverlay();
    EXPECT_EQ(v->overlayPoints(1), 0);
    EXPECT_FALSE(v->imageCaption().contains(QStringLiteral("overlay")));
}

TEST_F(ViewerFigures, AnOverlayThatCannotBeReadIsSaidSo)
{
    RecordViewer *v = OpenRecordViewer(recorded(QStringLiteral("base.dat"), 50));
    ASSERT_NE(v, nullptr);
    const struct {
        QString file;
        const char *reason;
    } cases[] = {
        {write(QStringLiteral("junk.csv"), "\x89PNG\r\n\x1a\n"), "it is no record file"},
        {write(QStringLiteral("header.csv"), record::csvHeader(0)), "it holds no record line"},
        {dir.filePath(QStringLiteral("missing.dat")), "missing.dat"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        toolkit::script::reset();
        toolkit::script::fileAnswers().push_back({1, c.file});
        for (QPushButton *b : v->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("OVERLAY"))
                QTest::mouseClick(b, Qt::LeftButton);
        // The first dialog is the file choice and the second the reason. The overlay's name must
        // stay empty, so a failed attempt leaves no half-opened overlay behind.
        ASSERT_EQ(toolkit::script::shown().size(), 2u);
        EXPECT_EQ(toolkit::script::shown()[0].title, QStringLiteral("OVERLAY"));
        EXPECT_EQ(toolkit::script::shown()[1].title, QStringLiteral("ATTENTION!"));
        EXPECT_TRUE(toolkit::script::shown()[1].text.contains(QLatin1String(c.reason)))
            << toolkit::script::shown()[1].text.toStdString();
        EXPECT_TRUE(v->overlayName().isEmpty());
    }
}

TEST_F(ViewerFigures, AnAssistiveToolReadsTheNewControls)
{
    RecordViewer *v = OpenRecordViewer(recorded(QStringLiteral("acc.csv"), 100));
    ASSERT_NE(v, nullptr);
    // An overlay is opened first so that the controls for aligning and removing it have something
    // to act on when their names are collected.
    v->openOverlay(recorded(QStringLiteral("acc2.csv"), 10));
    QStringList names;
    for (QWidget *w : v->findChildren<QWidget *>())
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QTableWidget *>(w))
            names << w->accessibleName();
    for (const char *name :
         {"OVERLAY", "COPY", "EXPORT RANGE", "CLEAR CURSORS", "CLICK PLACES CURSOR A", "CLICK PLACES CURSOR B",
          "ALIGN BY TIME OF DAY", "ALIGN BY SAMPLE NO.", "REMOVE OVERLAY", "RANGE STATISTICS", "RECORDS PER COLOUR"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    // The table's figures, cell by cell.
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(v->figuresTable());
    // Asks through Qt's accessibility interface, the way a screen reader does, and not through the
    // widget. Cell (0, 2) is the mean of R, and its name must be the text shown in the table.
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("RANGE STATISTICS"));
    QAccessibleInterface *cell = table->tableInterface()->cellAt(0, 2);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), v->figuresTable()->item(0, 2)->text());
    // The range the figures are of, as the window shows it.
    QLabel *range = nullptr;
    for (QLabel *l : v->findChildren<QLabel *>())
        if (l->accessibleName() == QLatin1String("RANGE"))
            range = l;
    ASSERT_NE(range, nullptr);
    QAccessibleInterface *rangeRead = QAccessible::queryAccessibleInterface(range);
    EXPECT_EQ(rangeRead->text(QAccessible::Name), QStringLiteral("RANGE"));
    // The label's name says what it is and its value carries the text. If the text were given as
    // the name, the label could not be found by a fixed name.
    EXPECT_EQ(rangeRead->text(QAccessible::Value), v->rangeText());
    // And the values at the cursor.
    v->setCursorAt(key(3));
    // Counts the labels found. Without the check for 1 at the end, a label that was renamed would
    // let the loop pass without comparing anything.
    int read = 0;
    for (QLabel *l : v->findChildren<QLabel *>()) {
        if (l->accessibleName() == QLatin1String("R AT CURSOR")) {
            EXPECT_EQ(QAccessible::queryAccessibleInterface(l)->text(QAccessible::Value), QString::number(sample(3).r));
            ++read;
        }
    }
    EXPECT_EQ(read, 1);
}

} // namespace
