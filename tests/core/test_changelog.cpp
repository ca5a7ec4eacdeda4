// The change log's database: what goes in comes out, many processes append
// at once without losing a record, a database that cannot be used is a
// warning and no more, and a write that never finished is found.
#include "core/changelog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sqlite3.h>

#include <cstdio>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using changelog::ChangeLog;
using changelog::Record;

// Exercises the change log through real SQLite files in a temporary folder: records are appended,
// given an outcome, then read back and compared as whole values, text or JSON. The sample record
// gives the tests a common input, and the database file is the only state that separate
// connections or processes share. A record is stored before its outcome is known: append returns
// the id that setOutcome needs, and unfinished looks for a record whose outcome was not set.
// Failure is an empty result plus a warning text, so the tests look at both.
Record sampleRecord(const QString &place = QStringLiteral("tcp:10.0.0.7:5000"))
{
    Record r;
    // A fixed offset of one hour east, so this instant is 13:03:07 UTC. A store that kept only UTC
    // would lose the +01:00 that the round-trip test expects back.
    r.time = QDateTime(QDate(2025, 3, 1), QTime(14, 3, 7), QTimeZone(3600));
    r.user = QStringLiteral("operator");
    r.host = QStringLiteral("line-pc");
    r.program = QStringLiteral("vantor-cli");
    r.command = QStringLiteral("restore");
    // Quotes and SQL in outside text are only ever values.
    r.sensorName = QStringLiteral("inlet'); DROP TABLE changes; --");
    r.sensorPlace = place;
    r.sensorVersion = QStringLiteral("VANTOR 6.3 \"x\"");
    r.memory = QStringLiteral("RAM");
    r.source = QStringLiteral("/home/op/recipe.txt");
    // The second change has no old value, which is different from an empty one: it prints as "?"
    // in the text and as null in the JSON.
    r.changes = {{QStringLiteral("power"), QStringLiteral("777"), QStringLiteral("654")},
                 {QStringLiteral("row 5 w1"), std::nullopt, QStringLiteral("3")}};
    return r;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own empty
// folder and ids begin afresh.
class ChangeLogTest : public ::testing::Test
{
  protected:
    // Nothing in the tests creates "sub", so a successful append here also shows that the log
    // makes the missing folder.
    QString path() const { return dir.filePath(QStringLiteral("sub/changes.sqlite")); }
    QTemporaryDir dir;
};

TEST_F(ChangeLogTest, RecordRoundTripsWithItsOutcomeAndOffset)
{
    ChangeLog log(path());
    QString warning;
    Record r = sampleRecord();
    const auto id = log.append(r, &warning);
    ASSERT_TRUE(id) << qPrintable(warning);
    EXPECT_TRUE(log.setOutcome(*id, QStringLiteral("read back equal"), &warning)) << qPrintable(warning);
    EXPECT_TRUE(warning.isEmpty());

    // Read by another connection, as the log command does.
    ChangeLog reader(path());
    const auto all = reader.records({}, &warning);
    ASSERT_TRUE(all) << qPrintable(warning);
    ASSERT_EQ(all->size(), 1);
    // The id and the outcome are what the store added to the caller's record. They are filled in
    // here so that the whole records can be compared with one ==.
    r.id = *id;
    r.outcome = QStringLiteral("read back equal");
    EXPECT_EQ(all->first(), r);
    // QDateTime's == compares instants, so 14:03:07+01:00 would equal 13:03:07Z. The offset
    // therefore needs a check of its own.
    EXPECT_EQ(all->first().time.offsetFromUtc(), 3600);
    const QByteArray json = changelog::toJson(all->first());
    EXPECT_TRUE(json.contains("\"time\":\"2025-03-01T14:03:07+01:00\"")) << json.constData();
    EXPECT_TRUE(json.contains("{\"name\":\"row 5 w1\",\"new\":\"3\",\"old\":null}")) << json.constData();
    EXPECT_TRUE(
        changelog::toText(all->first()).contains(QStringLiteral("\n  power: 777 -> 654\n  row 5 w1: ? -> 3\n")));
}

TEST_F(ChangeLogTest, FilterBySensorAndTime)
{
    ChangeLog log(path());
    QString warning;
    Record a = sampleRecord(QStringLiteral("tcp:10.0.0.7:5000"));
    // Name and place differ for a but are the same for b, so the cases below can tell that the
    // sensor filter matches either of the two.
    a.sensorName = QStringLiteral("inlet");
    Record b = sampleRecord(QStringLiteral("/dev/ttyUSB0"));
    b.sensorName = QStringLiteral("/dev/ttyUSB0");
    b.time = a.time.addSecs(3600);
    // Appended as a, b, a although b is an hour later than both. Sorting by time would give a, a,
    // b, so the expected lists also fix the order of appending.
    ASSERT_TRUE(log.append(a, &warning));
    ASSERT_TRUE(log.append(b, &warning));
    ASSERT_TRUE(log.append(a, &warning));
    // An empty filter field does not restrict. The time bound is inclusive: since a.time all three
    // records come back, and one second later only b, at 15:03:07, is left.
    const struct {
        changelog::Filter filter;
        QList<QString> places;
    } cases[] = {
        {{}, {a.sensorPlace, b.sensorPlace, a.sensorPlace}},
        {{QStringLiteral("inlet"), {}}, {a.sensorPlace, a.sensorPlace}},
        {{QStringLiteral("tcp:10.0.0.7:5000"), {}}, {a.sensorPlace, a.sensorPlace}},
        {{QStringLiteral("/dev/ttyUSB0"), {}}, {b.sensorPlace}},
        {{QStringLiteral("outlet"), {}}, {}},
        {{{}, a.time.addSecs(1)}, {b.sensorPlace}},
        {{{}, a.time}, {a.sensorPlace, b.sensorPlace, a.sensorPlace}},
    };
    for (const auto &c : cases) {
        const auto got = log.records(c.filter, &warning);
        ASSERT_TRUE(got) << qPrintable(warning);
        QList<QString> places;
        for (const Record &r : *got)
            places << r.sensorPlace;
        EXPECT_EQ(places, c.places) << qPrintable(c.filter.sensor) << ' ' << qPrintable(c.filter.since.toString());
    }
}

TEST_F(ChangeLogTest, DatabaseIsInWalModeAndReadingMakesNone)
{
    QString warning;
    // A database that does not exist yet reads as an empty list, not as a failure, and the next
    // check holds that asking did not create the file.
    EXPECT_EQ(ChangeLog(dir.filePath(QStringLiteral("none.sqlite"))).records({}, &warning)->size(), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.sqlite"))));
    ChangeLog log(path());
    ASSERT_TRUE(log.append(sampleRecord(), &warning)) << qPrintable(warning);
    EXPECT_EQ(log.journalMode(&warning), QStringLiteral("wal"));
    // The mode is the file's, not the connection's.
    sqlite3 *db = nullptr;
    // A bare connection that sets no mode itself, so the "wal" it reports can only come from the
    // file.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    // The text belongs to the statement and is gone after finalize, so it is compared first.
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "wal");
    // The statement goes before the connection, because sqlite3_close refuses to close while one
    // is still open.
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// Processes that append at the same moment each get every record in.
TEST_F(ChangeLogTest, ProcessesAppendingAtOnceLoseNothing)
{
    // 4 x 150 gives 600 records. Each takes an append and a setOutcome, so 1200 writes compete for
    // the one file.
    constexpr int kProcesses = 4, kEach = 150;
    // The pipe is a starting gate: nothing is ever written to it, and the children wait in read
    // until it reports end of file.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child has to drop its inherited write end first. A pipe reports end of file only
        // when every copy of that end is closed, so keeping one would block the child forever.
        if (pid == 0) {
            ::close(go[1]);
            char c;
            // All start when the parent closes its end.
            if (::read(go[0], &c, 1) != 0)
                _exit(3);
            // Opened after the fork, because an SQLite connection must not be carried from a
            // parent into its child.
            ChangeLog log(path());
            QString warning;
            for (int i = 0; i < kEach; ++i) {
                Record r = sampleRecord();
                // A tag such as "2/17" is unique to process and record, which lets the parent tell
                // a lost record from a doubled one.
                r.source = QStringLiteral("%1/%2").arg(p).arg(i);
                const auto id = log.append(r, &warning);
                if (!id || !log.setOutcome(*id, QStringLiteral("read back equal"), &warning)) {
                    std::fprintf(stderr, "process %d, record %d: %s\n", p, i, qPrintable(warning));
                    _exit(1);
                }
            }
            // _exit ends the child on the spot. Returning would run the rest of the test program
            // in it and destroy its copy of the fixture, whose QTemporaryDir would delete the
            // folder the others still use.
            _exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    // Every child is waited for before the log is read, otherwise the count could be taken
    // halfway.
    for (pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    QString warning;
    const auto all = ChangeLog(path()).records({}, &warning);
    ASSERT_TRUE(all) << qPrintable(warning);
    std::set<QString> sources;
    for (const Record &r : *all) {
        sources.insert(r.source);
        EXPECT_EQ(r.outcome, QStringLiteral("read back equal"));
    }
    // The total and the number of different tags must both be 600: a record stored twice could
    // hide a lost one in the total alone.
    EXPECT_EQ(all->size(), kProcesses * kEach);
    EXPECT_EQ(sources.size(), static_cast<size_t>(kProcesses * kEach));
}

// A database that cannot be used says so, names itself, and every call
// returns; none of them throws or hangs.
TEST_F(ChangeLogTest, UnusableDatabaseIsAWarning)
{
    const QString plain = dir.filePath(QStringLiteral("plain"));
    const QString junk = dir.filePath(QStringLiteral("junk.sqlite"));
    // Both files get the same 8192 bytes of junk. One is then used as if it were a folder, the
    // other as if it were a database.
    for (const QString &name : {plain, junk}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    // A directory where a file is cannot be made, even by root; a file that
    // is no database cannot be written.
    for (const QString &file : {plain + QStringLiteral("/changes.sqlite"), junk}) {
        SCOPED_TRACE(qPrintable(file));
        ChangeLog log(file);
        QString warning;
        EXPECT_FALSE(log.append(sampleRecord(), &warning));
        EXPECT_TRUE(warning.startsWith(QStringLiteral("change log ") + file)) << qPrintable(warning);
        // Cleared before each call, so that each one has to give its own warning and cannot pass
        // on the text of the call before.
        warning.clear();
        EXPECT_FALSE(log.setOutcome(1, QStringLiteral("read back equal"), &warning));
        EXPECT_FALSE(warning.isEmpty());
        warning.clear();
        EXPECT_FALSE(log.unfinished(QStringLiteral("tcp:10.0.0.7:5000"), &warning));
        EXPECT_FALSE(warning.isEmpty());
        warning.clear();
        EXPECT_FALSE(log.records({}, &warning));
        EXPECT_FALSE(warning.isEmpty());
    }
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The junk file must be unchanged byte for byte: a file that is no database is neither emptied
    // nor made anew.
    EXPECT_EQ(f.readAll(), QByteArray(8192, 'x'));
}

TEST_F(ChangeLogTest, UnfinishedWriteIsTheNewestOfItsPlaceStillStarted)
{
    ChangeLog log(path());
    QString warning;
    const QString inlet = QStringLiteral("tcp:10.0.0.7:5000"), outlet = QStringLiteral("/dev/ttyUSB0");
    Record r = sampleRecord(inlet);
    // The search goes by place while the message further down says "inlet", so the two are kept
    // different here.
    r.sensorName = QStringLiteral("inlet");
    const auto first = log.append(r, &warning);
    ASSERT_TRUE(first);
    ASSERT_TRUE(log.setOutcome(*first, QStringLiteral("read back equal"), &warning));
    EXPECT_FALSE(log.unfinished(inlet, &warning));
    const auto second = log.append(r, &warning);
    ASSERT_TRUE(second);
    // Another sensor's finished write does not hide it, nor is it its own.
    const auto other = log.append(sampleRecord(outlet), &warning);
    // A write that stopped with an error still has an outcome. Only a record without one counts as
    // unfinished.
    ASSERT_TRUE(log.setOutcome(*other, QStringLiteral("stopped at row 3: SIGINT"), &warning));
    EXPECT_FALSE(log.unfinished(outlet, &warning));
    const auto found = log.unfinished(inlet, &warning);
    ASSERT_TRUE(found) << qPrintable(warning);
    EXPECT_EQ(found->id, *second);
    // On the day of the write the time alone is enough; asked a day later, the date is put in
    // front. The file appears by its bare name, without /home/op.
    EXPECT_EQ(changelog::unfinishedText(*found, QDate(2025, 3, 1)),
              QStringLiteral("the last restore to inlet at 14:03:07 did not finish: the sensor may hold part of "
                             "recipe.txt"));
    EXPECT_EQ(changelog::unfinishedText(*found, QDate(2025, 3, 2)),
              QStringLiteral("the last restore to inlet at 2025-03-01 14:03:07 did not finish: the sensor may hold "
                             "part of recipe.txt"));
    ASSERT_TRUE(log.setOutcome(*second, QStringLiteral("stopped at row 6: SIGTERM"), &warning));
    EXPECT_FALSE(log.unfinished(inlet, &warning));
    // Finding nothing unfinished is a normal answer, so the empty results above must not have left
    // a warning.
    EXPECT_TRUE(warning.isEmpty()) << qPrintable(warning);
}

// Values that another program spoiled in the file leave the record readable.
TEST_F(ChangeLogTest, DamagedValuesAreSaidSoAndTheRestIsRead)
{
    QString warning;
    {
        // The scope ends this ChangeLog before the other connection changes the file.
        ChangeLog log(path());
        ASSERT_TRUE(log.append(sampleRecord(), &warning));
        ASSERT_TRUE(log.append(sampleRecord(), &warning));
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    // The first text is broken JSON, as its array is never closed. The second parses, but its old
    // value is the number 7 where a string belongs. Both must count as damage.
    for (const char *sql :
         {"UPDATE changes SET changes = '[{\"name\": 5}' WHERE id = 1",
          "UPDATE changes SET changes = '[{\"name\":\"power\",\"old\":7,\"new\":\"1\"}]' WHERE id = 2"})
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const auto all = ChangeLog(path()).records({}, &warning);
    ASSERT_TRUE(all) << qPrintable(warning);
    ASSERT_EQ(all->size(), 2);
    for (const Record &r : *all) {
        EXPECT_TRUE(r.changesDamaged);
        // One bad entry drops the whole list of changes, and the flag tells this from a write that
        // changed nothing. In JSON the list then becomes null.
        EXPECT_TRUE(r.changes.isEmpty());
        EXPECT_EQ(r.sensorPlace, sampleRecord().sensorPlace);
        EXPECT_TRUE(changelog::toJson(r).contains("\"changes\":null"));
    }
}

} // namespace
