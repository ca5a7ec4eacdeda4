// Recording into a row of files: the name of each, when the next begins,
// and the writer that follows the rule, read back with the record reader.
#include "core/recordfile.h"
#include "core/recordreader.h"
#include "core/splitfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

const QDateTime kStart(QDate(2026, 3, 1), QTime(6, 0, 0));

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Frame i carries its number in R (low 16 bits) and G (high bits).
record::Values numbered(qint64 i)
{
    record::Values v;
    v.r = static_cast<uint16_t>(i & 0xFFFF);
    v.g = static_cast<uint16_t>(i >> 16);
    v.b = 7, v.temp = 30;
    return v;
}

} // namespace

TEST(SplitFiles, NameCarriesTheStartTimeBeforeTheExtension)
{
    struct Case {
        const char *chosen;
        int sequence;
        const char *name;
    };
    const Case cases[] = {
        {"record.dat", 1, "record_2026-03-01T06-00-00.dat"},
        {"/data/line 2/record.csv", 1, "/data/line 2/record_2026-03-01T06-00-00.csv"},
        {"/data/v1.5/record", 1, "/data/v1.5/record_2026-03-01T06-00-00"}, // a dot in a folder is no extension
        {"/data/.record", 1, "/data/.record_2026-03-01T06-00-00"},         // nor a hidden file's leading dot
        {"run.2.dat", 1, "run.2_2026-03-01T06-00-00.dat"},
        {"record.dat", 2, "record_2026-03-01T06-00-00_2.dat"},
        {"record.dat", 11, "record_2026-03-01T06-00-00_11.dat"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitfiles::nameFor(QString::fromUtf8(c.chosen), kStart, c.sequence), QString::fromUtf8(c.name))
            << c.chosen;
}

TEST(SplitFiles, ANewFileBeginsWhenTheTimeIsUpOrBeforeTheLineThatWouldPassTheSize)
{
    using splitfiles::Rule;
    const Rule minute = splitfiles::everyMinutes(1), megabyte = splitfiles::everyMegabytes(1);
    EXPECT_EQ(minute.seconds, 60);
    EXPECT_EQ(megabyte.bytes, 1000000);
    EXPECT_FALSE(splitfiles::everyMinutes(0).on());
    struct Case {
        const char *what;
        Rule rule;
        qint64 msAfterStart, bytes, lines, lineBytes;
        bool newFile;
    };
    const Case cases[] = {
        {"off", Rule{}, 3600000, 5000000000, 9, 62, false},
        {"time not yet up", minute, 59999, 100, 9, 62, false},
        {"time up to the millisecond", minute, 60000, 100, 9, 62, true},
        {"time long up", minute, 7200000, 100, 9, 62, true},
        {"size: the line still fits", megabyte, 1, 999938, 9, 62, false},
        {"size: the line would pass it", megabyte, 1, 999939, 9, 62, true},
        {"a file without a line keeps it, however old", minute, 7200000, 62, 0, 62, false},
        {"a file without a line keeps it, however long", Rule{0, 10}, 1, 62, 0, 62, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            splitfiles::switchBefore(c.rule, kStart, c.bytes, c.lines, kStart.addMSecs(c.msAfterStart), c.lineBytes),
            c.newFile)
            << c.what;
}

// 1 000 frames a second by a clock that counts the milliseconds, through
// ten switches by time or by size: every frame is in exactly one file, in
// order, each file begins with its header and is named after its first
// line's time, and the reader finds nothing damaged.
TEST(SplitFiles, AThousandFramesASecondLoseNoFrameAcrossTenSwitches)
{
    struct Case {
        const char *what;
        const char *chosen;
        splitfiles::Rule rule;
        qint64 frames;
    };
    // A .dat line of these numbers is 48 bytes; 50 lines and the header fit 2 462 bytes.
    const Case cases[] = {
        {"every second", "record.dat", splitfiles::Rule{1, 0}, 10500},
        {"every 2462 bytes", "record.dat", splitfiles::Rule{0, 62 + 50 * 48}, 549},
        {"CSV every second", "record.csv", splitfiles::Rule{1, 0}, 10999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString chosen = dir.filePath(QString::fromUtf8(c.chosen));
        const record::Format format = record::formatFor(chosen);
        const QByteArray header = record::header(format);
        splitfiles::SplitWriter writer;
        ASSERT_TRUE(writer.open(chosen, c.rule, header, kStart)) << writer.error().toStdString();
        std::vector<QDateTime> firstStamps{kStart};
        qsizetype filesBefore = writer.filesMade().size();
        for (qint64 i = 0; i < c.frames; ++i) {
            const QDateTime stamp = kStart.addMSecs(i);
            ASSERT_TRUE(writer.append(record::line(numbered(i), stamp, format), stamp)) << i;
            if (writer.filesMade().size() != filesBefore) {
                firstStamps.push_back(stamp);
                filesBefore = writer.filesMade().size();
            }
        }
        writer.close();
        EXPECT_FALSE(writer.failed()) << writer.error().toStdString();
        EXPECT_EQ(writer.linesWritten(), c.frames);
        ASSERT_EQ(writer.filesMade().size(), 11);
        EXPECT_FALSE(QFile::exists(chosen)) << "the chosen name itself is not written";

        qint64 next = 0;
        for (qsizetype f = 0; f < writer.filesMade().size(); ++f) {
            const QString &name = writer.filesMade()[f];
            // Two files begun within one second are told apart.
            const QString base = splitfiles::nameFor(chosen, firstStamps[static_cast<size_t>(f)]);
            EXPECT_TRUE(name == base || name.startsWith(base.left(base.lastIndexOf(QLatin1Char('.'))) + "_"))
                << name.toStdString();
            EXPECT_TRUE(readAll(name).startsWith(header)) << name.toStdString();
            record::Recording r;
            QString error;
            ASSERT_TRUE(record::readRecording(name, &r, &error)) << error.toStdString();
            EXPECT_EQ(r.damaged, 0) << name.toStdString();
            EXPECT_GT(r.size(), 0u) << name.toStdString();
            if (c.rule.bytes > 0) {
                EXPECT_LE(QFileInfo(name).size(), c.rule.bytes) << name.toStdString();
            }
            for (size_t k = 0; k < r.size(); ++k, ++next)
                ASSERT_EQ(r.values[0][k] + (qint64{r.values[1][k]} << 16), next) << name.toStdString() << " line " << k;
        }
        EXPECT_EQ(next, c.frames);
    }
}

// A name that is taken is someone's file: the next number after it.
TEST(SplitFiles, ATakenNameIsLeftAloneForTheNextNumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chosen = dir.filePath("record.dat");
    const QString taken = splitfiles::nameFor(chosen, kStart);
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier run\r\n");
    }
    splitfiles::SplitWriter writer;
    ASSERT_TRUE(writer.open(chosen, splitfiles::Rule{60, 0}, record::header(record::Format::Dat), kStart));
    ASSERT_TRUE(writer.append(record::line(numbered(1), kStart, record::Format::Dat), kStart));
    writer.close();
    EXPECT_EQ(readAll(taken), "earlier run\r\n");
    EXPECT_EQ(writer.filesMade(), QStringList{splitfiles::nameFor(chosen, kStart, 2)});
}

// The next file cannot be made: the writer fails with the name and the
// reason, the file before keeps every line it took, and nothing follows.
TEST(SplitFiles, ASwitchThatCannotMakeItsFileStopsWithTheReasonAndKeepsWhatWasWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chosen = dir.filePath("record.dat");
    const QDateTime second = kStart.addSecs(1);
    // A folder stands where the second file goes.
    ASSERT_TRUE(QDir().mkpath(splitfiles::nameFor(chosen, second)));
    splitfiles::SplitWriter writer;
    writer.setExists([](const QString &) { return false; });
    const QByteArray header = record::header(record::Format::Dat);
    ASSERT_TRUE(writer.open(chosen, splitfiles::Rule{1, 0}, header, kStart));
    const QByteArray a = record::line(numbered(1), kStart, record::Format::Dat);
    const QByteArray b = record::line(numbered(2), kStart.addMSecs(500), record::Format::Dat);
    ASSERT_TRUE(writer.append(a, kStart));
    ASSERT_TRUE(writer.append(b, kStart.addMSecs(500)));
    EXPECT_FALSE(writer.append(record::line(numbered(3), second, record::Format::Dat), second));
    EXPECT_TRUE(writer.failed());
    EXPECT_TRUE(writer.error().contains(splitfiles::nameFor(chosen, second))) << writer.error().toStdString();
    EXPECT_TRUE(writer.error().contains("directory")) << writer.error().toStdString();
    EXPECT_FALSE(writer.append(record::line(numbered(4), second, record::Format::Dat), second));
    writer.close();
    EXPECT_EQ(writer.linesWritten(), 2);
    EXPECT_EQ(readAll(splitfiles::nameFor(chosen, kStart)), header + a + b);
}

// Without a rule the lines go to the chosen file after the header it has,
// byte for byte as a recording always wrote them.
TEST(SplitFiles, WithoutARuleTheChosenFileIsAppendedTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chosen = dir.filePath("record.dat");
    const QByteArray header = record::header(record::Format::Dat);
    {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(header);
    }
    splitfiles::SplitWriter writer;
    ASSERT_TRUE(writer.open(chosen, {}, header, kStart));
    const QByteArray a = record::line(numbered(1), kStart, record::Format::Dat);
    ASSERT_TRUE(writer.append(a, kStart.addSecs(3600)));
    writer.close();
    EXPECT_EQ(readAll(chosen), header + a);
    EXPECT_TRUE(writer.filesMade().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"record.dat"});
}
