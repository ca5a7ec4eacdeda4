// The publisher's queue on disk: frames back in order with their values,
// what was acknowledged gone for good, a restart that finds what was left,
// a file cut short or damaged, a queue past its limit.
#include "cli/framequeue.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace
{

QueuedFrame frameNo(qint64 seq)
{
    QueuedFrame f;
    f.time = "2025-03-01T14:05:09.123+01:00";
    f.epochMs = epochMsOf(f.time);
    f.seq = seq;
    f.calcmode = static_cast<int>(seq % 4);
    f.values.r = static_cast<uint16_t>(seq);
    f.values.trigger = static_cast<uint16_t>(seq * 7);
    f.values.temperature = 35;
    return f;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

std::unique_ptr<FrameQueue> openQueue(const QTemporaryDir &dir, qint64 limit = qint64(1) << 30)
{
    QString problem;
    auto q = FrameQueue::open(dir.path(), QStringLiteral("plant/hall2"), QStringLiteral("inlet"), limit, &problem);
    EXPECT_TRUE(q) << qPrintable(problem);
    return q;
}

// Every seq next() hands out until it has none, with the values checked.
QList<qint64> drain(FrameQueue &q)
{
    QList<qint64> out;
    QueuedFrame f;
    while (q.next(&f)) {
        const QueuedFrame want = frameNo(f.seq);
        EXPECT_EQ(f.values.r, want.values.r);
        EXPECT_EQ(f.values.trigger, want.values.trigger);
        EXPECT_EQ(f.values.temperature, 35);
        EXPECT_EQ(f.calcmode, want.calcmode);
        EXPECT_EQ(f.time, want.time);
        EXPECT_EQ(f.epochMs, want.epochMs);
        out << f.seq;
    }
    return out;
}

QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> out;
    for (qint64 s = from; s <= to; ++s)
        out << s;
    return out;
}

QStringList segments(const FrameQueue &q)
{
    return QDir(q.folder()).entryList({QStringLiteral("*.seg")}, QDir::Files, QDir::Name);
}

TEST(FrameQueue, InOrderAcknowledgedGoneRewoundAgainAndKeptAcrossARestart)
{
    QTemporaryDir dir;
    {
        auto q = openQueue(dir);
        ASSERT_TRUE(q);
        for (qint64 s = 1; s <= 10; ++s)
            ASSERT_TRUE(q->append(frameNo(s))) << qPrintable(q->problem());
        EXPECT_EQ(q->pending(), 10);
        EXPECT_EQ(drain(*q), range(1, 10));
        EXPECT_FALSE(q->hasUnsent());
        q->acknowledge(4);
        EXPECT_EQ(q->pending(), 6);
        // The connection of 5 to 10 was lost: they go again, in order.
        q->rewind();
        EXPECT_TRUE(q->hasUnsent());
        QueuedFrame f;
        ASSERT_TRUE(q->next(&f));
        EXPECT_EQ(f.seq, 5);
        q->unhandLast();
        EXPECT_EQ(drain(*q), range(5, 10));
        q->acknowledge(2);
        EXPECT_TRUE(q->writeAcknowledged());
        // Up to 6 acknowledged and written down; 7 to 10 on their way when
        // the program ends.
    }
    auto q = openQueue(dir);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->pending(), 4);
    EXPECT_EQ(q->lastSeq(), 10);
    EXPECT_EQ(q->damaged(), 0);
    ASSERT_TRUE(q->append(frameNo(11)));
    EXPECT_EQ(drain(*q), range(7, 11));
}

// Everything acknowledged and the segments rolled over and deleted: the
// last seq is still known to the next run.
TEST(FrameQueue, AcknowledgedSegmentsGoAndTheLastSeqStays)
{
    QTemporaryDir dir;
    {
        auto q = openQueue(dir, 64 * 1024); // segments of 8 KiB
        ASSERT_TRUE(q);
        for (qint64 s = 1; s <= 1000; ++s) {
            ASSERT_TRUE(q->append(frameNo(s)));
            QueuedFrame f;
            ASSERT_TRUE(q->next(&f));
            q->acknowledge(1);
        }
        EXPECT_EQ(q->pending(), 0);
        EXPECT_EQ(q->overflowed(), 0);
        EXPECT_EQ(segments(*q).size(), 1) << qPrintable(segments(*q).join(QLatin1Char(' ')));
    }
    auto q = openQueue(dir, 64 * 1024);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->pending(), 0);
    EXPECT_EQ(q->lastSeq(), 1000);
    EXPECT_FALSE(q->hasUnsent());
}

// Past its limit the queue drops its oldest frames and counts them; it
// never grows beyond the limit.
TEST(FrameQueue, FullQueueDropsTheOldestAndCountsThem)
{
    QTemporaryDir dir;
    const qint64 limit = 64 * 1024;
    auto q = openQueue(dir, limit);
    ASSERT_TRUE(q);
    const qint64 n = 5000; // some 80 bytes each: six times the limit
    for (qint64 s = 1; s <= n; ++s) {
        ASSERT_TRUE(q->append(frameNo(s)));
        ASSERT_LE(q->bytes(), limit);
    }
    EXPECT_GT(q->overflowed(), 0);
    EXPECT_EQ(q->overflowed() + q->pending(), n);
    const QList<qint64> left = drain(*q);
    ASSERT_FALSE(left.isEmpty());
    EXPECT_EQ(left, range(n - left.size() + 1, n)) << "the newest are kept, in order";
}

// A frame on its way while its segment is dropped counts only once its
// connection is lost without an acknowledgement.
TEST(FrameQueue, FramesOnTheirWayWhileDroppedCountWhenTheirConnectionIsLost)
{
    QTemporaryDir dir;
    auto q = openQueue(dir, 64 * 1024);
    ASSERT_TRUE(q);
    for (qint64 s = 1; s <= 10; ++s)
        ASSERT_TRUE(q->append(frameNo(s)));
    EXPECT_EQ(drain(*q).size(), 10);
    for (qint64 s = 11; s <= 3000; ++s)
        ASSERT_TRUE(q->append(frameNo(s)));
    const qint64 dropped = q->overflowed();
    ASSERT_GT(dropped, 0);
    EXPECT_EQ(q->inFlight(), 10);
    EXPECT_EQ(q->handedOut(), 0);
    q->rewind();
    EXPECT_EQ(q->overflowed(), dropped + 10);
    EXPECT_EQ(q->overflowed() + q->pending(), 3000);
    const QList<qint64> left = drain(*q);
    EXPECT_EQ(left, range(3000 - left.size() + 1, 3000));
}

// What a kill or a failing disk leaves: the last record cut short is
// skipped and counted, and the file goes on behind the last whole one; a
// record damaged in the middle ends what is read of its file, the rest is
// set aside, and the other files are read as they are.
TEST(FrameQueue, CutShortAndDamagedFilesAreReadUpToTheDamage)
{
    const struct {
        const char *name;
        bool middle;
        qint64 keep; // frames of the first file still read
    } cases[] = {{"cut short", false, 99}, {"damaged in the middle", true, 49}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QString first;
        qint64 recordBytes = 0;
        {
            auto q = openQueue(dir);
            ASSERT_TRUE(q);
            const qint64 before = q->bytes();
            for (qint64 s = 1; s <= 100; ++s)
                ASSERT_TRUE(q->append(frameNo(s)));
            recordBytes = (q->bytes() - before) / 100;
            first = q->folder() + QLatin1Char('/') + segments(*q).first();
        }
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        if (c.middle) {
            // A byte of the 50th frame's payload.
            ASSERT_TRUE(f.seek(size - 51 * recordBytes + 20));
            ASSERT_TRUE(f.write("\xFF\x00\xFF", 3) == 3);
        } else {
            ASSERT_TRUE(f.resize(size - 5));
        }
        f.close();

        auto q = openQueue(dir);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->damaged(), 1);
        ASSERT_EQ(q->notes().size(), 1);
        EXPECT_TRUE(q->notes().first().contains(first)) << qPrintable(q->notes().first());
        EXPECT_EQ(q->pending(), c.keep);
        EXPECT_EQ(QFileInfo::exists(first + QStringLiteral(".damaged")), c.middle);
        if (c.middle) {
            EXPECT_EQ(QFileInfo(first + QStringLiteral(".damaged")).size(), 51 * recordBytes);
        }
        // The next run's seqs go on from the last whole frame.
        EXPECT_EQ(q->lastSeq(), c.keep);
        ASSERT_TRUE(q->append(frameNo(c.keep + 1)));
        EXPECT_EQ(drain(*q), range(1, c.keep + 1));
        q.reset();
        auto again = openQueue(dir);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->damaged(), 0) << "the damage was dealt with once";
        EXPECT_EQ(again->pending(), c.keep + 1);
    }
}

TEST(FrameQueue, JunkFilesAreNoCrash)
{
    QTemporaryDir dir;
    QString folder;
    {
        auto q = openQueue(dir);
        ASSERT_TRUE(q);
        folder = q->folder();
    }
    const QList<QByteArray> junk = {QByteArray(), QByteArray("VQ"), QByteArray(5000, '\0'),
                                    QByteArray("VQ\x01\x00\xFF\xFF\xFF\xFF", 8), QByteArray(300, 'x')};
    for (int i = 0; i < junk.size(); ++i) {
        QFile f(folder + QStringLiteral("/%1.seg").arg(100 + i, 10, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk[i]);
    }
    auto q = openQueue(dir);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->pending(), 0);
    EXPECT_EQ(q->damaged(), 4); // the empty file is no damage
    ASSERT_TRUE(q->append(frameNo(1)));
    EXPECT_EQ(drain(*q), range(1, 1));
}

// Bytes flipped and files cut anywhere: whatever is read back is frames
// that were stored, in order, and what follows the damage is never taken
// for frames.
TEST(FrameQueue, AnyDamageReadsBackOnlyStoredFramesInOrder)
{
    QTemporaryDir dir;
    QByteArray whole;
    QString path;
    {
        auto q = openQueue(dir);
        ASSERT_TRUE(q);
        for (qint64 s = 1; s <= 40; ++s)
            ASSERT_TRUE(q->append(frameNo(s)));
        path = q->folder() + QLatin1Char('/') + segments(*q).first();
    }
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }
    quint32 random = 12345;
    const auto next = [&random](quint32 below) {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % below;
    };
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = whole;
        if (round % 3 == 0)
            bytes.truncate(next(static_cast<quint32>(bytes.size())));
        for (quint32 k = 0, n = 1 + next(4); k < n && !bytes.isEmpty(); ++k)
            bytes[next(static_cast<quint32>(bytes.size()))] = static_cast<char>(next(256));
        QDir(QFileInfo(path).path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(writeFile(path, bytes));
        auto q = openQueue(dir);
        ASSERT_TRUE(q);
        const QList<qint64> got = drain(*q);
        ASSERT_EQ(got.size(), q->pending()) << "round " << round;
        for (qsizetype k = 0; k < got.size(); ++k)
            ASSERT_EQ(got[k], k + 1) << "round " << round;
    }
}

TEST(FrameQueue, OneQueueOnePublisherAndAFolderThatCannotBeMade)
{
    QTemporaryDir dir;
    auto q = openQueue(dir);
    ASSERT_TRUE(q);
    QString problem;
    EXPECT_FALSE(
        FrameQueue::open(dir.path(), QStringLiteral("plant/hall2"), QStringLiteral("inlet"), 1 << 20, &problem));
    EXPECT_TRUE(problem.contains(QLatin1String("is in use by another publisher"))) << qPrintable(problem);
    // Another sensor, or the same name under another prefix, has its own;
    // the same topics are the same queue.
    EXPECT_TRUE(
        FrameQueue::open(dir.path(), QStringLiteral("plant/hall2"), QStringLiteral("outlet"), 1 << 20, &problem));
    EXPECT_TRUE(
        FrameQueue::open(dir.path(), QStringLiteral("plant/hall3"), QStringLiteral("inlet"), 1 << 20, &problem));
    EXPECT_FALSE(
        FrameQueue::open(dir.path(), QStringLiteral("plant"), QStringLiteral("hall2/inlet"), 1 << 20, &problem));

    // A file where the folder should be: also as root.
    QFile file(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    problem.clear();
    EXPECT_FALSE(FrameQueue::open(file.fileName() + QStringLiteral("/queue"), QStringLiteral("vantor"),
                                  QStringLiteral("s1"), 1 << 20, &problem));
    EXPECT_TRUE(problem.startsWith(QLatin1String("cannot make the queue folder "))) << qPrintable(problem);
}

TEST(FrameQueue, SizesAndTimes)
{
    const struct {
        const char *text;
        qint64 bytes;
    } sizes[] = {{"1G", qint64(1) << 30},
                 {"1GiB", qint64(1) << 30},
                 {"512M", qint64(512) << 20},
                 {"64k", 64 << 10},
                 {"65536", 65536},
                 {"100B", 100},
                 {"2T", qint64(2) << 40},
                 {"", -1},
                 {"0", -1},
                 {"1.5G", -1},
                 {"-1G", -1},
                 {"1X", -1},
                 {"iB", -1},
                 {"5iB", -1},
                 {"99999999999999999999", -1},
                 {"9999999999T", -1}};
    for (const auto &s : sizes)
        EXPECT_EQ(parseQueueSize(QString::fromLatin1(s.text)), s.bytes) << s.text;

    for (const char *t : {"2025-03-01T14:05:09.123+01:00", "1999-12-31T23:59:59.999-05:30", "2024-02-29T00:00:00.000Z",
                          "1970-01-01T00:00:00.001+00:00"})
        EXPECT_EQ(epochMsOf(t), QDateTime::fromString(QString::fromLatin1(t), Qt::ISODateWithMs).toMSecsSinceEpoch())
            << t;
    for (const char *t :
         {"", "2025-03-01", "2025-03-01T14:05:09+01:00", "2025-13-01T14:05:09.123+01:00", "2025-03-01T14:05:09.123+01"})
        EXPECT_EQ(epochMsOf(t), 0) << t;
}

} // namespace
