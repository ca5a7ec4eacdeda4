// vantor-cli's configuration commands on a line of sensors: several
// simulated sensors in this process, over TCP and pseudo-terminals, one of
// them failing mid-way or not there at all; writing only chosen items; the
// recipes; a change-log record per sensor.
#include "core/backupfile.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

namespace
{

// status keeps its -1 when the program crashed or had to be killed, so a test that expects 0, 1 or
// 2 fails in either case.
struct Result {
    int status = -1;
    QByteArray out, err;
};

// The program to its end while this thread's event loop keeps the
// simulators answering.
Result runCli(const QStringList &args)
{
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The timer only ends the loop. It is the state check after the loop that turns a program
    // still running after 60 seconds into a test failure.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli"), args);
    // A start that has failed by now has already sent its signal, and quit() on a loop that is not
    // yet running is lost: exec() would then sit until the timer fires.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    Result r;
    if (p.state() != QProcess::NotRunning) {
        ADD_FAILURE() << "still running: " << qPrintable(args.join(' '));
        // The process has to be gone before p is destroyed and before its output is collected, so
        // the kill is followed by a wait.
        p.kill();
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.status = p.exitCode();
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The ASSERT macros leave only the function they stand in, and need it to return void. After a
// failure here the caller runs on with the failure recorded. The file is flushed and closed as f
// goes out of scope.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Every general parameter within its control's range, every cell other
// than the simulator's power-on state.
sim::Image distinctiveImage(uint16_t power = 777)
{
    // Row cells get 1000 + 37 * i from their index in the image, word 100 for example 4700, so
    // neighbours always differ and a row written to the wrong place or shifted by a word shows up
    // in a comparison of whole images. The general words cannot follow a formula, as each has its
    // own range; only the first, power, is left to the caller.
    sim::Image im{};
    const uint16_t general[frame::kGeneralWords] = {power, 1, 16, 2, 65535, 4095, 31,   2,
                                                    5,     3, 3,  1, 4095,  1,    4711, 65535};
    std::copy(std::begin(general), std::end(general), im.begin());
    for (int i = frame::kGeneralWords; i < frame::kParaWords; ++i)
        im[static_cast<size_t>(i)] = static_cast<uint16_t>(1000 + 37 * i);
    return im;
}

// The two memories differ in their first word alone, power 777 in the RAM section and 100 in the
// EEPROM section. That one word is what tells a test that a command took the wrong section.
backup::Backup distinctBackup()
{
    backup::Backup b;
    b.version = QStringLiteral("FIRST SENSOR 1.0");
    b.ram = distinctiveImage();
    b.eeprom = distinctiveImage(100);
    b.factors = {1000, 1100, 1200};
    return b;
}

// Word 1 of a frame is its command. The count runs over what the simulator has on record, so a
// test that wants the frames of one run calls clearReceived() before it.
int heard(const sim::Simulator &s, uint16_t command)
{
    return static_cast<int>(std::count_if(s.received().begin(), s.received().end(),
                                          [&](const frame::Words &w) { return w[1] == command; }));
}

// Zero means that neither RAM nor EEPROM was asked to change; frames that only read are not
// counted, so a sensor that was merely looked at still gives zero.
int writesHeard(const sim::Simulator &s)
{
    return heard(s, frame::kWriteGeneral) + heard(s, frame::kWriteRow) + heard(s, frame::kStoreEeprom);
}

// Trimming drops the final newline, which would otherwise add an empty last element. Output that
// is empty altogether still gives one empty element, not an empty list.
QByteArrayList lines(const QByteArray &out)
{
    return out.trimmed().split('\n');
}

// A port on which nothing listens.
quint16 deadPort()
{
    // The simulator listens just long enough to be given a port. It is destroyed on return, after
    // the number was taken, and a connection to that port is then refused.
    sim::Simulator s;
    EXPECT_TRUE(s.listenTcp());
    return s.tcpPort();
}

// Each test adds its simulators with add(), turns them into command line arguments with tcp() or
// pty(), and hands these to runCli() with the command. The simulators live in the test's own
// thread, so they answer only while an event loop runs, which runCli() sees to. Afterwards a test
// looks at the simulators' memories, the frames they heard and the change log.
class Line : public ::testing::Test
{
  protected:
    // The program inherits this environment, so its change log lands in the test's own directory
    // and records() finds nothing from other tests or from the user's real log. dir can be used
    // here because members are constructed before the constructor's body runs.
    Line() { qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path())); }

    // The reference stays valid while more sensors are added: the vector may move its pointers,
    // but not the simulators they own. The seed is also in the version text, so the sensor of seed
    // 2 reports "LINE SENSOR 2".
    sim::Simulator &add(quint32 seed)
    {
        sensors.push_back(std::make_unique<sim::Simulator>(seed));
        sensors.back()->setVersionText("LINE SENSOR " + QByteArray::number(seed));
        return *sensors.back();
    }
    // Listening starts at the first call and later calls give the same port. One simulator can
    // thus be named twice on a command line, under two names but at one address.
    QStringList tcp(sim::Simulator &s, const QString &name)
    {
        if (s.tcpPort() == 0) {
            EXPECT_TRUE(s.listenTcp());
        }
        return {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1=%2").arg(s.tcpPort()).arg(name)};
    }
    // Like tcp(), this opens the terminal once and gives the same path afterwards, so arguments
    // built earlier in a test stay good.
    QStringList pty(sim::Simulator &s, const QString &name)
    {
        const QString path = s.ptyPath().isEmpty() ? s.openPty() : s.ptyPath();
        EXPECT_FALSE(path.isEmpty());
        return {QStringLiteral("--serial"), path + QLatin1Char('=') + name};
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    // The log is read through the program's own log command, which takes no sensor and so adds no
    // frames to what the simulators heard. It prints one JSON object per line. The empty piece
    // after the last newline is skipped, but a line that is not JSON still adds an empty object,
    // so it counts in the size a test checks.
    QList<QJsonObject> records()
    {
        const Result r = runCli({QStringLiteral("log"), QStringLiteral("--json")});
        EXPECT_EQ(r.status, 0) << r.err.constData();
        QList<QJsonObject> out;
        for (const QByteArray &l : r.out.split('\n'))
            if (!l.isEmpty())
                out << QJsonDocument::fromJson(l).object();
        return out;
    }

    // Declared before the sensors and therefore destroyed after them; the directory and all the
    // program wrote into it go away with the test.
    QTemporaryDir dir;
    std::vector<std::unique_ptr<sim::Simulator>> sensors;
};

// Four sensors: two that take the file, one whose echo goes wrong at row
// 12, one that is not there. Each gets its line, in the order given; the
// failing one says what its RAM holds; the others are written all the same.
TEST_F(Line, RestoreToSeveralSensorsEachSaysItsOutcome)
{
    const backup::Backup b = distinctBackup();
    const QString path = file(QStringLiteral("line.backup"), backup::write(b));
    sim::Simulator &inlet = add(1), &middle = add(2), &outlet = add(3);
    // A copy, not a reference: the rows that the outlet never got are compared with it after the
    // run.
    const sim::Image outletBefore = outlet.ram();
    // The order matters twice: the output is expected in it, and the dead sensor's address is
    // picked out of the list by position below. Each sensor takes two elements, so the fourth
    // address is args[7].
    QStringList args = tcp(inlet, QStringLiteral("inlet")) + pty(middle, QStringLiteral("middle")) +
                       pty(outlet, QStringLiteral("outlet")) +
                       QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1=gone").arg(deadPort())};
    // The outlet's echo goes wrong from row 12 on: the fault is set as the
    // request comes, before it is answered.
    QObject::connect(&outlet, &sim::Simulator::frameReceived, [&](const frame::Words &w) {
        if (w[1] == frame::kWriteRow && w[2] == 12) {
            sim::Faults f;
            f.corruptWord = 3;
            f.corruptCommand = frame::kWriteRow;
            outlet.setFaults(f);
        }
    });
    const Result r = runCli(args << QStringLiteral("restore") << path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.out),
              (QByteArrayList{"inlet: restored, read back equal", "middle: restored, read back equal",
                              "outlet: stopped at row 12: echo differs; the sensor's RAM holds rows 0-11 of the file",
                              "gone: cannot connect to 127.0.0.1:" +
                                  args[7].section(':', 1, 1).section('=', 0, 0).toUtf8() + ": connection refused"}))
        << r.out.constData();
    EXPECT_TRUE(r.err.contains("vantor-cli: 2 of 4 sensors failed: outlet, gone")) << r.err.constData();
    // What happened to each sensor belongs on standard output; standard error holds the one
    // summary line and nothing more.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    EXPECT_EQ(inlet.ram(), b.ram);
    EXPECT_EQ(middle.ram(), b.ram);
    // The general words come first in the image, so all below row 12 covers the general frame and
    // rows 0 to 11, which must hold the file's values. From row 13 on the old values must stand.
    // Row 12 is compared with neither, as the program cannot vouch for it once the echo is wrong.
    for (int i = 0; i < frame::kParaWords; ++i) {
        const bool written = i < frame::rowWordIndex(12, 0);
        const bool echoed = i < frame::rowWordIndex(13, 0); // the sensor took row 12, its echo went wrong
        if (written) {
            EXPECT_EQ(outlet.ram()[static_cast<size_t>(i)], b.ram[static_cast<size_t>(i)]) << i;
        } else if (!echoed) {
            EXPECT_EQ(outlet.ram()[static_cast<size_t>(i)], outletBefore[static_cast<size_t>(i)]) << i;
        }
    }

    // A record per sensor that was written, by its name and place, with
    // its version and its own outcome.
    const QList<QJsonObject> recs = records();
    // Three records for four sensors: the one that could not be reached was never written, while
    // the one that stopped half-way was and has its record.
    ASSERT_EQ(recs.size(), 3);
    // Keyed by sensor name, so that the checks do not depend on the order in which the records
    // were logged.
    QMap<QString, QJsonObject> byName;
    for (const QJsonObject &o : recs)
        byName.insert(o.value(QLatin1String("sensor")).toString(), o);
    EXPECT_EQ(byName.value(QStringLiteral("inlet")).value(QLatin1String("outcome")).toString(),
              QLatin1String("read back equal"));
    EXPECT_EQ(byName.value(QStringLiteral("inlet")).value(QLatin1String("place")).toString(),
              QStringLiteral("tcp:127.0.0.1:%1").arg(inlet.tcpPort()));
    EXPECT_EQ(byName.value(QStringLiteral("middle")).value(QLatin1String("place")).toString(), middle.ptyPath());
    EXPECT_EQ(byName.value(QStringLiteral("middle")).value(QLatin1String("version")).toString(),
              QLatin1String("LINE SENSOR 2"));
    EXPECT_EQ(byName.value(QStringLiteral("outlet")).value(QLatin1String("outcome")).toString(),
              QLatin1String("stopped at row 12: echo differs"));
    // The old values are what the sensor held.
    const QJsonArray changes = byName.value(QStringLiteral("inlet")).value(QLatin1String("changes")).toArray();
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.first().toObject().value(QLatin1String("name")).toString(), QLatin1String("power"));
    EXPECT_EQ(changes.first().toObject().value(QLatin1String("new")).toString(), QLatin1String("777"));
}

// Over TCP the sensor that fails mid-way drops its connection.
TEST_F(Line, ASensorThatGoesAwayMidWayIsNamedAndTheOthersAreWritten)
{
    const backup::Backup b = distinctBackup();
    // A parameter file in its plain form: every word of the image as a decimal number on a line of
    // its own, in image order.
    const QString path = file(QStringLiteral("p.txt"), [&] {
        QByteArray out;
        for (uint16_t v : b.ram)
            out += QByteArray::number(v) + "\n";
        return out;
    }());
    sim::Simulator &a = add(1), &c = add(2);
    sim::Faults f;
    f.disconnectAfter = 20; // the version, the general frame and 18 rows read
    c.setFaults(f);
    const Result r =
        runCli(tcp(a, QStringLiteral("a")) + tcp(c, QStringLiteral("c")) << QStringLiteral("send") << path);
    EXPECT_EQ(r.status, 1);
    const QByteArrayList got = lines(r.out);
    // The row is left open in the check on c. What counts is that the connection went while the
    // old values were still being read: 1 + 1 + 18 = 20 frames, none of them a write, which is why
    // the line may say that the sensor was not changed.
    ASSERT_EQ(got.size(), 2) << r.out.constData();
    // A send of the whole file claims only the echo check. It is send with --only that reads back,
    // and its line says so.
    EXPECT_EQ(got[0], "a: sent, every frame echo-checked");
    EXPECT_TRUE(got[1].startsWith("c: stopped at row ")) << got[1].constData();
    EXPECT_TRUE(got[1].endsWith("; the sensor was not changed")) << got[1].constData();
    EXPECT_EQ(a.ram(), b.ram);
    EXPECT_EQ(writesHeard(c), 0);
}

// --only reads the frames that carry the items, writes them with the
// items put in, reads them back; nothing else goes over the line.
TEST_F(Line, OnlyTheChosenItemsAreWrittenInTheFramesThatCarryThem)
{
    const backup::Backup b = distinctBackup();
    const QString path = file(QStringLiteral("b.backup"), backup::write(b));
    sim::Simulator &s = add(1), &t = add(2);
    const sim::Image before = s.ram();

    Result r = runCli(tcp(s, QStringLiteral("s")) + pty(t, QStringLiteral("t"))
                      << QStringLiteral("restore") << QStringLiteral("--dry-run") << QStringLiteral("--only")
                      << QStringLiteral("power,row 5 group") << path);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    // Each sensor gives a line with the count and then one line per value, from what it holds now
    // to what the file holds. The old values come from each sensor's own RAM, so they are looked
    // up per sensor, while the new ones are the same for both.
    EXPECT_EQ(
        lines(r.out),
        (QByteArrayList{"s: a restore would change 2 values", "s: power: " + QByteArray::number(before[0]) + " -> 777",
                        "s: row 5 group: " + QByteArray::number(before[frame::groupWordIndex(5)]) + " -> " +
                            QByteArray::number(b.ram[frame::groupWordIndex(5)]),
                        "t: a restore would change 2 values", "t: power: " + QByteArray::number(t.ram()[0]) + " -> 777",
                        "t: row 5 group: " + QByteArray::number(t.ram()[frame::groupWordIndex(5)]) + " -> " +
                            QByteArray::number(b.ram[frame::groupWordIndex(5)])}))
        << r.out.constData();
    EXPECT_EQ(writesHeard(s) + writesHeard(t), 0);
    // A dry run writes nothing and so must leave no record in the change log either.
    EXPECT_TRUE(records().isEmpty());

    // The dry run above has read from s. Without this its reads would be added to the counts
    // below, which expect exactly two of each kind.
    s.clearReceived();
    r = runCli(tcp(s, QStringLiteral("s"))
               << QStringLiteral("restore") << QStringLiteral("--only") << QStringLiteral("power,row 5 group") << path);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(r.out, "s: restored, read back equal\n");
    // The expected image is the old one with two words replaced. Comparing all of it shows that
    // the other words travelling in the same two frames went back with the values the sensor had,
    // not those of the file.
    sim::Image want = before;
    want[0] = b.ram[0];
    want[frame::groupWordIndex(5)] = b.ram[frame::groupWordIndex(5)];
    EXPECT_EQ(s.ram(), want);
    EXPECT_EQ(heard(s, frame::kWriteGeneral), 1);
    EXPECT_EQ(heard(s, frame::kWriteRow), 1);
    EXPECT_EQ(heard(s, frame::kReadGeneral), 2); // before and after
    EXPECT_EQ(heard(s, frame::kReadRow), 2);
    const QList<QJsonObject> recs = records();
    ASSERT_EQ(recs.size(), 1);
    // Two changes for two frames written: the record lists the items that were chosen, not every
    // word the frames carried.
    EXPECT_EQ(recs[0].value(QLatin1String("changes")).toArray().size(), 2);

    // send --only the same way, here whole rows, into a sensor that runs
    // in the file's calculation mode.
    s.ram()[frame::GeneralWord::Calcmode] = b.ram[frame::GeneralWord::Calcmode];
    s.clearReceived();
    r = runCli(tcp(s, QStringLiteral("s"))
               << QStringLiteral("send") << QStringLiteral("--only") << QStringLiteral("rows 7-8") << path);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(r.out, "s: sent, read back equal\n");
    // Rows alone need no general frame, and "rows 7-8" includes both ends, hence two row writes.
    // Row 8 is checked as the last one chosen and row 9 as the first that must be left as it was.
    EXPECT_EQ(heard(s, frame::kWriteGeneral), 0);
    EXPECT_EQ(heard(s, frame::kWriteRow), 2);
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(s.ram()[frame::rowWordIndex(8, j)], b.ram[frame::rowWordIndex(8, j)]);
    EXPECT_EQ(s.ram()[frame::rowWordIndex(9, 0)], before[frame::rowWordIndex(9, 0)]);
}

// What cannot be written as asked is refused before any frame is written:
// an item that names nothing (before the sensor is even opened), a damaged
// file, rows of another calculation mode.
TEST_F(Line, BadItemsAndFilesAreRefusedBeforeAnythingIsWritten)
{
    backup::Backup b = distinctBackup();
    const QString good = file(QStringLiteral("b.backup"), backup::write(b));
    const QString damaged = file(QStringLiteral("bad.backup"), backup::write(b).replace("frei16", "frei17"));
    sim::Simulator &s = add(1), &t = add(2);
    // Kept const and copied for each run, since << appends to the list it is given and would
    // otherwise carry one run's arguments into the next.
    const QStringList two = tcp(s, QStringLiteral("s")) + tcp(t, QStringLiteral("t"));

    Result r = runCli(QStringList(two) << QStringLiteral("restore") << QStringLiteral("--only")
                                       << QStringLiteral("power,row 31") << good);
    // Status 2 stands for a command line that cannot be carried out as given, status 1 for a file
    // or a sensor that failed. The item that does not exist is the former, the damaged file below
    // the latter.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("--only: there is no \"row 31\"")) << r.err.constData();
    r = runCli(QStringList(two) << QStringLiteral("restore") << damaged);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("bad.backup:")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("unknown name \"frei17\" in [ram]")) << r.err.constData();
    EXPECT_TRUE(r.err.endsWith("; nothing was sent\n")) << r.err.constData();
    // Not even a read may have gone out so far: both refusals come before any frame is sent to
    // either sensor.
    EXPECT_TRUE(s.received().isEmpty());
    EXPECT_TRUE(t.received().isEmpty());
    r = runCli(QStringList(two) << QStringLiteral("restore") << QStringLiteral("--only") << QStringLiteral("power")
                                << QStringLiteral("--eeprom") << good);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(s.received().isEmpty());
    r = runCli(QStringList(two) << QStringLiteral("restore") << QStringLiteral("--dry-run")
                                << QStringLiteral("--eeprom") << good);
    EXPECT_EQ(r.status, 2);
    // tcp() gives the port s already listens on, so this is one address under the two names "s"
    // and "again". It is refused even though the names differ.
    r = runCli(QStringList(two) + tcp(s, QStringLiteral("again")) << QStringLiteral("restore") << good);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("is given twice")) << r.err.constData();
    EXPECT_TRUE(s.received().isEmpty());

    // The file's rows are in calculation mode 3, s runs in it, t in mode 2.
    s.ram()[frame::GeneralWord::Calcmode] = 3;
    t.ram()[frame::GeneralWord::Calcmode] = 2;
    r = runCli(QStringList(two) << QStringLiteral("restore") << QStringLiteral("--only") << QStringLiteral("row 4")
                                << good);
    EXPECT_EQ(r.status, 1);
    const QByteArrayList got = lines(r.out);
    ASSERT_EQ(got.size(), 2) << r.out.constData();
    EXPECT_EQ(got[0], "s: restored, read back equal");
    const int line = static_cast<int>(backup::write(b).left(backup::write(b).indexOf("\ncalcmode")).count('\n')) + 2;
    EXPECT_TRUE(got[1].startsWith("t: refused: " + good.toUtf8() + ':' + QByteArray::number(line) +
                                  ": the rows chosen are taught in calculation mode 3 and the sensor runs in mode 2"))
        << got[1].constData();
    // The refusal of t does not hold up s, which was written in the same run; t itself has not had
    // a single write in this test up to here.
    EXPECT_EQ(writesHeard(t), 0);
    // With the mode chosen too the rows mean what they meant.
    r = runCli(QStringList(two) << QStringLiteral("restore") << QStringLiteral("--only")
                                << QStringLiteral("row 4,calcmode") << good);
    EXPECT_EQ(r.status, 0) << r.out.constData();
    EXPECT_EQ(t.ram()[frame::rowWordIndex(4, 0)], b.ram[frame::rowWordIndex(4, 0)]);
}

// backup -o DIR: a file per sensor, named after it, that diffs clean with
// its sensor; diff names the sensor that differs.
TEST_F(Line, BackupWritesAFilePerSensorAndDiffComparesEach)
{
    sim::Simulator &a = add(1), &c = add(2);
    c.ram() = distinctiveImage();
    const QStringList two = tcp(a, QStringLiteral("a")) + pty(c, QStringLiteral("c"));
    // The directory does not exist yet; the program has to create it.
    const QString out = dir.filePath(QStringLiteral("backups"));
    Result r = runCli(QStringList(two) << QStringLiteral("backup") << QStringLiteral("-o") << out);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(lines(r.out), (QByteArrayList{"a: backed up to " + QDir(out).filePath("a.backup").toUtf8(),
                                            "c: backed up to " + QDir(out).filePath("c.backup").toUtf8()}));
    // The file is read back with the parser the program's own code uses and compared with the
    // simulator's memory, so the test does not depend on how the text is laid out.
    QFile f(QDir(out).filePath(QStringLiteral("c.backup")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    LineFault fault;
    const auto back = backup::parse(f.readAll(), &fault);
    ASSERT_TRUE(back) << qPrintable(fault.reason);
    EXPECT_EQ(back->ram, c.ram());
    EXPECT_EQ(back->version, QLatin1String("LINE SENSOR 2"));
    EXPECT_EQ(c.ram(), distinctiveImage()); // the RAM is as it was after the EEPROM read

    const QString cFile = QDir(out).filePath(QStringLiteral("c.backup"));
    r = runCli(QStringList(two) << QStringLiteral("diff") << QStringLiteral("ram") << cFile);
    // For diff, status 1 means that something differs, and one sensor is enough for it, although c
    // is equal to its own backup.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.startsWith("a: differs in ")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("\na: power: ")) << r.out.constData();
    EXPECT_TRUE(r.out.endsWith("c: equal\n")) << r.out.constData();
    // A sensor that cannot be reached is trouble.
    r = runCli(QStringList(two) << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:%1").arg(deadPort())
                                << QStringLiteral("diff") << cFile << QStringLiteral("ram"));
    // Trouble outranks a difference: a still differs from the file here, which alone would give 1,
    // but the sensor that cannot be reached makes it 2.
    EXPECT_EQ(r.status, 2);
    r = runCli(QStringList(two) << QStringLiteral("backup"));
    // Several sensors cannot share one output, so without a directory to put the files in the
    // command is refused.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("-o DIR")) << r.err.constData();
}

// restore --eeprom on several: the EEPROM section stored, the RAM section
// written, both read back; get -o DIR then reads each EEPROM into its file,
// and each RAM is put back as it ran.
TEST_F(Line, EepromRestoreAndGetOfSeveral)
{
    const backup::Backup b = distinctBackup();
    const QString path = file(QStringLiteral("b.backup"), backup::write(b));
    sim::Simulator &a = add(1), &c = add(2);
    const QStringList two = tcp(a, QStringLiteral("a")) + pty(c, QStringLiteral("c"));
    Result r = runCli(QStringList(two) << QStringLiteral("restore") << QStringLiteral("--eeprom") << path);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(r.out, "a: restored, read back equal\nc: restored, read back equal\n");
    for (sim::Simulator *s : {&a, &c}) {
        // With power at 777 in one section and 100 in the other, these two checks fail if the
        // sections are swapped or one is written to both memories.
        EXPECT_EQ(s->ram(), b.ram);
        EXPECT_EQ(s->eeprom(), b.eeprom);
    }
    // Only records about the EEPROM are counted, one per sensor, as the same restore writes the
    // RAM too.
    int eepromRecords = 0;
    for (const QJsonObject &o : records())
        eepromRecords += o.value(QLatin1String("memory")).toString() == QLatin1String("EEPROM");
    EXPECT_EQ(eepromRecords, 2);

    const QString out = dir.filePath(QStringLiteral("got"));
    r = runCli(QStringList(two) << QStringLiteral("get") << QStringLiteral("--eeprom") << QStringLiteral("-o") << out);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(lines(r.out), (QByteArrayList{"a: read into " + QDir(out).filePath("a.txt").toUtf8(),
                                            "c: read into " + QDir(out).filePath("c.txt").toUtf8()}));
    QFile f(QDir(out).filePath(QStringLiteral("c.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    LineFault fault;
    const auto image = backup::parseParameterFile(f.readAll(), &fault);
    ASSERT_TRUE(image) << qPrintable(fault.reason);
    EXPECT_EQ(*image, b.eeprom);
    EXPECT_EQ(c.ram(), b.ram);
}

// Ctrl-C in the middle of a write ends each sensor's write between two
// frames, and each line says what that sensor now holds.
TEST_F(Line, ASignalStopsEverySensorBetweenTwoFrames)
{
    const backup::Backup b = distinctBackup();
    const QString path = file(QStringLiteral("b.backup"), backup::write(b));
    sim::Simulator &a = add(1), &c = add(2);
    // Answers at the pace of a real line make the restore last long enough for the signal to
    // arrive while rows are still being written.
    a.setPaceAtBaud(true);
    c.setPaceAtBaud(true);
    // runCli() gives the process out only when it has ended. The signal needs its process id while
    // it runs, so the process is driven from here.
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    // The signal goes out as a receives row 8. How far c has come by then is not fixed, so the
    // lines are checked for their wording and not for a row number.
    QObject::connect(&a, &sim::Simulator::frameReceived, [&](const frame::Words &w) {
        if (w[1] == frame::kWriteRow && w[2] == 8)
            ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli"),
            pty(a, QStringLiteral("a")) + pty(c, QStringLiteral("c")) << QStringLiteral("restore") << path);
    loop.exec();
    ASSERT_EQ(p.state(), QProcess::NotRunning);
    // 128 + 2 = 130, the status a shell reports for a program ended by SIGINT.
    EXPECT_EQ(p.exitCode(), 128 + SIGINT);
    const QByteArrayList got = lines(p.readAllStandardOutput());
    ASSERT_EQ(got.size(), 2);
    for (const QByteArray &l : got) {
        EXPECT_TRUE(l.contains(": stopped by SIGINT; the sensor's RAM holds rows 0-")) << l.constData();
        EXPECT_TRUE(l.endsWith(" of the file")) << l.constData();
    }
    EXPECT_TRUE(p.readAllStandardError().contains("stopped by SIGINT"));
    for (const QJsonObject &o : records())
        EXPECT_TRUE(o.value(QLatin1String("outcome")).toString().endsWith(QLatin1String(": stopped by SIGINT")))
            << qPrintable(o.value(QLatin1String("outcome")).toString());
}

// A recipe is saved from one sensor, listed, applied to every sensor given
// (each recorded as coming from the recipe) and compared with each.
TEST_F(Line, RecipesAreSavedAppliedAndCompared)
{
    sim::Simulator &master = add(1), &a = add(2), &c = add(3);
    master.ram() = distinctiveImage(654);
    // The spaces in the folder and in the recipe's name are deliberate input: both reach the
    // program as single arguments, with no shell to split them, and must come out whole in the
    // file name and in the list.
    const QString folder = dir.filePath(QStringLiteral("plant recipes"));
    const QStringList in = {QStringLiteral("--recipes"), folder};
    Result r = runCli(tcp(master, QStringLiteral("master"))
                      << QStringLiteral("recipe") << QStringLiteral("save") << QStringLiteral("red cap") << in);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("red cap.backup"))));
    // Listing looks only at the folder, so no sensor is given.
    r = runCli(QStringList{QStringLiteral("recipe"), QStringLiteral("list")} << in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "red cap\n");

    const QStringList two = tcp(a, QStringLiteral("a")) + pty(c, QStringLiteral("c"));
    r = runCli(QStringList(two) << QStringLiteral("recipe") << QStringLiteral("diff") << QStringLiteral("red cap")
                                << in);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.contains("a: power: " + QByteArray::number(a.ram()[0]) + " -> 654\n")) << r.out.constData();
    r = runCli(QStringList(two) << QStringLiteral("recipe") << QStringLiteral("apply") << QStringLiteral("red cap")
                                << in);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(r.out, "a: restored, read back equal\nc: restored, read back equal\n");
    EXPECT_EQ(a.ram(), master.ram());
    EXPECT_EQ(c.ram(), master.ram());
    const QList<QJsonObject> recs = records();
    // One record for each sensor written by apply. Saving the recipe and comparing with it change
    // no sensor and leave none.
    ASSERT_EQ(recs.size(), 2);
    for (const QJsonObject &o : recs) {
        EXPECT_EQ(o.value(QLatin1String("source")).toString(), QLatin1String("recipe red cap"));
        EXPECT_EQ(o.value(QLatin1String("command")).toString(), QLatin1String("recipe apply"));
    }
    r = runCli(QStringList(two) << QStringLiteral("recipe") << QStringLiteral("diff") << QStringLiteral("red cap")
                                << in);
    EXPECT_EQ(r.status, 0);

    // Names that are no recipe's, and a recipe that is not there.
    r = runCli(QStringList(two) << QStringLiteral("recipe") << QStringLiteral("apply") << QStringLiteral("../x") << in);
    // A name with a path in it would lead out of the recipes folder, so it is refused as a bad
    // command line, with 2. A proper name that has no file gives 1 below.
    EXPECT_EQ(r.status, 2);
    // a has heard many frames by now; cleared, its record shows that the run with the recipe that
    // is not there sent it nothing.
    a.clearReceived();
    r = runCli(QStringList(two) << QStringLiteral("recipe") << QStringLiteral("apply") << QStringLiteral("blue") << in);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("nothing was sent")) << r.err.constData();
    EXPECT_TRUE(a.received().isEmpty());
    // A recipe holds the values of one sensor, so saving from two at once is refused.
    r = runCli(QStringList(two) << QStringLiteral("recipe") << QStringLiteral("save") << QStringLiteral("two") << in);
    EXPECT_EQ(r.status, 2);
}

} // namespace
