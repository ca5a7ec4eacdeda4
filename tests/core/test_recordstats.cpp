// Statistics of record files: the running mean and spread agree with the
// two-pass figures also where the values sit far from zero, a window
// compares times as the file writes them, and the streamed pass sees the
// lines the whole-file reader sees, damaged ones skipped.
#include "core/recordfile.h"
#include "core/recordreader.h"
#include "core/recordstats.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// One row of the table below. The mean, min and max of the empty row are fillers, because they are
// compared only when values is not empty.
struct SpreadCase {
    const char *what;
    std::vector<double> values;
    double mean, min, max;
    // Empty for fewer than two values, where the divisor n - 1 leaves no sample spread. Constant
    // values do have one, 0.0, so the two must stay distinct.
    std::optional<double> sd;
};

TEST(RecordStats, RunningMeanAndSampleSd)
{
    // Worked by hand: the textbook set has mean 5 and squared deviations 9+1+1+1+0+0+4+16 = 32,
    // divided by 7. Far from zero, the deviations -6, -3, 3, 6 give 90 / 3 = 30.
    const SpreadCase cases[] = {
        {"none", {}, 0, 0, 0, std::nullopt},
        {"one value: no spread", {42}, 42, 42, 42, std::nullopt},
        {"constant values", {7, 7, 7, 7}, 7, 7, 7, 0.0},
        {"textbook set", {2, 4, 4, 4, 5, 5, 7, 9}, 5, 2, 9, std::sqrt(32.0 / 7)},
        // Summing squares loses all digits here; Welford's method does not.
        {"far from zero", {1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16}, 1e9 + 10, 1e9 + 4, 1e9 + 16, std::sqrt(30.0)},
        {"two values", {65535, 0}, 32767.5, 0, 65535, std::sqrt(65535.0 * 65535.0 / 2)},
    };
    for (const SpreadCase &c : cases) {
        SCOPED_TRACE(c.what);
        recordstats::Running r;
        for (double x : c.values)
            recordstats::add(r, x);
        EXPECT_EQ(r.count, static_cast<qint64>(c.values.size()));
        if (!c.values.empty()) {
            EXPECT_DOUBLE_EQ(r.mean, c.mean);
            EXPECT_EQ(r.min, c.min);
            EXPECT_EQ(r.max, c.max);
        }
        const std::optional<double> sd = recordstats::sampleSd(r);
        // Must end the test on a mismatch, since *c.sd below is read on the strength of sd alone.
        ASSERT_EQ(sd.has_value(), c.sd.has_value());
        if (sd) {
            // Relative above 1 and absolute below it: about 4.6e-5 for the spread of 46340 in the
            // last row, but still 1e-9 where the expected spread is 0.
            EXPECT_NEAR(*sd, *c.sd, 1e-9 * std::max(1.0, *c.sd));
        }
    }
}

TEST(RecordStats, TimeBoundsTakeIsoDateAndTimeOnly)
{
    const struct {
        const char *text;
        bool ok, offset;
        // wallMsec is the clock as written, counted as if it were UTC; utcMsec takes the offset
        // off. For +01:00 that is 1709820309000 - 3600000 = 1709816709000, and -02:30 adds 9000000
        // instead.
        qint64 wallMsec, utcMsec;
    } cases[] = {
        {"2024-03-07T14:05:09", true, false, 1709820309000, 0},
        {"2024-03-07T14:05", true, false, 1709820300000, 0},
        {"2024-03-07T14:05:09.25", true, false, 1709820309250, 0},
        {"2024-03-07T14:05:09+01:00", true, true, 1709820309000, 1709816709000},
        {"2024-03-07T14:05:09-02:30", true, true, 1709820309000, 1709829309000},
        {"2024-03-07T14:05:09Z", true, true, 1709820309000, 1709820309000},
        {"2024-03-07", false, false, 0, 0},
        {"2024-02-30T10:00:00", false, false, 0, 0},
        {"2024-03-07T24:00:00", false, false, 0, 0},
        {"2024-03-07 14:05:09", false, false, 0, 0},
        {"2024-03-07T14:05:09+1", false, false, 0, 0},
        {"yesterday", false, false, 0, 0},
        {"", false, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto b = recordstats::parseTimeBound(QString::fromLatin1(c.text));
        ASSERT_EQ(b.has_value(), c.ok);
        if (!b)
            continue;
        EXPECT_EQ(b->hasOffset, c.offset);
        EXPECT_EQ(b->wallMsec, c.wallMsec);
        if (c.offset) {
            EXPECT_EQ(b->utcMsec, c.utcMsec);
        }
    }
}

// Builds a line with only its time set. wallSeconds is the written clock, not UTC, and msec -1
// stands for a line without a fraction, which differs from a written .000.
record::RecordLine at(qint64 wallSeconds, int msec = -1, std::optional<int> offset = std::nullopt)
{
    record::RecordLine l;
    l.seconds = wallSeconds;
    l.msec = msec;
    // Kept apart from the number, since a line without an offset and one written in UTC both leave
    // offsetSeconds at 0.
    l.hasOffset = offset.has_value();
    l.offsetSeconds = offset.value_or(0);
    return l;
}

TEST(RecordStats, WindowComparesAsTheFileWrites)
{
    const auto bound = [](const char *t) { return recordstats::parseTimeBound(QString::fromLatin1(t)); };
    const qint64 t0 = 1709820309; // 2024-03-07T14:05:09 as written
    // Both ends count.
    EXPECT_TRUE(recordstats::inWindow(at(t0), bound("2024-03-07T14:05:09"), bound("2024-03-07T14:05:09")));
    // An empty bound leaves that side of the window open, so here only the start can exclude the
    // line.
    EXPECT_FALSE(recordstats::inWindow(at(t0), bound("2024-03-07T14:05:10"), std::nullopt));
    EXPECT_FALSE(recordstats::inWindow(at(t0), std::nullopt, bound("2024-03-07T14:05:08")));
    // Milliseconds count where the line has them.
    EXPECT_FALSE(recordstats::inWindow(at(t0, 500), std::nullopt, bound("2024-03-07T14:05:09.499")));
    EXPECT_TRUE(recordstats::inWindow(at(t0, 500), bound("2024-03-07T14:05:09.500"), std::nullopt));
    // A line with an offset against a bound with one: the same instant
    // written in two zones.
    EXPECT_TRUE(recordstats::inWindow(at(t0, 0, 3600), bound("2024-03-07T13:05:09Z"), bound("2024-03-07T13:05:09Z")));
    // The digits match, but 14:05:09+01:00 is 13:05:09 UTC, an hour before the window begins.
    EXPECT_FALSE(recordstats::inWindow(at(t0, 0, 3600), bound("2024-03-07T14:05:09Z"), std::nullopt));
    // Without an offset the bound is the clock as written, whatever the line's zone.
    EXPECT_TRUE(recordstats::inWindow(at(t0, 0, 3600), bound("2024-03-07T14:05:09"), bound("2024-03-07T14:05:09")));
    // A window that selects nothing.
    EXPECT_FALSE(recordstats::inWindow(at(t0), bound("2024-03-07T15:00:00"), bound("2024-03-07T14:00:00")));
}

TEST(RecordStats, IsoTimeKeepsWhatTheLineHas)
{
    EXPECT_EQ(recordstats::isoTimeOf(at(1709820309)), "2024-03-07T14:05:09");
    // The 7 is padded to three digits; unpadded, .7 would read as 700 milliseconds.
    EXPECT_EQ(recordstats::isoTimeOf(at(1709820309, 7, 3600)), "2024-03-07T14:05:09.007+01:00");
    // A present 0 is still written as .000, and -9000 seconds become -02:30, with the sign
    // covering hours and minutes.
    EXPECT_EQ(recordstats::isoTimeOf(at(1709820309, 0, -9000)), "2024-03-07T14:05:09.000-02:30");
    EXPECT_EQ(recordstats::jsonNumber(0.1), "0.1");
    EXPECT_EQ(recordstats::jsonNumber(1002), "1002");
    EXPECT_EQ(recordstats::jsonString(QStringLiteral("a \"b\"\n")), "\"a \\\"b\\\"\\n\"");
}

TEST(RecordStats, StreamedPassSeesTheLinesTheReaderSees)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("r.dat"));
    QByteArray bytes = record::header(record::Format::Dat);
    const QDateTime start(QDate(2024, 3, 7), QTime(14, 5, 9));
    for (int i = 0; i < 40; ++i) {
        if (i == 17)
            bytes += "03-07-2024\t14:05:09\t1\t2\r\n"; // damaged
        // The first value and the time differ on every line, so a lost, repeated or swapped line
        // shows up in the comparison below.
        bytes += record::line({static_cast<uint16_t>(1000 + i), 2, 3, 4, 5, 6, static_cast<uint16_t>(i % 3), 35},
                              start.addSecs(i), record::Format::Dat);
    }
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    record::Recording whole;
    QString error;
    ASSERT_TRUE(record::readRecording(name, &whole, &error));
    // Pieces far shorter than a line: every line crosses a piece.
    std::vector<record::RecordLine> seen;
    record::Recording summary;
    ASSERT_TRUE(record::readRecordLines(
        name, [&](const record::RecordLine &l) { seen.push_back(l); }, &summary, &error, 64));
    EXPECT_TRUE(summary.recognised);
    EXPECT_EQ(summary.damaged, 1);
    EXPECT_EQ(summary.lines, whole.lines);
    // The streamed pass hands its lines to the callback alone; the summary holds counts but no
    // samples.
    EXPECT_TRUE(summary.time.empty());
    // Guards the indexing below, which uses seen's positions in the columns of whole.
    ASSERT_EQ(seen.size(), whole.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(static_cast<double>(seen[i].seconds), whole.time[i]);
        EXPECT_EQ(seen[i].msec, -1);
        EXPECT_FALSE(seen[i].hasOffset);
        // A streamed line holds one value per column, the whole recording one vector per column,
        // hence the extra index i on the right.
        for (int c = 0; c < record::kColumns; ++c)
            EXPECT_EQ(seen[i].values[static_cast<size_t>(c)], whole.values[static_cast<size_t>(c)][i]);
    }
}

TEST(RecordStats, StreamedCsvLinesCarryWhatTheCsvHolds)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("r.csv"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The quotes keep the comma inside the name and each doubled quote stands for one. The second
    // line ends in a comma, so its name is there but empty.
    f.write("time,R,G,B,s,i,M,colour,group,temperature,trigger,name\n"
            "2026-03-01T06:00:00.123-05:30,1,2,3,4,5,6,7,8,9,10,\"Cap, \"\"blue\"\"\"\n"
            "2026-03-01T06:00:01Z,1,2,3,4,5,6,7,8,9,10,\n");
    f.close();
    std::vector<record::RecordLine> seen;
    record::Recording summary;
    QString error;
    ASSERT_TRUE(record::readRecordLines(
        name, [&](const record::RecordLine &l) { seen.push_back(l); }, &summary, &error));
    EXPECT_TRUE(summary.extra);
    EXPECT_EQ(summary.labels[3], QStringLiteral("s"));
    // The extra columns are numbered apart from the values: group is 0, trigger 1.
    EXPECT_EQ(summary.extraLabels[1], QStringLiteral("trigger"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].msec, 123);
    // The minus applies to the minutes too: -19800 seconds, not -5 h + 30 min.
    EXPECT_EQ(seen[0].offsetSeconds, -(5 * 3600 + 30 * 60));
    EXPECT_EQ(seen[0].group, 8);
    EXPECT_EQ(seen[0].trigger, 10);
    // Temperature is the ninth field after the time but value 7, because group, which stands
    // before it, is not counted among the values.
    EXPECT_EQ(seen[0].values[7], 9);
    EXPECT_EQ(seen[0].name, QStringLiteral("Cap, \"blue\""));
    EXPECT_EQ(seen[1].msec, -1);
    // Z counts as a written offset of zero, not as a missing one.
    EXPECT_TRUE(seen[1].hasOffset);
    EXPECT_EQ(seen[1].offsetSeconds, 0);
    EXPECT_TRUE(seen[1].name.isEmpty());
}

} // namespace
