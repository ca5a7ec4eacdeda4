// The record file to the byte, its CSV form, the writer's handling of
// failed writes, and the splitting of the frames a sensor sends by itself.
#include "core/checkedsave.h"
#include "core/framesplit.h"
#include "core/recordfile.h"
#include "full_disk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace
{

// The length is given because the expected texts hold zero bytes; built from the pointer alone,
// the array would end at the first of them.
QByteArray bytes(const char *s, int n)
{
    return QByteArray(s, n);
}

const QDateTime kExampleTime(QDate(2024, 3, 7), QTime(14, 5, 9));
const record::Values kExampleValues{1000, 2000, 3000, 1200, 1300, 2000, 3, 35};

} // namespace

// Each label is followed by a tab and a zero byte. The ten labels take 40 bytes, their terminators
// 20 and CR LF two, which makes 62.
TEST(RecordFile, HeaderIsTheSixtyTwoBytesWithTheLabelsTerminators)
{
    const QByteArray expected =
        bytes("DATE\t\0TIME\t\0RED\t\0GREEN\t\0BLUE\t\0X s\t\0Y i\t\0INT M\t\0COLOR\t\0TEMP\t\0\r\n", 62);
    EXPECT_EQ(record::header(record::Format::Dat), expected);
}

// The fields of date and time take 12 bytes each, and the tab between them makes 25. The eight
// numbers with a tab before each take 35 here, and CR LF brings the line to 62. That equals the
// header's length by chance, since the numbers are not padded.
TEST(RecordFile, LineOfTheWorkedExample)
{
    const QByteArray expected =
        bytes("03-07-2024\0\0\t14:05:09\0\0\0\0\t1000\t2000\t3000\t1200\t1300\t2000\t3\t35\r\n", 62);
    EXPECT_EQ(record::line(kExampleValues, kExampleTime, record::Format::Dat), expected);
}

TEST(RecordFile, DateAndTimeFieldsKeepTheirTwelveBytesAndNumbersTheirMinimalWidth)
{
    struct Case {
        QDateTime when;
        record::Values v;
        const char *date;
        const char *time;
        const char *numbers;
    };
    // The two rows take the numbers to their ends: a value of zero is written as one digit, and
    // 65535, the largest a 16-bit word holds, as five. Empty braces give a record of zeros.
    const Case cases[] = {
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)), {}, "01-01-2000", "00:00:00", "0\t0\t0\t0\t0\t0\t0\t0"},
        {QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)),
         {65535, 4095, 1, 10, 100, 65535, 255, 9},
         "12-31-2099",
         "23:59:59",
         "65535\t4095\t1\t10\t100\t65535\t255\t9"},
    };
    for (const Case &c : cases) {
        const QByteArray line = record::line(c.v, c.when, record::Format::Dat);
        // The date has 10 characters and gets 2 zero bytes, the time has 8 and gets 4. The tab
        // between them is byte 12, the time starts at byte 13 and the numbers follow from the tab
        // at byte 25.
        EXPECT_EQ(line.left(12), QByteArray(c.date) + QByteArray(2, '\0'));
        EXPECT_EQ(line.mid(12, 1), "\t");
        EXPECT_EQ(line.mid(13, 12), QByteArray(c.time) + QByteArray(4, '\0'));
        EXPECT_EQ(line.mid(25), "\t" + QByteArray(c.numbers) + "\r\n");
    }
}

TEST(RecordFile, CsvNameGetsCleanCsvAndEveryOtherNameTheExactFormat)
{
    // Only the last extension counts, and its case does not: "a.csv.dat" is a .dat, and "/tmp/csv"
    // has no extension at all.
    EXPECT_EQ(record::formatFor("/tmp/a.csv"), record::Format::Csv);
    EXPECT_EQ(record::formatFor("/tmp/A.CSV"), record::Format::Csv);
    for (const char *name : {"/tmp/record.dat", "/tmp/a.csv.dat", "/tmp/csv", "/tmp/record"})
        EXPECT_EQ(record::formatFor(name), record::Format::Dat) << name;
    // The .dat header names both sets of columns whatever the mode.
    EXPECT_EQ(record::header(record::Format::Dat, 3), record::header(record::Format::Dat, 0));
}

// The one CSV form: the mode's names for the three columns, the time with
// milliseconds and its offset from UTC, ten numbers, the row's name last,
// quoted only where CSV needs it. The .dat line has no place for the name.
TEST(RecordFile, CsvFormHeaderAndLineWithTheRowName)
{
    // Modes 0, 2 and 4 name the three columns X, Y and INT, modes 1 and 3 name them s, i and M.
    // Unlike the .dat header, the CSV header therefore depends on the mode passed in.
    for (const int mode : {0, 2, 4})
        EXPECT_EQ(record::header(record::Format::Csv, mode),
                  "time,R,G,B,X,Y,INT,colour,group,temperature,trigger,name\n");
    for (const int mode : {1, 3})
        EXPECT_EQ(record::csvHeader(mode), "time,R,G,B,s,i,M,colour,group,temperature,trigger,name\n");

    // Fixed offsets make the expected text independent of the machine's time zone. The second is
    // -(10800 + 1800) = -12600 seconds, written -03:30, and its 7 milliseconds are padded to 007.
    const QDateTime plusOne(QDate(2026, 3, 1), QTime(6, 0, 0, 123), QTimeZone(3600));
    const QDateTime minusHalf(QDate(2026, 3, 1), QTime(6, 0, 0, 7), QTimeZone(-(3 * 3600 + 1800)));
    EXPECT_EQ(record::isoTime(plusOne), "2026-03-01T06:00:00.123+01:00");
    EXPECT_EQ(record::isoTime(minusHalf), "2026-03-01T06:00:00.007-03:30");
    // UTC is written as +00:00 and not as Z, so the field has the same form for every offset tried
    // here.
    EXPECT_EQ(record::isoTime(QDateTime(QDate(2026, 3, 1), QTime(6, 0), QTimeZone::utc())),
              "2026-03-01T06:00:00.000+00:00");

    struct Case {
        const char *name;
        QByteArray field;
    };
    // A comma, a quote or a line break makes the field quoted, and a quote inside is doubled.
    // Blanks and UTF-8 letters need no quotes, and an empty name stays an empty field after the
    // last comma.
    const Case cases[] = {
        {"red cap", "red cap"},
        {"cap, red", "\"cap, red\""},
        {"the \"red\" one", "\"the \"\"red\"\" one\""},
        {"two\nlines", "\"two\nlines\""},
        {"Gr\xC3\xBCn", "Gr\xC3\xBCn"},
        {"", ""},
    };
    record::Values v = kExampleValues;
    v.group = 7;
    v.trigger = 1;
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(record::csvField(name), c.field) << c.name;
        const QByteArray line = record::line(v, plusOne, record::Format::Csv, name);
        // The group stands between the colour and the temperature, and the trigger after it:
        // 3,7,35,1.
        EXPECT_EQ(line, "2026-03-01T06:00:00.123+01:00,1000,2000,3000,1200,1300,2000,3,7,35,1," + c.field + "\n");
        EXPECT_EQ(line, record::csvLine(record::isoTime(plusOne), v, name));
        // Group, trigger and name are set on one side and not on the other, yet both .dat lines
        // must be equal byte for byte.
        EXPECT_EQ(record::line(v, kExampleTime, record::Format::Dat, name),
                  record::line(kExampleValues, kExampleTime, record::Format::Dat));
    }
}

// Each test gets a temporary directory of its own, so a file left by one test cannot be appended
// to by another.
class RecordWriter : public ::testing::Test
{
  protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("rec.dat"); }
    static QByteArray read(const QString &p) { return FullDisk::read(p); }
};

TEST_F(RecordWriter, EveryLineIsInTheFileAsSoonAsItIsWrittenAndTheFileIsAppendedTo)
{
    FullDisk::write(path(), "HEAD\r\n");
    record::Writer w;
    ASSERT_TRUE(w.open(path()));
    ASSERT_TRUE(w.append("one\r\n"));
    // Read through another handle while the writer still holds the file:
    // the line has left the program's buffer.
    EXPECT_EQ(read(path()), "HEAD\r\none\r\n");
    ASSERT_TRUE(w.append("two\r\n"));
    EXPECT_EQ(read(path()), "HEAD\r\none\r\ntwo\r\n");
    // The count covers what this writer appended; the HEAD line that was already in the file is
    // not in it.
    EXPECT_EQ(w.linesWritten(), 2);
    w.close();
    EXPECT_FALSE(w.failed());
}

// The test below runs once for each kind of fault, a tmpfs that is full and a device that fails.
class RecordWriterFullDisk : public RecordWriter, public ::testing::WithParamInterface<DiskFault>
{
};

// The disk fills while lines are written: the writer stops at the first
// line that does not fit, says why, counts only whole lines, and the file
// ends with the last whole line.
TEST_P(RecordWriterFullDisk, StopsAtTheFirstLineThatDoesNotFit)
{
    FullDisk disk(GetParam());
    if (!disk.ready())
        GTEST_SKIP() << "no tmpfs here";
    const QString file = disk.filePath("rec.dat");
    // The header goes in before the disk is filled, so the writer opens a file that already has
    // content which must survive the failure.
    FullDisk::write(file, record::header(record::Format::Dat));
    disk.fill();
    record::Writer w;
    ASSERT_TRUE(w.open(file));
    const QByteArray line = record::line(kExampleValues, kExampleTime, record::Format::Dat);
    int appended = 0;
    // The limit of 1000 ends the loop should the disk fail to fill; the check of failed() then
    // reports it instead of the test running on.
    while (appended < 1000 && w.append(line))
        ++appended;
    ASSERT_TRUE(w.failed());
    EXPECT_FALSE(w.error().isEmpty());
    EXPECT_EQ(w.linesWritten(), appended);
    EXPECT_FALSE(w.append(line)) << "nothing more after a failure";
    w.close();
    // The expected file is the header and the lines whose append returned true. If part of the
    // next line reached the disk before the fault, it must have been taken off again.
    QByteArray expected = record::header(record::Format::Dat);
    for (int i = 0; i < appended; ++i)
        expected += line;
    EXPECT_EQ(FullDisk::read(file).size(), expected.size());
    EXPECT_EQ(FullDisk::read(file), expected);
}

INSTANTIATE_TEST_SUITE_P(, RecordWriterFullDisk, ::testing::Values(DiskFault::FullTmpfs, DiskFault::FailingDevice),
                         DiskFaultName);

TEST_F(RecordWriter, AFileThatCannotBeOpenedOrIsRemovedIsAFailure)
{
    // The same writer is used after three failed opens, so a failure to open must not keep a later
    // open from working.
    record::Writer w;
    EXPECT_FALSE(w.open(dir.filePath("gone/rec.dat")));
    EXPECT_FALSE(w.error().isEmpty());
    EXPECT_FALSE(w.open(dir.path())); // a folder
    EXPECT_FALSE(w.open(QString()));

    ASSERT_TRUE(w.open(path()));
    ASSERT_TRUE(w.append("one\r\n"));
    // On POSIX systems an open handle goes on taking writes after its file is removed, so a plain
    // write would succeed and the lines would be lost. Append has to notice the removal itself,
    // and the count stays at 1.
    ASSERT_TRUE(QFile::remove(path()));
    EXPECT_FALSE(w.append("two\r\n"));
    EXPECT_TRUE(w.error().contains("removed"));
    EXPECT_EQ(w.linesWritten(), 1);
}

// ------------------------------------------------------------ frame splitter

namespace
{

// A whole frame as the sensor sends it: the reply start, the data request code and one value that
// serves as the frame's mark. The other words stay zero. The buffer must have kBytes bytes before
// encode writes into it.
QByteArray dataFrame(uint16_t r)
{
    frame::Words w{};
    w[0] = frame::kReplyStart;
    w[1] = frame::kDataRequest;
    w[2] = r;
    QByteArray out(frame::kBytes, '\0');
    frame::encode(w, reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

} // namespace

TEST(FrameSplit, TableOfBuffers)
{
    const QByteArray f1 = dataFrame(101), f2 = dataFrame(202), f3 = dataFrame(303);
    struct Case {
        const char *what;
        QByteArray buffer;
        std::vector<uint16_t> reds; // word 2 of the frames found
        size_t consumed;
        size_t skipped;
    };
    // Consumed is what the caller may drop from its buffer, and skipped is the part of it that lay
    // in no frame. Five bytes of garbage before a 36-byte frame give 41 and 5; 3 bytes between two
    // frames give 75 and 3. An unfinished frame at the end is not consumed, so the next bytes can
    // complete it. A lone zero byte at the end is kept for the same reason, as it may begin a
    // frame.
    const Case cases[] = {
        {"empty", {}, {}, 0, 0},
        {"one frame", f1, {101}, 36, 0},
        {"several frames at once", f1 + f2 + f3, {101, 202, 303}, 108, 0},
        {"frame and the first part of the next", f1 + f2.left(20), {101}, 36, 0},
        {"only the first part of a frame", f2.left(35), {}, 0, 0},
        {"the rest of a kept frame completes it", f2.left(20) + f2.mid(20), {202}, 36, 0},
        {"garbage then frame", QByteArray("\x12\x34\xAA\x00\x55", 5) + f1, {101}, 41, 5},
        {"garbage between frames", f1 + QByteArray("\x01\x02\x03", 3) + f2, {101, 202}, 75, 3},
        {"garbage alone is dropped", QByteArray("\x01\x02\x03\x04", 4), {}, 4, 4},
        {"garbage then a lone zero byte kept", QByteArray("\x7F\x7F\x00", 3), {}, 2, 2},
        {"a reply that is not a data frame start is skipped", QByteArray(frame::kBytes, '\x11') + f3, {303}, 72, 36},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const framesplit::Result r = framesplit::split(reinterpret_cast<const uint8_t *>(c.buffer.constData()),
                                                       static_cast<size_t>(c.buffer.size()));
        std::vector<uint16_t> reds;
        for (const frame::Words &w : r.frames)
            reds.push_back(w[2]);
        EXPECT_EQ(reds, c.reds);
        EXPECT_EQ(r.consumed, c.consumed);
        EXPECT_EQ(r.skipped, c.skipped);
    }
}
