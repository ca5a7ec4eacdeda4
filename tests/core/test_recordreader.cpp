// Reading record files back: what the recorder writes in both forms comes
// back value for value, and a line that is not exactly a record line is
// skipped and counted with its line, never guessed at.
#include "core/recordfile.h"
#include "core/recordreader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

namespace
{

// A time without a zone of its own, hence local time; secondsOf below takes the zone out of the
// comparison.
const QDateTime kStart(QDate(2024, 3, 7), QTime(14, 5, 9));

// Values that differ from column to column and from one sample to the next, so a swapped column or
// a dropped line is noticed. Sample 3 is 1003, 2003, 3003, 1203, 1303, 2003, 3, 38. The colour
// wraps after 30. Group and trigger are not set here.
record::Values sample(int i)
{
    const auto v = [&](int base) { return static_cast<uint16_t>(base + i); };
    return {v(1000), v(2000), v(3000), v(1200), v(1300), v(2000), static_cast<uint16_t>(i % 31), v(35)};
}

// A file as the recorder writes it: the header, then `n` lines a second apart.
QByteArray recorded(record::Format form, int n, bool header = true)
{
    QByteArray out = header ? record::header(form) : QByteArray();
    for (int i = 0; i < n; ++i)
        out += record::line(sample(i), kStart.addSecs(i), form);
    return out;
}

// The CSV the recorder wrote before it shared vantor-cli's form: DATE and
// TIME apart, eight values, with or without the row's name.
QByteArray oldCsv(int n, bool named, const char *const *names = nullptr)
{
    QByteArray out = named ? "DATE,TIME,RED,GREEN,BLUE,X s,Y i,INT M,COLOR,TEMP,NAME\r\n"
                           : "DATE,TIME,RED,GREEN,BLUE,X s,Y i,INT M,COLOR,TEMP\r\n";
    for (int i = 0; i < n; ++i) {
        const record::Values v = sample(i);
        out += kStart.addSecs(i).toString(QStringLiteral("yyyy-MM-dd,HH:mm:ss")).toLatin1();
        for (uint16_t x : {v.r, v.g, v.b, v.x, v.y, v.intensity, v.colour, v.temp})
            out += ',' + QByteArray::number(x);
        // Names are taken in turn by i % 4, so a caller that passes an array must give it four
        // entries. Without an array the name column is there but empty.
        if (named)
            out += ',' + record::csvField(QString::fromLatin1(names ? names[i % 4] : ""));
        out += "\r\n";
    }
    return out;
}

record::Recording parse(const QByteArray &bytes)
{
    return record::parseRecording(bytes.constData(), bytes.size());
}

// One damaged line, the file's fourth, skipped and named with its reason;
// `kept` samples read around it.
void expectOnlyLine4Skipped(const record::Recording &r, const char *reason, size_t kept)
{
    // The reason is searched for as a part of the text, so the expected string may be just its
    // beginning. The ASSERT on the list's size guards the access to its first entry; it leaves
    // this helper only, not the calling test.
    EXPECT_EQ(r.damaged, 1);
    ASSERT_EQ(r.damage.size(), 1u);
    EXPECT_EQ(r.damage[0].line, 4);
    EXPECT_TRUE(r.damage[0].reason.contains(QLatin1String(reason))) << r.damage[0].reason.toStdString();
    EXPECT_EQ(r.size(), kept);
}

// Takes the date and time as they read on the clock and counts them as if they were UTC. The
// reader is held to the same rule: the offset in a CSV line does not shift its time, so the tests
// give the same result in any time zone.
double secondsOf(const QDateTime &local)
{
    return static_cast<double>(QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch());
}

// The values are stored by column and then by sample, so the index order is column first. The size
// is checked before anything is indexed. Group and trigger are not compared here.
void expectSamples(const record::Recording &r, int n)
{
    ASSERT_EQ(r.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const record::Values v = sample(i);
        const uint16_t want[record::kColumns] = {v.r, v.g, v.b, v.x, v.y, v.intensity, v.colour, v.temp};
        for (int c = 0; c < record::kColumns; ++c)
            ASSERT_EQ(r.values[static_cast<size_t>(c)][static_cast<size_t>(i)], want[c])
                << "sample " << i << " column " << c;
        ASSERT_EQ(r.time[static_cast<size_t>(i)], secondsOf(kStart.addSecs(i))) << i;
    }
}

TEST(RecordReader, ReadsBothFormsAsWritten)
{
    for (const record::Format form : {record::Format::Dat, record::Format::Csv}) {
        SCOPED_TRACE(form == record::Format::Dat ? "dat" : "csv");
        for (const bool header : {true, false}) {
            const record::Recording r = parse(recorded(form, 50, header));
            EXPECT_EQ(r.format, form);
            EXPECT_EQ(r.damaged, 0);
            // The count of lines includes the header, so 50 records give 51 lines with it.
            EXPECT_EQ(r.lines, header ? 51 : 50);
            expectSamples(r, 50);
            // A CSV header brings its own labels, such as "colour" where the old form has "COLOR".
            // The default labels are expected only for a .dat or where there is no header to read.
            if (form == record::Format::Dat || !header) {
                EXPECT_EQ(r.labels, record::defaultLabels());
            }
        }
    }
    // Times keep their milliseconds.
    const QByteArray bytes =
        record::csvHeader(0) + record::line(sample(0), kStart.addMSecs(250), record::Format::Csv, QStringLiteral("a"));
    const record::Recording r = parse(bytes);
    ASSERT_EQ(r.size(), 1u);
    // A quarter of a second is exact in binary, so the comparison needs no tolerance.
    EXPECT_EQ(r.time[0], secondsOf(kStart) + 0.25);

    // The CSV of watch keeps its group and trigger beside the columns; the
    // .dat has none.
    record::Values v = sample(3);
    v.group = 7;
    v.trigger = 1;
    const record::Recording watch = parse(record::csvHeader(0) + record::line(v, kStart, record::Format::Csv));
    EXPECT_EQ(watch.group, std::vector<uint16_t>{7});
    EXPECT_EQ(watch.trigger, std::vector<uint16_t>{1});
    EXPECT_TRUE(parse(recorded(record::Format::Dat, 5, true)).group.empty());
}

TEST(RecordReader, SeveralRecordingsUnderOneHeaderAndAnyLineEnd)
{
    // One buffer holds all three line ends: LF for the first ten records, CR LF after the second
    // header and a bare CR for the last ten. The reader must not settle on the first kind it
    // meets.
    QByteArray bytes = recorded(record::Format::Dat, 10);
    bytes.replace("\r\n", "\n");
    // A header again where a file was chosen anew is no damage.
    bytes += record::header(record::Format::Dat);
    QByteArray more;
    for (int i = 10; i < 20; ++i)
        more += record::line(sample(i), kStart.addSecs(i), record::Format::Dat);
    more.replace("\r\n", "\r");
    bytes += more;
    const record::Recording r = parse(bytes);
    EXPECT_EQ(r.damaged, 0);
    expectSamples(r, 20);
}

TEST(RecordReader, TakesTheLabelsOfTheHeader)
{
    QByteArray bytes = oldCsv(3, false);
    // Only three names in the header change. The labels follow the text of the file, so X and INT
    // are taken over, while the last keeps the old form's TEMP.
    bytes.replace("X s,Y i,INT M", "X,Y,INT");
    record::Recording r = parse(bytes);
    EXPECT_EQ(r.labels[3], QStringLiteral("X"));
    EXPECT_EQ(r.labels[5], QStringLiteral("INT"));
    EXPECT_EQ(r.labels[7], QStringLiteral("TEMP"));

    // A header of mode 1 is put before records written without one. The line has ten numbers, but
    // the labels cover the eight columns only: group and trigger are left out of them.
    r = parse(record::header(record::Format::Csv, 1) + recorded(record::Format::Csv, 3, false));
    expectSamples(r, 3);
    const std::array<QString, record::kColumns> si = {"R", "G", "B", "s", "i", "M", "colour", "temperature"};
    EXPECT_EQ(r.labels, si);
}

// CSV lines end with the name of the matched row; what the program
// recorded before it wrote names reads as it did.
TEST(RecordReader, CsvWithAndWithoutRowNames)
{
    // One plain name, one with a comma, one with quotes and an empty one. The last still counts as
    // a name, since its field is present.
    const char *names[] = {"red cap", "cap, red", "the \"red\" one", ""};
    QByteArray file = record::header(record::Format::Csv);
    for (int i = 0; i < 8; ++i)
        file += record::line(sample(i), kStart.addSecs(i), record::Format::Csv, QString::fromLatin1(names[i % 4]));
    const QByteArray named = file;
    // Without the header the reader has to tell from the records alone that a name column is
    // there.
    const QByteArray headerless = named.mid(named.indexOf('\n') + 1);
    const QByteArray oldNamed = oldCsv(8, true, names);
    const QByteArray old = oldCsv(8, false);
    for (const QByteArray *bytes : {&named, &headerless, &oldNamed, &old}) {
        const record::Recording r = parse(*bytes);
        EXPECT_EQ(r.damaged, 0) << bytes->toStdString();
        // The list holds the addresses of the four arrays, so comparing the pointers is enough to
        // tell the one file that has no names.
        EXPECT_EQ(r.named, bytes != &old);
        expectSamples(r, 8);
    }

    // In a file with names a line without one, or with a broken one, is
    // damaged; in a file without names a name is one value too many.
    struct Bad {
        const QByteArray *file;
        QByteArray line;
        const char *reason;
    };
    const QByteArray t = "2024-03-07T14:05:11.000+01:00";
    // A row of the new form needs the comma after its tenth value even when the name is empty:
    // "…,10," has an empty name, "…,10" has none. The milliseconds need three digits and the
    // offset its colon. The line with nine values is reported for its count, although its time
    // also lacks milliseconds and offset. A line of the old form inside a file of the new form
    // gets the same reason as a .dat line.
    const Bad bad[] = {
        {&named, t + ",1,2,3,4,5,6,7,8,9,10", "not ten values and a name"},
        {&named, t + ",1,2,3,4,5,6,7,8,9,10,\"open", "not one CSV field"},
        {&named, t + ",1,2,3,4,5,6,7,8,9,10,a\"b", "not one CSV field"},
        {&named, t + ",1,2,3,4,5,6,7,8,9,10,a,b", "not one CSV field"},
        {&named, t + ",1,2,3,4,5,6,7,8,9,10,\"a\"b\"", "not one CSV field"},
        {&named, "2024-03-07T14:05:11,1,2,3,4,5,6,7,8,9", "not ten values and a name"},
        {&named, "2024-03-07T14:05:11.1,1,2,3,4,5,6,7,8,9,10,", "not a time YYYY-MM-DDTHH"},
        {&named, "2024-03-07T14:05:11+0100,1,2,3,4,5,6,7,8,9,10,", "not a time YYYY-MM-DDTHH"},
        {&named, "2024-03-07,14:05:11,1,2,3,4,5,6,7,8,cap", "a .dat line in a CSV file"},
        {&oldNamed, "2024-03-07,14:05:11,1,2,3,4,5,6,7,8", "not eight values"},
        {&old, "2024-03-07,14:05:11,1,2,3,4,5,6,7,8,cap", "not eight values"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.line.toStdString());
        QList<QByteArray> lines = b.file->split('\n');
        lines[3] = b.line + '\r';
        expectOnlyLine4Skipped(parse(lines.join('\n')), b.reason, 7);
    }
}

struct Damage {
    const char *name;
    record::Format form;
    QByteArray line; // replaces the third record line (file line 4)
    const char *reason;
};

// GoogleTest finds this by argument type and prints the case's name with it; without it a failing
// case would be shown as raw bytes of the struct.
void PrintTo(const Damage &d, std::ostream *os)
{
    *os << d.name;
}

class RecordDamage : public ::testing::TestWithParam<Damage>
{
};

// One damaged line among good ones: skipped, counted, named by its line;
// every other line read.
TEST_P(RecordDamage, SkippedAndCountedWithItsLine)
{
    const Damage &d = GetParam();
    QList<QByteArray> lines = recorded(d.form, 6).split('\n');
    lines[3] = d.line + '\r';
    const record::Recording r = parse(lines.join('\n'));
    expectOnlyLine4Skipped(r, d.reason, 5);
    // Samples 0 and 1 come before the damaged line, so index 2 must hold sample 3 with its 1003:
    // no gap and no zero is left in place of the lost record.
    EXPECT_EQ(r.values[0][2], sample(3).r); // the sample after the damaged line follows directly
}

QByteArray datLine(const char *date, const char *time, const char *numbers)
{
    // Builds a line as the recorder would, with date and time filled up to 12 bytes by zero bytes,
    // so that only the fault given in the arguments makes it bad. A text longer than 12 is left as
    // it is.
    QByteArray d(date), t(time);
    return d + QByteArray(12 - d.size() > 0 ? 12 - d.size() : 0, '\0') + '\t' + t +
           QByteArray(12 - t.size() > 0 ? 12 - t.size() : 0, '\0') + '\t' + numbers;
}

// Several cases sit just past a limit: 65536 is one more than 16 bits hold, 24:00:00 one second
// past the last time of a day, and a trailing tab makes an empty ninth value. The junk in the
// padding stands behind a zero byte, so a reader that stopped at the first zero would miss it;
// such cases are built with an explicit length.
const Damage kDamage[] = {
    {"Letters", record::Format::Dat, datLine("03-07-2024", "14:05:11", "1\t2\t3\t4\t5\tx6\t7\t8"), "not a number"},
    {"TooLarge", record::Format::Dat, datLine("03-07-2024", "14:05:11", "1\t2\t3\t65536\t5\t6\t7\t8"), "not a number"},
    {"SevenValues", record::Format::Dat, datLine("03-07-2024", "14:05:11", "1\t2\t3\t4\t5\t6\t7"), "not eight values"},
    {"NineValues", record::Format::Dat, datLine("03-07-2024", "14:05:11", "1\t2\t3\t4\t5\t6\t7\t8\t9"),
     "not eight values"},
    {"EmptyValue", record::Format::Dat, datLine("03-07-2024", "14:05:11", "1\t\t3\t4\t5\t6\t7\t8"), "not eight values"},
    {"TrailingTab", record::Format::Dat, datLine("03-07-2024", "14:05:11", "1\t2\t3\t4\t5\t6\t7\t8\t"),
     "not eight values"},
    {"NoSuchDay", record::Format::Dat, datLine("02-30-2024", "14:05:11", "1\t2\t3\t4\t5\t6\t7\t8"),
     "not a date MM-DD-YYYY"},
    {"DayFirst", record::Format::Dat, datLine("31-03-2024", "14:05:11", "1\t2\t3\t4\t5\t6\t7\t8"), "not a date"},
    {"NoSuchHour", record::Format::Dat, datLine("03-07-2024", "24:00:00", "1\t2\t3\t4\t5\t6\t7\t8"), "not a time"},
    {"JunkInThePadding", record::Format::Dat, QByteArray("03-07-2024\0x\t14:05:11\0\0\0\0\t1\t2\t3\t4\t5\t6\t7\t8", 41),
     "not a date"},
    {"CsvLineInADatFile", record::Format::Dat, "2024-03-07,14:05:11,1,2,3,4,5,6,7,8", "a CSV line in a .dat file"},
    {"Noise", record::Format::Dat, QByteArray("\x01\x7f\xff garbage", 11), "not a record line"},
    {"CsvBadDate", record::Format::Csv, "2024-13-07T14:05:11.000+01:00,1,2,3,4,5,6,7,8,9,10,",
     "not a time YYYY-MM-DDT"},
    {"CsvSpaces", record::Format::Csv, "2024-03-07T14:05:11.000+01:00,1, 2,3,4,5,6,7,8,9,10,", "not a number"},
    {"CsvSemicolons", record::Format::Csv, "2024-03-07;14:05:11;1;2;3;4;5;6;7;8", "not a record line"},
};

// The name of the case becomes part of the test's name, so it must be unique in the table and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Lines, RecordDamage, ::testing::ValuesIn(kDamage),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RecordReader, ALastLineWithoutItsEndIsNotTaken)
{
    QByteArray bytes = recorded(record::Format::Dat, 4);
    // Takes off CR LF only. The last record is then complete in its values, but nothing proves
    // that no digit is missing, so it is refused like the shorter cut below.
    bytes.chop(2);
    // Cut further, into the last number: "38" of "3038" would read as a value.
    const record::Recording whole = parse(bytes);
    bytes.chop(2);
    const record::Recording cut = parse(bytes);
    for (const record::Recording *r : {&whole, &cut}) {
        EXPECT_EQ(r->size(), 3u);
        EXPECT_EQ(r->damaged, 1);
        EXPECT_EQ(r->damage[0].line, 5);
        EXPECT_EQ(r->damage[0].reason, QStringLiteral("the file ends inside this line"));
    }
}

TEST(RecordReader, KeepsTheFirstReasonsAndCountsTheRest)
{
    QByteArray bytes = record::header(record::Format::Csv);
    for (int i = 0; i < 100; ++i)
        bytes += "junk\r\n" + record::line(sample(i), kStart.addSecs(i), record::Format::Csv);
    const record::Recording r = parse(bytes);
    EXPECT_EQ(r.size(), 100u);
    EXPECT_EQ(r.damaged, 100);
    // The list of reasons stops at kDamageShown entries while the counter goes on to 100, so a
    // file full of junk cannot make the list grow without end. The summary spells out the first
    // entry and stands "..." for the rest.
    ASSERT_EQ(r.damage.size(), static_cast<size_t>(record::kDamageShown));
    EXPECT_EQ(r.damage[1].line, 4);
    EXPECT_EQ(record::damageSummary(r), QStringLiteral("100 damaged lines skipped (line 2: not a record line, ...)"));
    EXPECT_TRUE(record::damageSummary(parse(recorded(record::Format::Csv, 2))).isEmpty());
}

TEST(RecordReader, FilesOnDisk)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("rec.dat"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(recorded(record::Format::Dat, 30));
    f.close();
    record::Recording r;
    QString error;
    ASSERT_TRUE(record::readRecording(name, &r, &error)) << error.toStdString();
    expectSamples(r, 30);

    QFile empty(dir.filePath(QStringLiteral("empty.dat")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // The recording still holds the 30 samples of the call before, so reading must clear it first.
    // An empty file is a success with no samples; a missing one is a failure with a message.
    ASSERT_TRUE(record::readRecording(empty.fileName(), &r, &error));
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(r.damaged, 0);

    EXPECT_FALSE(record::readRecording(dir.filePath(QStringLiteral("missing.dat")), &r, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Read in pieces of any size, a file gives what its bytes give at once:
// lines, CR LF pairs and the byte order mark cut by a piece's end included.
TEST(RecordReader, PiecesOfAnySizeReadAsTheWholeFile)
{
    QTemporaryDir dir;
    for (const record::Format form : {record::Format::Dat, record::Format::Csv}) {
        // The buffer starts with a byte order mark and ends in "03-0", a record broken off in its
        // date. Between them lie good records on both sides of one junk line.
        const QByteArray bytes = "\xEF\xBB\xBF" + recorded(form, 200) + "junk\r\n" + recorded(form, 3, false) + "03-0";
        const QString name = dir.filePath(form == record::Format::Csv ? "rec.csv" : "rec.dat");
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const record::Recording whole = parse(bytes);
        // The smallest piece is about the length of one .dat line, so nearly every record is split
        // across two reads; the largest takes the whole file at once.
        for (const qint64 piece : {64, 97, 1000, 4096, 1 << 20}) {
            record::Recording r;
            QString error;
            int pieces = 0;
            ASSERT_TRUE(record::readRecording(name, &r, &error, piece, [&](qint64) { ++pieces; }));
            // The callback must come once per piece, which is the size divided by the piece and
            // rounded up. The .dat buffer has 12926 bytes, so pieces of 4096 give (12926 + 4095) /
            // 4096 = 4 calls.
            EXPECT_EQ(pieces, (bytes.size() + piece - 1) / piece) << piece;
            EXPECT_EQ(r.time, whole.time) << piece;
            EXPECT_EQ(r.values, whole.values) << piece;
            EXPECT_EQ(r.lines, whole.lines) << piece;
            EXPECT_EQ(r.damaged, 2) << piece; // the junk and the cut last line
            EXPECT_EQ(r.labels, whole.labels);
            EXPECT_FALSE(r.changed);
        }
    }
}

// A file cut (or grown) between two pieces: no crash, what was there is
// read, and a cut file is said to have changed.
TEST(RecordReader, AFileCutWhileItIsReadIsSaidToHaveChanged)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("rec.dat"));
    const QByteArray bytes = recorded(record::Format::Dat, 300);
    struct Case {
        qint64 cutTo; // after the first piece; -1 appends instead
        bool changed;
    };
    // A cut to 0 or 100 lies before the 4096 bytes already read; a cut to 5000 lies behind them,
    // so there are 904 more bytes to read before the file ends early.
    for (const Case c : {Case{0, true}, Case{100, true}, Case{5000, true}, Case{-1, false}}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        record::Recording r;
        QString error;
        ASSERT_TRUE(record::readRecording(name, &r, &error, 4096, [&](qint64 read) {
            // The callback gets the total read so far, so this holds for the first piece only and
            // the file is altered once. Without it, a line would be appended after every piece.
            if (read != 4096)
                return;
            QFile g(name);
            // Append mode opens the file without emptying it and puts the new line at its end.
            ASSERT_TRUE(g.open(QIODevice::ReadWrite | QIODevice::Append));
            if (c.cutTo >= 0)
                g.resize(c.cutTo);
            else
                g.write(record::line(sample(300), kStart.addSecs(300), record::Format::Dat));
        }));
        EXPECT_EQ(r.changed, c.changed) << c.cutTo;
        EXPECT_EQ(record::changeSummary(r).contains(QLatin1String("changed while it was read")), c.changed);
        // The size at opening stays what it was then, even if the file has since been cut or has
        // grown.
        EXPECT_EQ(r.sizeAtOpen, bytes.size());
        if (c.changed) {
            EXPECT_LT(r.size(), 300u) << c.cutTo;
            EXPECT_EQ(r.sizeAtEnd, c.cutTo);
        } else {
            // Growth is no damage: the record appended during the read is taken too, which makes
            // 300 + 1 samples, and the file is not called changed.
            expectSamples(r, 301);
        }
    }
}

} // namespace
