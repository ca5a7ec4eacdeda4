// vantor-cli as a script runs it: the built program as a child process, its
// exit status, standard output and standard error, against a simulated
// sensor in this process that records every frame it heard.
#include "colour_model.h"
#include "core/backupfile.h"
#include "core/connfiles.h"
#include "core/recordfile.h"
#include "core/recordreader.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <functional>
#include <ostream>

namespace
{

// Resolved from the directory of the test binary, not the working directory, so the tests can be
// started from anywhere. It relies on the build tree holding src beside the directory of this
// binary. applicationDirPath() needs a QCoreApplication to exist by the time of the call.
QString cliPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli");
}
QString simPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/vantor-sim");
}

// The outcome of one child process. A program that catches a signal and leaves with 128 + its
// number has an ordinary exit code here, while one killed outright keeps the -1, so tests can tell
// the two apart.
struct Result {
    int status = -1; // exit code; -1 when the program crashed, hung or did not start
    // Collected once the child is over. Output that a `started` callback has already read from the
    // process is not repeated here, so such a test has to join the two parts itself.
    QByteArray out, err;
};

// Runs the program to its end while this thread's event loop keeps the
// simulator answering. `started` may act on the running child.
Result runProgram(const QString &program, const QStringList &args, const std::function<void(QProcess &)> &started = {},
                  int timeoutMs = 30000)
{
    // Local, so the child and the connections that use p as their context end with this call.
    // Callbacks that tests hang on p therefore cannot fire after runProgram returns.
    QProcess p;
    // The simulator lives in this very thread. A blocking waitForFinished() would stop it from
    // answering and the child would wait for replies that cannot come, so a nested event loop does
    // the waiting.
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that cannot be started emits no finished(), only errorOccurred(). Without this
    // connection such a run would sit out the whole timeout.
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The time counts from before the start and includes whatever `started` spends. The loop is
    // the timer's context, so a timer that is still pending when the loop is destroyed does
    // nothing.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    p.start(program, args);
    // waitForStarted() blocks without running the event loop, so the simulator handles no frame
    // before the callback is in place. A callback that connects to the simulator's signals thus
    // misses nothing the child sends.
    if (started && p.waitForStarted())
        started(p);
    // The child may already be over, for instance when `started` ran an event loop of its own. Its
    // finished() would then have come before exec(), where quit() has no effect, and the loop
    // would run on until the timeout.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    Result r;
    // The loop ended but the child did not, which is how the timeout shows. The failure is added
    // here, with the arguments, so a hung command is reported even if the calling test only looks
    // at the output.
    if (p.state() != QProcess::NotRunning) {
        ADD_FAILURE() << "still running after " << timeoutMs << " ms: " << qPrintable(args.join(' '));
        // Killing alone is not enough: the wait lets the process be reaped before its output is
        // read. The status stays -1.
        p.kill();
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit && p.error() != QProcess::FailedToStart) {
        // The exit code has a meaning only after a normal exit. A child ended by SIGKILL, as in
        // KilledRestoreIsNamedByTheNextWrite, counts as crashed and skips this line.
        r.status = p.exitCode();
    }
    // QProcess keeps what it has buffered after the process ends, so reading both channels this
    // late loses nothing.
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

Result runCli(const QStringList &args, const std::function<void(QProcess &)> &started = {})
{
    return runProgram(cliPath(), args, started);
}

// Lets the event loop run until cond() holds, checking whenever `p` has
// output; false after timeoutMs.
bool waitForOutput(QProcess &p, const std::function<bool()> &cond, int timeoutMs)
{
    // A second event loop, nested inside the `started` callback of runProgram. The simulator goes
    // on answering while the test waits for output, which is what makes the child produce any.
    QEventLoop loop;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &loop, [&] {
        if (cond())
            loop.quit();
    });
    // A child that ends early ends the wait as well, instead of using up the timeout. The result
    // then depends on what cond() says about the output so far.
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // Output that arrived before the connection was made raises no new signal, so the condition is
    // checked once before waiting.
    if (!cond())
        loop.exec();
    // Evaluated afresh, since the loop may have ended through the timer or the end of the child.
    // cond() is thus called several times and has to stand that. The one in CliInterrupt appends
    // only newly read bytes, so calling it again does not count a line twice.
    return cond();
}

// One line of text that names the program: what a script's log shows.
void expectOneLineReason(const Result &r, const char *phrase)
{
    EXPECT_TRUE(r.err.startsWith("vantor-cli: ")) << r.err.constData();
    // Exactly one line end, so neither a second message nor an unfinished line passes. Commands
    // that print a warning before the reason, such as a failing backup, have to be checked in
    // another way.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    EXPECT_TRUE(r.err.contains(phrase)) << "want \"" << phrase << "\" in: " << r.err.constData();
}

// Writes an image in the parameter file form the tests expect byte for byte: one decimal number
// per line, right-justified to 10 characters and ended by CR LF. 777 becomes seven blanks, "777"
// and the line end. Each line is therefore 12 bytes long, which kBadFiles uses to cut files at
// line boundaries.
QByteArray parameterFile(const sim::Image &image)
{
    QByteArray out;
    for (uint16_t v : image)
        out += QByteArray::number(v).rightJustified(10, ' ') + "\r\n";
    return out;
}

// Replaces any earlier content, which UsesTheProgramsConnectionSettings needs when it writes the
// same settings file case after case. The file is closed on return, so a child started next sees
// all of it. A failed ASSERT leaves only this function and marks the test failed; the caller goes
// on.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives an empty array, so a comparison with the expected content
// fails instead of needing a check of its own.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A configuration that the power-on state does not hold anywhere: every
// row and group different, the spare words at their extremes.
sim::Image distinctiveImage()
{
    sim::Image im{};
    const uint16_t general[frame::kGeneralWords] = {777, 1, 16, 2, 65535, 4095, 31,   2,
                                                    5,   3, 3,  1, 4095,  1,    4711, 65535};
    std::copy(std::begin(general), std::end(general), im.begin());
    // Gives each row word its own value, so a swapped row or column shows in a comparison. The
    // first is 1000 + 37 * 16 = 1592, the last but one 1000 + 37 * 200 = 8400; the last is then
    // set to the extreme.
    for (int i = frame::kGeneralWords; i < frame::kParaWords; ++i)
        im[static_cast<size_t>(i)] = static_cast<uint16_t>(1000 + 37 * i);
    im[frame::kParaWords - 1] = 65535; // the group of the last row
    return im;
}

// The link a parameterised test uses: a TCP connection to the simulator, or a pseudo-terminal that
// stands for a serial port.
enum class Via { Tcp, Pty };

void PrintTo(Via via, std::ostream *os)
{
    *os << (via == Via::Tcp ? "Tcp" : "Pty");
}

class Cli : public ::testing::Test
{
  protected:
    // The change log of every command goes to this test's directory, not
    // the user's.
    Cli() { qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path())); }

    // Gives the command-line options for a link and opens the simulator's end on first use. Later
    // calls return the same port or path, so a test may call it before each command, and both
    // links may be open together. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    QStringList link(Via via)
    {
        // Port 0 means not yet listening. The port is read back from the simulator instead of
        // being fixed here, so test runs side by side need not agree on a number.
        if (via == Via::Tcp) {
            if (sensor.tcpPort() == 0) {
                EXPECT_TRUE(sensor.listenTcp());
            }
            return {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sensor.tcpPort())};
        }
        const QString path = sensor.ptyPath().isEmpty() ? sensor.openPty() : sensor.ptyPath();
        EXPECT_FALSE(path.isEmpty());
        return {QStringLiteral("--serial"), path};
    }
    QStringList tcp() { return link(Via::Tcp); }

    // Word 1 of a frame is its command. The count covers what the simulator has recorded since it
    // was made or since the last clearReceived(), so a test with several commands sees their sum.
    int heard(uint16_t command) const
    {
        return static_cast<int>(std::count_if(sensor.received().begin(), sensor.received().end(),
                                              [&](const frame::Words &w) { return w[1] == command; }));
    }

    sim::Simulator sensor{3};
    // Holds the files of one test and, through XDG_DATA_HOME, the default change log of the
    // commands it runs. Members are constructed before the body of Cli(), so the path exists when
    // it goes into the environment, which the child processes inherit.
    QTemporaryDir dir;
};

// ---------------------------------------------------------------- version

class CliOnBothLinks : public Cli, public ::testing::WithParamInterface<Via>
{
};

TEST_P(CliOnBothLinks, VersionPrintsTheSensorsText)
{
    sensor.setVersionText("TEST SENSOR 1.23");
    const Result r = runCli(link(GetParam()) << QStringLiteral("version"));
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(r.out, "TEST SENSOR 1.23\n"); // the blanks the reply is padded with are not the text
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    // One request for one command: a program that asked twice and printed the second answer would
    // fail here.
    EXPECT_EQ(heard(frame::kVersion), 1);
}

// ---------------------------------------------------------------- get and send

struct RoundTrip {
    Via via;
    // Selects the memory for both commands of the round: --eeprom is passed to get and to send,
    // and the expected number of stores follows from it.
    bool eeprom;
};

void PrintTo(const RoundTrip &c, std::ostream *os)
{
    *os << (c.via == Via::Tcp ? "Tcp" : "Pty") << (c.eeprom ? " EEPROM" : " RAM");
}

class CliRoundTrip : public Cli, public ::testing::WithParamInterface<RoundTrip>
{
};

// The file of a get, sent into a sensor that holds something else and read
// back, gives the same bytes, and the sensor then holds the configuration
// in the memory asked for.
TEST_P(CliRoundTrip, GetSendGetGivesTheSameFile)
{
    const auto [via, eeprom] = GetParam();
    const sim::Image wanted = distinctiveImage();
    (eeprom ? sensor.eeprom() : sensor.ram()) = wanted;
    QStringList eepromOpt;
    if (eeprom)
        eepromOpt << QStringLiteral("--eeprom");
    const QString file = dir.filePath(QStringLiteral("Parameter.ini"));

    // With -o the file is the only product, which is why standard output has to be empty below.
    // The get at the end of the test leaves -o out and compares standard output with this file.
    const Result got = runCli(link(via) << QStringLiteral("get") << eepromOpt << QStringLiteral("-o") << file);
    ASSERT_EQ(got.status, 0) << got.err.constData();
    EXPECT_TRUE(got.out.isEmpty());
    const QByteArray first = readFile(file);
    EXPECT_EQ(first, parameterFile(wanted));

    // Both memories are overwritten with a value the file does not hold throughout, so a send that
    // wrote nothing, or only one of the two, cannot pass.
    sensor.ram().fill(1);
    sensor.eeprom().fill(1);
    sensor.clearReceived();
    const Result sent = runCli(link(via) << QStringLiteral("send") << eepromOpt << file);
    ASSERT_EQ(sent.status, 0) << sent.err.constData();
    // Checked for --eeprom too: the file gets into the EEPROM by way of the RAM, so the RAM holds
    // it in both cases.
    EXPECT_EQ(sensor.ram(), wanted);
    if (eeprom) {
        EXPECT_EQ(sensor.eeprom(), wanted);
    }
    // Each of the 31 rows is written once, and a store is sent only when it was asked for. A
    // needless store would go unnoticed if only the memories were compared.
    EXPECT_EQ(heard(frame::kWriteRow), frame::kRows);
    EXPECT_EQ(heard(frame::kStoreEeprom), eeprom ? 1 : 0);

    const Result again = runCli(link(via) << QStringLiteral("get") << eepromOpt);
    ASSERT_EQ(again.status, 0) << again.err.constData();
    EXPECT_EQ(again.out, first); // standard output carries the file's very bytes
}

INSTANTIATE_TEST_SUITE_P(Links, CliRoundTrip,
                         ::testing::Values(RoundTrip{Via::Tcp, false}, RoundTrip{Via::Pty, false},
                                           RoundTrip{Via::Tcp, true}, RoundTrip{Via::Pty, true}),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the text of PrintTo, with its blank ("Tcp EEPROM"),
                             // cannot serve. The name here is "TcpEeprom".
                             return std::string(info.param.via == Via::Tcp ? "Tcp" : "Pty") +
                                    (info.param.eeprom ? "Eeprom" : "Ram");
                         });

// get --eeprom reads the EEPROM as backup does: it says so first, and the
// sensor's RAM holds what it ran with afterwards, not the EEPROM's.
TEST_F(Cli, GetEepromPutsTheRamBack)
{
    const sim::Image running = distinctiveImage();
    // The two memories differ in one general word and one row word. That is enough to tell in the
    // file, and in the RAM afterwards, which of them was read.
    sim::Image stored = running;
    stored[frame::GeneralWord::Power] = 100;
    // XOR with a value other than zero changes the word whatever it held, so the difference does
    // not depend on the numbers in distinctiveImage().
    stored[static_cast<size_t>(frame::rowWordIndex(2, 0))] ^= 7;
    sensor.ram() = running;
    sensor.eeprom() = stored;
    const QString file = dir.filePath(QStringLiteral("eeprom.ini"));
    const Result r =
        runCli(tcp() << QStringLiteral("get") << QStringLiteral("--eeprom") << QStringLiteral("-o") << file);
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(readFile(file), parameterFile(stored));
    EXPECT_EQ(sensor.ram(), running);
    EXPECT_EQ(sensor.eeprom(), stored);
    EXPECT_TRUE(r.err.contains("warning: reading the EEPROM loads it into the sensor's RAM")) << r.err.constData();
    // The EEPROM is read by a single load into the RAM. The RAM comes back by ordinary writes, so
    // a store command must not appear: it would overwrite the EEPROM that was to be read.
    EXPECT_EQ(heard(frame::kLoadEeprom), 1);
    EXPECT_EQ(heard(frame::kStoreEeprom), 0);
}

TEST_F(Cli, SendReadsStandardInput)
{
    const sim::Image wanted = distinctiveImage();
    const Result r = runCli(tcp() << QStringLiteral("send") << QStringLiteral("-"), [&](QProcess &child) {
        child.write(parameterFile(wanted));
        // Closing the channel is how the child learns that its input has ended; QProcess first
        // sends what was written. Without it a program that reads to the end would wait until the
        // timeout.
        child.closeWriteChannel();
    });
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(sensor.ram(), wanted);
}

// One way to spoil a good parameter file, with the line and the words the refusal must name.
struct BadFile {
    const char *name;
    std::function<QByteArray(QByteArray)> damage; // of a good file's bytes
    // Counted from 1, as in the expected message "bad.ini:9: ". For a file that is too short it is
    // the line on which the next number would have stood.
    int line;
    const char *why;
};

void PrintTo(const BadFile &c, std::ostream *os)
{
    *os << c.name;
}

class CliRefusesFile : public Cli, public ::testing::WithParamInterface<BadFile>
{
};

// A file that is not a whole, valid image is refused with its line before
// the link is even opened: the sensor hears nothing at all.
TEST_P(CliRefusesFile, BeforeAnythingIsSent)
{
    const BadFile &c = GetParam();
    const QString file = dir.filePath(QStringLiteral("bad.ini"));
    // The undamaged base is what the simulator holds at the start, so the only thing wrong with
    // the file is what `damage` did to it.
    writeFile(file, c.damage(parameterFile(sensor.ram())));
    const Result r = runCli(tcp() << QStringLiteral("send") << file);
    EXPECT_EQ(r.status, 1);
    expectOneLineReason(r, qPrintable(QStringLiteral("bad.ini:%1: ").arg(c.line)));
    EXPECT_TRUE(r.err.contains(c.why)) << r.err.constData();
    // The link options point at a simulator that listens, so a command that did send or connect
    // would be noticed. An unreachable sensor would make these two checks meaningless.
    EXPECT_TRUE(sensor.received().isEmpty());
    EXPECT_FALSE(sensor.hasTcpClient());
}

// Replaces one line, counted from 1. Splitting at LF leaves the CR at the end of each piece, so
// the new text gets its own CR and the join restores the CR LF form. The empty piece after the
// last LF keeps the final line end.
QByteArray replaceLine(QByteArray bytes, int line, const QByteArray &text)
{
    QList<QByteArray> lines = bytes.split('\n');
    lines[line - 1] = text + '\r';
    return lines.join('\n');
}

const BadFile kBadFiles[] = {
    {"Empty", [](QByteArray) { return QByteArray(); }, 1, "ends after 0 numbers"},
    {"OneLineShort", [](QByteArray b) { return b.left(b.size() - 12); }, 202, "ends after 201 numbers"},
    {"CutInTheMiddle", [](QByteArray b) { return b.left(100 * 12); }, 101, "ends after 100 numbers"},
    {"Letters", [](QByteArray b) { return replaceLine(b, 9, "  12a"); }, 9, "not a number"},
    {"TooLarge", [](QByteArray b) { return replaceLine(b, 150, "65536"); }, 150, "not a number"},
    {"Negative", [](QByteArray b) { return replaceLine(b, 20, "-1"); }, 20, "not a number"},
    {"PmodeOutOfItsChoices", [](QByteArray b) { return replaceLine(b, 2, "7"); }, 2, "pmode 7"},
    {"AverageZero", [](QByteArray b) { return replaceLine(b, 3, "0"); }, 3, "average 0"},
    // Blank lines are passed over, so the line named is the file's own.
    {"RangeAfterBlankLines", [](QByteArray b) { return "\r\n\r\n" + replaceLine(b, 9, "6"); }, 11, "trigger 6"},
    {"MoreThanTheImage", [](QByteArray b) { return b + "         5\r\n"; }, 203, "goes on after"},
};

INSTANTIATE_TEST_SUITE_P(Files, CliRefusesFile, ::testing::ValuesIn(kBadFiles),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- watch

const QRegularExpression kRow(QStringLiteral(
    R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d),(\d+),(\d+),(\d+),(\d+),(\d+),(\d+),(\d+),(\d+),(\d+),(\d+),$)"));
// The names X, Y and INT belong to the calculation mode the simulator starts with, which the tests
// using this header leave alone. With calcmode 3 the three columns are called s, i and M, as the
// last test shows. The sensor's name is the last column and is empty when none is given, hence the
// comma that ends kRow.
constexpr char kHeader[] = "time,R,G,B,X,Y,INT,colour,group,temperature,trigger,name";

TEST_P(CliOnBothLinks, WatchPrintsHeaderAndOneRowPerFrame)
{
    // A red object taught into row 0, in colour group 7.
    sensor.setScene(sim::Scene::fixed(0xD02020));
    // The scene has to be set first, since teaching stores the scene in front of the sensor.
    // Colour 0 and group 7 in the rows below then show that the taught row is recognised and its
    // group looked up.
    sensor.teachScene();
    sensor.ram()[frame::GeneralWord::Colorgroup] = 1;
    sensor.ram()[frame::groupWordIndex(0)] = 7;

    const Result r = runCli(link(GetParam()) << QStringLiteral("watch") << QStringLiteral("-n") << QStringLiteral("5"));
    ASSERT_EQ(r.status, 0) << r.err.constData();
    const QStringList lines = QString::fromLatin1(r.out).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 7) << r.out.constData(); // header, five rows, nothing after the last line end
    EXPECT_EQ(lines[0], QLatin1String(kHeader));
    EXPECT_TRUE(lines[6].isEmpty());
    for (int i = 1; i <= 5; ++i) {
        const auto m = kRow.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(lines[i]);
        // kRow checks only the shape of the time; a month 13 would pass it. Parsing rejects dates
        // and times that do not exist.
        EXPECT_TRUE(QDateTime::fromString(m.captured(1), Qt::ISODateWithMs).isValid()) << qPrintable(lines[i]);
        // The groups of kRow follow the header: 1 is the time, 2 to 4 are R, G and B, 5 to 7 the
        // calculated values, 8 the colour, 9 the group, 10 the temperature and 11 the trigger.
        const int red = m.captured(2).toInt(), green = m.captured(3).toInt(), blue = m.captured(4).toInt();
        // Only the proportion is checked, not the readings themselves: a red object must give more
        // than twice as much red as green, and as blue.
        EXPECT_GT(red, 2 * green) << qPrintable(lines[i]);
        EXPECT_GT(red, 2 * blue) << qPrintable(lines[i]);
        EXPECT_EQ(m.captured(8), QLatin1String("0")) << "colour";
        EXPECT_EQ(m.captured(9), QLatin1String("7")) << "group";
        EXPECT_NEAR(m.captured(10).toInt(), 35, 3) << "temperature";
        EXPECT_EQ(m.captured(11), QLatin1String("0")) << "trigger";
    }
    // Five rows cost five requests. Reading ahead would show here as a sixth.
    EXPECT_EQ(heard(frame::kDataRequest), 5);
}

// watch -o: the rows into the file instead of standard output, header
// first; with a rule, into a file named after the pattern with its start
// time, read back whole by the record reader.
TEST_P(CliOnBothLinks, WatchWritesTheFramesIntoTheFileOrTheRowOfFilesGiven)
{
    const QString csv = dir.filePath(QStringLiteral("watch.csv"));
    Result r = runCli(link(GetParam()) << QStringLiteral("watch") << QStringLiteral("-n") << QStringLiteral("4")
                                       << QStringLiteral("-o") << csv);
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    // Six pieces: the header, four rows and the empty one after the last line end.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QLatin1String(kHeader));
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(kRow.match(lines[i]).hasMatch()) << qPrintable(lines[i]);

    const QString pattern = dir.filePath(QStringLiteral("row/record.dat"));
    // The directory is made by the test. The last part of this test names a directory that was not
    // made and expects a refusal, so watch is not expected to create one.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("row"))));
    r = runCli(link(GetParam()) << QStringLiteral("watch") << QStringLiteral("-n") << QStringLiteral("6")
                                << QStringLiteral("-o") << pattern << QStringLiteral("--split-minutes")
                                << QStringLiteral("60"));
    ASSERT_EQ(r.status, 0) << r.err.constData();
    const QStringList made = QDir(dir.filePath(QStringLiteral("row"))).entryList(QDir::Files);
    // Six frames take far less than the 60 minutes of the rule, so the row of files has just one
    // member.
    ASSERT_EQ(made.size(), 1) << qPrintable(made.join(' '));
    // The start time is put between the pattern's base name and its extension, with hyphens where
    // the time has colons: record.dat becomes record_DATE-and-time.dat.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^record_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.dat$)")).match(made[0]).hasMatch())
        << qPrintable(made[0]);
    record::Recording rec;
    QString error;
    ASSERT_TRUE(record::readRecording(dir.filePath(QStringLiteral("row/")) + made[0], &rec, &error));
    // No option names the format, so it must have been taken from the extension of the pattern.
    EXPECT_EQ(rec.format, record::Format::Dat);
    EXPECT_EQ(rec.size(), 6u);
    EXPECT_EQ(rec.damaged, 0);
    EXPECT_FALSE(QFile::exists(pattern));

    // A file that cannot be made ends watch at once, with the reason.
    r = runCli(link(GetParam()) << QStringLiteral("watch") << QStringLiteral("-n") << QStringLiteral("2")
                                << QStringLiteral("-o") << dir.filePath(QStringLiteral("gone/record.csv")));
    EXPECT_EQ(r.status, 1);
    expectOneLineReason(r, "cannot write");
    // Four requests from the first run and six from the second. The third must add none, which
    // proves that the output file is opened before the sensor is asked for data.
    EXPECT_EQ(heard(frame::kDataRequest), 10);
}

INSTANTIATE_TEST_SUITE_P(Links, CliOnBothLinks, ::testing::Values(Via::Tcp, Via::Pty),
                         [](const auto &info) { return std::string(info.param == Via::Tcp ? "Tcp" : "Pty"); });

// Where in the cycle of watch the signal lands: a long interval with an instant reply puts it into
// the pause, no interval with a slow reply puts it into an exchange.
struct Interrupt {
    const char *name;
    // In seconds, as --interval takes it, while the reply time next to it is in milliseconds.
    double interval;
    int delayMs; // the sensor's reply time
};

void PrintTo(const Interrupt &c, std::ostream *os)
{
    *os << c.name;
}

class CliInterrupt : public Cli, public ::testing::WithParamInterface<Interrupt>
{
};

// Ctrl-C ends the stream cleanly wherever it lands: every request that went
// out has its row, the last line is whole, and the status is success.
TEST_P(CliInterrupt, FinishesTheLineAndSucceeds)
{
    const Interrupt &c = GetParam();
    sim::Faults slow;
    slow.delayMs = c.delayMs;
    sensor.setFaults(slow);
    // Collects what the condition below reads from the process. Result::out has only the
    // remainder, so the two are joined after the end.
    QByteArray out;
    QElapsedTimer sinceSignal;
    const Result r =
        runCli(tcp() << QStringLiteral("watch") << QStringLiteral("--interval") << QString::number(c.interval),
               [&](QProcess &p) {
                   // An ASSERT inside a lambda leaves only the lambda. If the rows do not come, no
                   // signal is sent, the clock stays unstarted, and the check of sinceSignal after
                   // the run stops the test.
                   ASSERT_TRUE(waitForOutput(
                       p,
                       [&] {
                           out += p.readAllStandardOutput();
                           // Four line ends are the header and three rows, so the stream is well
                           // under way when it is interrupted.
                           return out.count('\n') >= 4;
                       },
                       10000));
                   ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                   sinceSignal.start();
               });
    ASSERT_TRUE(sinceSignal.isValid()) << "no rows to interrupt";
    // Without a count watch has no end of its own, so an ignored signal would run into the
    // timeout. Two seconds leave room for the slow reply of 400 ms to come in.
    EXPECT_LT(sinceSignal.elapsed(), 2000);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    out += r.out;
    ASSERT_TRUE(out.endsWith('\n')) << out.constData();
    // Trimming takes off the final line end, so the list has no empty last item and its size minus
    // the header is the number of rows.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    EXPECT_EQ(lines[0], kHeader);
    for (qsizetype i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(kRow.match(QString::fromLatin1(lines[i])).hasMatch()) << lines[i].constData();
    // Equality holds both ways: a request that was in flight at the signal still gets its row, and
    // no row appears without a request.
    EXPECT_EQ(heard(frame::kDataRequest), lines.size() - 1);

    // The pause comes between requests: consecutive rows are at least one interval apart.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        // Reads the time of row k back out of the output, so the spacing is judged by what a user
        // of the file would see.
        const auto t = [&](qsizetype k) {
            return QDateTime::fromString(kRow.match(QString::fromLatin1(lines[k])).captured(1), Qt::ISODateWithMs);
        };
        // Allows a tenth less than the nominal time for timer and clock granularity. An interval
        // of 0.4 s asks for about 360 ms between rows; with no interval and a reply time of 400 ms
        // the bound is 400 * 9 / 10 = 360 ms as well.
        EXPECT_GE(t(i - 1).msecsTo(t(i)), static_cast<qint64>(c.interval * 1000 * 0.9) + c.delayMs * 9 / 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterrupt,
                         ::testing::Values(Interrupt{"DuringThePause", 0.4, 0}, Interrupt{"DuringAnExchange", 0, 400}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- failures

struct SensorFault {
    const char *name;
    std::function<void(sim::Faults &)> set;
    Via via;
    QStringList command; // "FILE" stands for a valid parameter file
    const char *reason;
    QByteArray out; // all the standard output there may be
};

void PrintTo(const SensorFault &c, std::ostream *os)
{
    *os << c.name;
}

class CliSensorFault : public Cli, public ::testing::WithParamInterface<SensorFault>
{
};

// A sensor that misbehaves fails the command with a reason and no output
// beyond the CSV header, so a script neither carries on nor keeps a
// half-made file.
TEST_P(CliSensorFault, FailsWithTheReason)
{
    const SensorFault &c = GetParam();
    const QString file = dir.filePath(QStringLiteral("p.ini"));
    writeFile(file, parameterFile(sensor.ram()));
    QStringList command = c.command;
    // Works on substrings of each argument, so commands without the placeholder pass through
    // unchanged. The file is written for every case, whether the command uses it or not.
    command.replaceInStrings(QStringLiteral("FILE"), file);
    sim::Faults f;
    c.set(f);
    sensor.setFaults(f);
    const Result r = runCli(link(c.via) << command);
    EXPECT_EQ(r.status, 1);
    expectOneLineReason(r, c.reason);
    // An exact comparison: the two watch cases that fail before their first row may leave the
    // header, the others nothing.
    EXPECT_EQ(r.out, c.out);
}

// kSensorFaults copies this value when it is built. Objects in one source file are initialised in
// the order they are written, so this one has to stay above the table.
const QByteArray kHeaderLine = QByteArray(kHeader) + '\n';

// The fault counters count frames from the start of a command. A get sends the stop, the general
// parameters and then the rows, so closing after 5 frames hits row 3 and cutting replies after 3
// frames hits row 1. A whole reply has 36 bytes; with 4 extra bytes the message must speak of 40.
const SensorFault kSensorFaults[] = {
    {"SilentVersion",
     [](sim::Faults &f) { f.silenceAfter = 0; },
     Via::Tcp,
     {"version"},
     "time-out: no reply to the version request",
     {}},
    {"SilentData",
     [](sim::Faults &f) { f.silenceAfter = 0; },
     Via::Pty,
     {"watch"},
     "time-out: no reply to the data request",
     kHeaderLine},
    {"WrongEchoToARow",
     [](sim::Faults &f) {
         // Word 4 lies in the data part of a row frame, so the reply still looks like an answer to
         // the right command. The fault is limited to row writes, so the frames before them pass
         // and row 0 is the first to fail.
         f.corruptWord = 4;
         f.corruptCommand = frame::kWriteRow;
     },
     Via::Tcp,
     {"send", "FILE"},
     "wrong echo to writing row 0",
     {}},
    {"EepromStoreNotConfirmed",
     [](sim::Faults &f) {
         // Word 1 is the command itself. All rows have been written by then, and only the
         // confirmation of the store is damaged.
         f.corruptWord = 1;
         f.corruptCommand = frame::kStoreEeprom;
     },
     Via::Pty,
     {"send", "--eeprom", "FILE"},
     "wrong echo to storing into the EEPROM",
     {}},
    {"ClosedMidRead",
     [](sim::Faults &f) { f.disconnectAfter = 5; },
     Via::Tcp,
     {"get"},
     "closed the connection during reading row 3",
     {}},
    {"CutReply",
     [](sim::Faults &f) { f.truncateAfter = 3; },
     Via::Pty,
     {"get"},
     "incomplete reply to reading row 1 (18 of 36 bytes)",
     {}},
    {"BytesBehindTheReply",
     [](sim::Faults &f) { f.extraBytes = 4; },
     Via::Pty,
     {"watch", "-n", "1"},
     "40 bytes where the 36-byte reply to the data request was due",
     kHeaderLine},
    {"NotParameterReplies",
     [](sim::Faults &f) { f.startWord = 0x01AA; },
     Via::Tcp,
     {"get"},
     "not parameter replies",
     {}},
    {"NotDataFrames",
     [](sim::Faults &f) { f.startWord = 0x01AA; },
     Via::Tcp,
     {"watch", "-n", "1"},
     "began 0x01AA 5",
     kHeaderLine},
};

INSTANTIATE_TEST_SUITE_P(Faults, CliSensorFault, ::testing::ValuesIn(kSensorFaults),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Cli, LinkThatDoesNotOpenFails)
{
    // Listening and closing again yields a port number that was free a moment ago, so a connection
    // to it is refused at once instead of timing out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString port = QString::number(closed.serverPort());
    closed.close();
    const struct {
        QStringList args;
        const char *reason;
    } cases[] = {
        {{"--tcp", "127.0.0.1:" + port, "version"}, "connection refused"},
        {{"--serial", dir.filePath("no-such-tty"), "version"}, "cannot open serial port"},
    };
    // Both cases give their own link options and leave the fixture's simulator closed; the status
    // is 1, because the command line itself is in order.
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        const Result r = runCli(c.args);
        EXPECT_EQ(r.status, 1);
        expectOneLineReason(r, c.reason);
    }
}

// A command line that is wrong is said so, with status 2, and the sensor
// hears nothing.
TEST_F(Cli, BadCommandLinesAreRefused)
{
    const QString file = dir.filePath(QStringLiteral("p.ini"));
    writeFile(file, parameterFile(sensor.ram()));
    // Each entry is wrong in one respect and names the words a user must see. The link options are
    // added in the loop, so most entries hold just the command and its options.
    const struct {
        QStringList args;
        const char *reason;
    } cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command"},
        {{"version", "extra"}, "unexpected argument"},
        {{"send"}, "exactly one parameter file"},
        {{"send", file, file}, "exactly one parameter file"},
        {{"version", "--eeprom"}, "--eeprom does not go with version"},
        {{"watch", "--split-mb", "5"}, "--split-mb wants -o PATTERN"},
        {{"watch", "-o", file, "--split-minutes", "0"}, "--split-minutes wants a whole number from 1 to 10000"},
        {{"watch", "-o", file, "--split-mb", "1.5"}, "--split-mb wants a whole number"},
        {{"watch", "-o", file, "--split-minutes", "1", "--split-mb", "1"}, "exclude each other"},
        {{"get", "-o", file, "--split-mb", "1"}, "--split-mb does not go with get"},
        {{"watch", "-o", file, "--tcp", "127.0.0.1:1"}, "watch -o writes the frames of one sensor"},
        {{"get", "-n", "3"}, "--frames does not go with get"},
        {{"watch", "-n", "0"}, "-n wants"},
        {{"watch", "-n", "many"}, "-n wants"},
        {{"watch", "--interval", "-0.5"}, "--interval wants"},
        {{"watch", "--interval", "inf"}, "--interval wants"},
        {{"--bogus", "version"}, "Unknown option"},
        {{"restore"}, "restore takes exactly one"},
        {{"diff", file}, "diff takes exactly two"},
        {{"get", "--factors"}, "--factors does not go with get"},
        {{"backup", "--eeprom"}, "--eeprom does not go with backup"},
        {{"log"}, "log reads the change log, not a sensor"},
        {{"get", "--json"}, "--json does not go with get"},
        {{"version", "--change-log", file}, "--change-log does not go with version"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        // The link in front is valid and a sensor listens on it, so the refusal can only come from
        // the rest of the line, and a command that went ahead would be heard.
        const Result r = runCli(tcp() << c.args);
        EXPECT_EQ(r.status, 2);
        expectOneLineReason(r, c.reason);
        EXPECT_TRUE(r.out.isEmpty());
    }
    // These lines bring their own --tcp and so run without the fixture's: no port, port 0, a port
    // one above 65535, no host, and two kinds of link at once.
    for (const QStringList &args :
         {QStringList{"--tcp", "127.0.0.1", "version"}, QStringList{"--tcp", "127.0.0.1:0", "version"},
          QStringList{"--tcp", "127.0.0.1:65536", "version"}, QStringList{"--tcp", ":5000", "version"},
          QStringList{"--tcp", "127.0.0.1:1", "--serial", "/dev/null", "version"}}) {
        SCOPED_TRACE(qPrintable(args.join(' ')));
        const Result r = runCli(args);
        EXPECT_EQ(r.status, 2);
        expectOneLineReason(r, "--tcp");
    }
    // The sensor's own port, but not written as a port: a sign or blanks
    // are refused here as watch and publish refuse them.
    const QString port = tcp()[1].section(QLatin1Char(':'), 1);
    // Each text would lead to the listening simulator if it were read leniently, so accepting one
    // shows as a version request in the final check as well as in the status.
    for (const QString &text : {QLatin1Char('+') + port, QLatin1Char(' ') + port, port + QLatin1Char(' '),
                                QStringLiteral("0x") + QString::number(port.toInt(), 16)}) {
        SCOPED_TRACE(qPrintable(text));
        const Result r =
            runCli({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:") + text, QStringLiteral("version")});
        EXPECT_EQ(r.status, 2);
        expectOneLineReason(r, "--tcp");
    }
    // Covers all the command lines above, since nothing clears the record in between.
    EXPECT_TRUE(sensor.received().isEmpty());
}

TEST_F(Cli, HelpShowsTheUsage)
{
    const Result r = runCli({QStringLiteral("--help")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.isEmpty());
    for (const char *word :
         {"Usage: vantor-cli", "version", "get [--eeprom] [-o FILE]", "send [--eeprom] FILE",
          "watch [-n N] [--interval S]", "--tcp HOST:PORT", "--serial DEVICE", "ComSettings.cfg", "backup [-o FILE]",
          "restore [--eeprom] [--factors] [--force] FILE", "diff A B", "publish --broker URL",
          "--tcp HOST:PORT[=NAME] | --serial DEVICE)...", "--topic-prefix P", "--password-file FILE", "--cafile FILE",
          "--qos Q", "the sensor evaluates with the\nEEPROM's configuration",
          "time,R,G,B,X,Y,INT,colour,group,temperature,trigger"})
        EXPECT_TRUE(r.out.contains(word)) << word;
}

// ---------------------------------------------------------------- scan

// scan tries the addresses of the program's server history with the port
// of its settings, and the devices given; every place gets a line, those
// that could not be opened with the reason.
TEST_F(Cli, ScanFindsTheSensorOverTcpAndAPseudoTerminalAndSaysWhyAPlaceFailed)
{
    // The settings files are looked up beside the executable. A copy in the test's directory gets
    // the files written here and not those of the build tree.
    const QString program = dir.filePath(QStringLiteral("vantor-cli"));
    ASSERT_TRUE(QFile::copy(cliPath(), program));
    sensor.setVersionText("SCAN SENSOR 1.0");
    const QString port = tcp()[1].section(QLatin1Char(':'), 1);
    const QString pty = link(Via::Pty)[1];
    // The first line, 1, selects TCP; the third and fourth are host and port. Names under .invalid
    // are reserved and do not resolve, so this place has to fail with "host not found".
    writeFile(dir.filePath(QStringLiteral("ComSettings.cfg")),
              "1\r\n1\r\nelsewhere.invalid\r\n" + port.toLatin1() + "\r\n");
    writeFile(dir.filePath(QStringLiteral("IPComboBox.cfg")), writeIpHistory({QStringLiteral("127.0.0.1")}));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString closedPort = QString::number(closed.serverPort());
    closed.close();

    const Result r = runProgram(
        program, {"scan", "--serial", pty, "--serial", "/dev/does-not-exist", "--tcp", "127.0.0.1:" + closedPort});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    const QStringList lines = QString::fromLocal8Bit(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Each line must occur exactly once, so a place known from two sources may not be listed
    // twice. The total is not checked, so further places found on the machine do no harm.
    for (const QString &want :
         {"tcp\t127.0.0.1:" + port + "\tanswered\tSCAN SENSOR 1.0", "serial\t" + pty + "\tanswered\tSCAN SENSOR 1.0",
          QStringLiteral("serial\t/dev/does-not-exist\tnot-opened\tcannot open: No serial port found"),
          "tcp\t127.0.0.1:" + closedPort + "\tnot-opened\tcannot connect: connection refused",
          "tcp\telsewhere.invalid:" + port + "\tnot-opened\tcannot connect: host not found"})
        EXPECT_EQ(lines.count(want), 1) << qPrintable(want) << "\nin:\n" << r.out.constData();
    for (const QString &line : lines)
        EXPECT_EQ(line.count(QLatin1Char('\t')), 3) << qPrintable(line);
    // One request over each link. The simulator was reached twice, through different places, and
    // not asked more often than that.
    EXPECT_EQ(heard(frame::kVersion), 2);

    // Nobody answering is a failure, still with every place listed.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("IPComboBox.cfg"))));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("ComSettings.cfg"))));
    // With both settings files removed only the device on the command line is left, so the failure
    // does not depend on the addresses used above.
    const Result none = runProgram(program, {"scan", "--serial", "/dev/does-not-exist"});
    EXPECT_EQ(none.status, 1);
    expectOneLineReason(none, "no sensor answered");
    EXPECT_TRUE(none.out.contains("/dev/does-not-exist\tnot-opened")) << none.out.constData();
}

// ---------------------------------------------------------------- backup, restore, diff

// A configuration with the EEPROM different from the RAM in a few words.
backup::Backup distinctBackup()
{
    // Differs from a newly made simulator in both memories and in the factors, so each part that a
    // restore skips stays visible. RAM and EEPROM differ in only two words, one general and one in
    // row 4; tests that stop in mid-transfer use them to tell which memory a word came from.
    backup::Backup b;
    b.version = QStringLiteral("FIRST SENSOR 1.0");
    b.ram = distinctiveImage();
    b.eeprom = distinctiveImage();
    b.eeprom[0] = 100;                      // power
    b.eeprom[frame::groupWordIndex(4)] = 9; // row 4's group
    b.factors = {1000, 1100, 1200};
    return b;
}

// Covers the memories and the factors only. The version text of the backup has to be set
// separately by the tests that look for it.
void holdBackup(sim::Simulator &s, const backup::Backup &b)
{
    s.ram() = b.ram;
    s.eeprom() = b.eeprom;
    s.factors() = b.factors;
}

// Does for a second simulator what Cli::heard() does for the fixture's own.
int heardBy(const sim::Simulator &s, uint16_t command)
{
    return static_cast<int>(std::count_if(s.received().begin(), s.received().end(),
                                          [&](const frame::Words &w) { return w[1] == command; }));
}

constexpr char kEepromWarning[] = "vantor-cli: warning: reading the EEPROM loads it into the sensor's RAM";

// The whole round: the first sensor's backup over TCP, restored into a
// second sensor over its pseudo-terminal, which then diffs equal against
// the file section by section and gives the same backup.
TEST_F(Cli, BackupRestoredIntoASecondSensorDiffsEqual)
{
    const backup::Backup first = distinctBackup();
    holdBackup(sensor, first);
    sensor.setVersionText("FIRST SENSOR 1.0");
    const QString file = dir.filePath(QStringLiteral("first.txt"));
    Result r = runCli(tcp() << QStringLiteral("backup") << QStringLiteral("-o") << file);
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.startsWith(kEepromWarning)) << r.err.constData();
    // The RAM was put back after the EEPROM had been loaded into it, and
    // nothing was stored.
    EXPECT_EQ(sensor.ram(), first.ram);
    // The backup went through a load of the EEPROM into the RAM, so both memories are compared
    // with their original to show that the command left no trace.
    EXPECT_EQ(sensor.eeprom(), first.eeprom);
    EXPECT_EQ(heard(frame::kLoadEeprom), 1);
    EXPECT_EQ(heard(frame::kStoreEeprom), 0);
    const QByteArray text = readFile(file);
    // The texts begin and end with line ends and so match whole lines. Joining the section title
    // to its first entry also proves that power 777 stands under [ram] and 100 under [eeprom].
    for (const char *line :
         {"\nversion = FIRST SENSOR 1.0\n", "\n[ram]\n# general parameters\npower = 777\n",
          "\n[eeprom]\n# general parameters\npower = 100\n", "\nred = 1000\n", "\nrow 30 group = 65535\n"})
        EXPECT_TRUE(text.contains(line)) << line;

    // A separate simulator with its own state, so nothing the first one held can make the restore
    // look right.
    sim::Simulator second{4};
    const QString pty = second.openPty();
    ASSERT_FALSE(pty.isEmpty());
    const QStringList serial = {QStringLiteral("--serial"), pty};
    r = runCli(QStringList(serial) << "restore"
                                   << "--eeprom"
                                   << "--factors" << file);
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(second.ram(), first.ram);
    EXPECT_EQ(second.eeprom(), first.eeprom);
    EXPECT_EQ(second.factors(), first.factors);
    // Both memories are filled through the RAM: the EEPROM section is written and stored once, and
    // the RAM section must be what the RAM holds in the end.
    EXPECT_EQ(heardBy(second, frame::kStoreEeprom), 1);
    EXPECT_EQ(heardBy(second, frame::kCubeRootBlock), 19); // the table follows the factors

    for (const char *side : {"ram", "eeprom"}) {
        r = runCli(QStringList(serial) << "diff" << file << side);
        EXPECT_EQ(r.status, 0) << side << ": " << r.out.constData() << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    }
    const QString again = dir.filePath(QStringLiteral("second.txt"));
    r = runCli(QStringList(serial) << "backup"
                                   << "-o" << again);
    ASSERT_EQ(r.status, 0) << r.err.constData();
    // The second simulator was not given the first one's version text, and the two files must
    // still compare as equal.
    r = runCli({QStringLiteral("diff"), file, again});
    EXPECT_EQ(r.status, 0) << r.out.constData();
}

// Without options only the RAM section goes in: no store, no load, no
// factors, and the EEPROM keeps what it held.
TEST_F(Cli, RestoreWithoutOptionsWritesOnlyTheRam)
{
    const backup::Backup b = distinctBackup();
    const QString file = dir.filePath(QStringLiteral("b.txt"));
    writeFile(file, backup::write(b));
    // Different fill values for the two memories, neither of them from the file, so writing to the
    // wrong one or copying one into the other is noticed.
    sensor.ram().fill(1);
    sensor.eeprom().fill(2);
    const Result r = runCli(tcp() << QStringLiteral("restore") << file);
    ASSERT_EQ(r.status, 0) << r.err.constData();
    // No warning either, as the plain restore does not load the EEPROM.
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    EXPECT_EQ(sensor.ram(), b.ram);
    sim::Image twos;
    twos.fill(2);
    EXPECT_EQ(sensor.eeprom(), twos);
    for (uint16_t command : {frame::kStoreEeprom, frame::kLoadEeprom, frame::kWriteCalib, frame::kCubeRootStart})
        EXPECT_EQ(heard(command), 0) << command;
    // The factors a new simulator has. The file holds 1000, 1100 and 1200, so applying them
    // without --factors would show.
    EXPECT_EQ(sensor.factors(), (sim::Factors{1024, 1024, 1024}));
}

// What was written is read back; a sensor that gives back something else
// fails the restore with every difference listed.
TEST_F(Cli, RestoreThatDoesNotReadBackFails)
{
    const backup::Backup b = distinctBackup();
    const QString file = dir.filePath(QStringLiteral("b.txt"));
    writeFile(file, backup::write(b));
    sim::Faults f;
    f.corruptWord = 5; // the third word of every row read
    f.corruptCommand = frame::kReadRow;
    sensor.setFaults(f);
    const Result r = runCli(tcp() << QStringLiteral("restore") << file);
    EXPECT_EQ(r.status, 1);
    // The fault damages one word in the reply to each row read, so the 31 rows give 31
    // differences. The reason goes to standard error as one line, the list to standard output.
    expectOneLineReason(r, "read back, the sensor differs from the file in 31 values (file -> sensor)");
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 31);
    const uint16_t w3 = b.ram[static_cast<size_t>(frame::rowWordIndex(0, 2))];
    // The fault turns over the lowest bit, hence w3 ^ 1 for the value read back. The column is
    // named by the calculation mode of the file, not by its position.
    EXPECT_EQ(lines[0], QStringLiteral("ram row 0 M: %1 -> %2").arg(w3).arg(w3 ^ 1).toUtf8()); // calcmode 3: s/i/M
    // Only the replies were damaged. The write itself arrived, so the RAM is right although the
    // command has to fail.
    EXPECT_EQ(sensor.ram(), b.ram);
}

// One way to damage a backup file, with the line and the reason the refusal must give.
struct BadBackup {
    const char *name;
    std::function<QByteArray(const QByteArray &)> damage;
    int line; // 0: the line that holds `at` in the damaged file; -1: its last line
    const char *at;
    const char *why;
};

void PrintTo(const BadBackup &c, std::ostream *os)
{
    *os << c.name;
}

class CliRefusesBackup : public Cli, public ::testing::WithParamInterface<BadBackup>
{
};

// A damaged or incomplete file is refused whole before the link opens, so
// the sensor hears nothing at all.
TEST_P(CliRefusesBackup, BeforeAnythingIsSent)
{
    const BadBackup &c = GetParam();
    const QString file = dir.filePath(QStringLiteral("bad.txt"));
    // The damaged text is kept because the expected line number is worked out from it below.
    const QByteArray damaged = c.damage(backup::write(distinctBackup()));
    writeFile(file, damaged);
    int line = c.line;
    if (line < 0) {
        // A file cut in the middle ends without a line end as a rule, so its last line is the
        // number of line ends plus one.
        line = static_cast<int>(damaged.count('\n')) + 1;
    } else if (line == 0) {
        const qsizetype at = damaged.indexOf(c.at);
        ASSERT_GE(at, 0) << c.at;
        line = static_cast<int>(damaged.left(at).count('\n')) + 1;
    }
    // Asks for --eeprom, so the file needs an [eeprom] section; the case without one depends on
    // that.
    const Result r = runCli(tcp() << QStringLiteral("restore") << QStringLiteral("--eeprom") << file);
    EXPECT_EQ(r.status, 1);
    expectOneLineReason(r, qPrintable(QStringLiteral("bad.txt:%1: ").arg(line)));
    EXPECT_TRUE(r.err.contains(c.why)) << r.err.constData();
    EXPECT_TRUE(r.err.contains("; nothing was sent")) << r.err.constData();
    EXPECT_TRUE(sensor.received().isEmpty());
    EXPECT_FALSE(sensor.hasTcpClient());
}

// Replaces the first line that begins with `start`. The search includes the preceding line end, so
// the very first line of the text cannot match. `start` has to occur: otherwise `at` is -1 and the
// new text takes the place of the first line.
QByteArray withLine(QByteArray text, const char *start, const char *line)
{
    const qsizetype at = text.indexOf(QByteArray("\n") + start);
    const qsizetype end = text.indexOf('\n', at + 1);
    return text.left(at + 1) + line + text.mid(end);
}

const BadBackup kBadBackups[] = {
    {"Empty", [](const QByteArray &) { return QByteArray(); }, 1, "", "the file is empty"},
    {"Binary",
     [](const QByteArray &) {
         // The length is given because the data holds zero bytes, at which a plain C string would
         // end: 1 + 3 + 3 + 3 = 10. The literal is split after \x7f because the E that follows
         // would otherwise be read as another hex digit.
         return QByteArray("\x7f"
                           "ELF\x02\x01\x01\0\0\0",
                           10);
     },
     1, "", "not a text file"},
    {"Truncated", [](const QByteArray &t) { return t.left(t.size() / 2); }, -1, "", "cut short"},
    {"UnknownName", [](const QByteArray &t) { return withLine(t, "frei16", "frei17 = 1"); }, 0, "frei17",
     "unknown name \"frei17\" in [ram]"},
    {"NewerFormat", [](const QByteArray &t) { return withLine(t, "format", "format = 3"); }, 0, "format",
     "format 3 is newer"},
    {"NoEepromSection",
     [](const QByteArray &t) { return t.left(t.indexOf("\n[eeprom]")) + t.mid(t.indexOf("\n[factors]")); }, 0, "blue",
     "ends without its [eeprom] section"},
};

TEST_F(Cli, RestoreOfAMissingFileSendsNothing)
{
    const Result r = runCli(tcp() << QStringLiteral("restore") << dir.filePath(QStringLiteral("gone.txt")));
    EXPECT_EQ(r.status, 1);
    // There is no line to name when the file cannot be opened, unlike in the cases of kBadBackups.
    expectOneLineReason(r, "cannot read");
    EXPECT_TRUE(sensor.received().isEmpty());
    EXPECT_FALSE(sensor.hasTcpClient());
}

INSTANTIATE_TEST_SUITE_P(Files, CliRefusesBackup, ::testing::ValuesIn(kBadBackups),
                         [](const auto &info) { return std::string(info.param.name); });

// diff names each kind of difference, one line each, and exits as diff does.
TEST_F(Cli, DiffNamesEachKindOfDifference)
{
    const backup::Backup a = distinctBackup();
    backup::Backup b = a;
    const int row5 = frame::rowWordIndex(5, 0);
    b.ram[0] = 654;
    b.ram[static_cast<size_t>(row5)] = 1210;
    b.eeprom[static_cast<size_t>(frame::groupWordIndex(2))] = 7;
    b.factors[1] = 1000;
    // Only b gets an attributes section. A section that one file lacks is reported as a single
    // line, not entry by entry.
    b.attributes = attrfile::Attributes{};
    const QString fa = dir.filePath(QStringLiteral("a.txt")), fb = dir.filePath(QStringLiteral("b.txt"));
    const QString param = dir.filePath(QStringLiteral("p.ini"));
    writeFile(fa, backup::write(a));
    writeFile(fb, backup::write(b));
    writeFile(param, parameterFile(a.ram));
    const QByteArray row5Was = QByteArray::number(a.ram[static_cast<size_t>(row5)]);
    const QByteArray groupWas = QByteArray::number(a.eeprom[static_cast<size_t>(frame::groupWordIndex(2))]);
    // Without the word "ram" in front: when one configuration is compared with another there is
    // only one section. Comparing two whole backups puts the section's name before each
    // difference.
    const QByteArray ramLines = "power: 777 -> 654\nrow 5 s: " + row5Was + " -> 1210\n";

    Result r = runCli({QStringLiteral("diff"), fa, fb});
    // The statuses are those of diff: 0 for equal, 1 for different, and 2 for trouble, which
    // DiffTroubleIsStatusTwo checks.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ram power: 777 -> 654\nram row 5 s: " + row5Was + " -> 1210\neeprom row 2 group: " + groupWas +
                         " -> 7\nfactors green: 1100 -> 1000\nattributes: only in the second file\n");
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();

    r = runCli({QStringLiteral("diff"), fa, fa});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.isEmpty());

    // A parameter file holds one configuration: a backup's RAM goes against it.
    r = runCli({QStringLiteral("diff"), param, fb});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, ramLines);

    // Against the sensor: a backup's RAM against its RAM, its EEPROM
    // against its EEPROM, and the sensor's two against each other.
    sensor.ram() = b.ram;
    // The RAM comes from b and the EEPROM from a, so the file of a differs from the sensor in one
    // memory and equals it in the other. Comparing with the wrong memory would turn the results
    // around.
    sensor.eeprom() = a.eeprom;
    r = runCli(tcp() << QStringLiteral("diff") << fa << QStringLiteral("ram"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, ramLines);
    // Comparing with the RAM needs no load, so the sensor is not disturbed and no warning is due.
    EXPECT_EQ(heard(frame::kLoadEeprom), 0);
    r = runCli(tcp() << QStringLiteral("diff") << fa << QStringLiteral("eeprom"));
    EXPECT_EQ(r.status, 0) << r.out.constData();
    EXPECT_TRUE(r.err.startsWith(kEepromWarning)) << r.err.constData();
    r = runCli(tcp() << QStringLiteral("diff") << QStringLiteral("eeprom") << QStringLiteral("ram"));
    EXPECT_EQ(r.status, 1);
    // The left operand is the old value. Power and the group of row 4 are where the EEPROM differs
    // in distinctBackup(), and row 5 was changed in b's RAM only.
    EXPECT_EQ(r.out, "power: 100 -> 654\nrow 4 group: 9 -> " +
                         QByteArray::number(a.ram[static_cast<size_t>(frame::groupWordIndex(4))]) +
                         "\nrow 5 s: " + row5Was + " -> 1210\n");
    // Two of the comparisons above loaded the EEPROM into the RAM; after both of them the RAM has
    // to be back.
    EXPECT_EQ(sensor.ram(), b.ram);
}

TEST_F(Cli, DiffTroubleIsStatusTwo)
{
    const QString good = dir.filePath(QStringLiteral("good.txt")), bad = dir.filePath(QStringLiteral("bad.txt"));
    writeFile(good, backup::write(distinctBackup()));
    writeFile(bad, "format = 1\n[ram]\npower = lots\n");
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString port = QString::number(closed.serverPort());
    closed.close();
    const struct {
        QStringList args;
        const char *reason;
    } cases[] = {
        {{"diff", good, dir.filePath("missing.txt")}, "cannot read"},
        {{"diff", good, bad}, "bad.txt:3: power = \"lots\": not a number"},
        {{"--tcp", "127.0.0.1:" + port, "diff", good, "ram"}, "connection refused"},
        {{"diff", good}, "diff takes exactly two"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        // Runs without the fixture's link: three cases need no sensor, and the other brings its
        // own address.
        const Result r = runCli(c.args);
        EXPECT_EQ(r.status, 2);
        expectOneLineReason(r, c.reason);
        EXPECT_TRUE(r.out.isEmpty());
    }
}

struct BackupFault {
    const char *name;
    std::function<void(sim::Faults &)> set;
    const char *reason;
    // Whether the command must admit that the RAM still holds the EEPROM's configuration. False
    // means it was written back and the message must not claim otherwise.
    bool ramHoldsEeprom;
};

void PrintTo(const BackupFault &c, std::ostream *os)
{
    *os << c.name;
}

class CliBackupFault : public Cli, public ::testing::WithParamInterface<BackupFault>
{
};

// A backup that fails says why, and says plainly when the sensor's RAM was
// left with the EEPROM's configuration; no file is left behind.
TEST_P(CliBackupFault, SaysWhatTheRamHolds)
{
    const BackupFault &c = GetParam();
    const backup::Backup b = distinctBackup();
    holdBackup(sensor, b);
    sim::Faults f;
    c.set(f);
    sensor.setFaults(f);
    const QString file = dir.filePath(QStringLiteral("b.txt"));
    const Result r = runCli(tcp() << QStringLiteral("backup") << QStringLiteral("-o") << file);
    EXPECT_EQ(r.status, 1);
    const QList<QByteArray> lines = r.err.trimmed().split('\n');
    // The load warning comes before the failure, so expectOneLineReason() does not apply here.
    ASSERT_EQ(lines.size(), 2) << r.err.constData(); // the warning, then the reason
    EXPECT_TRUE(lines[1].contains(c.reason)) << r.err.constData();
    // Compares in both directions: the sentence must be there when the RAM was not put back, and
    // must be absent when it was.
    EXPECT_EQ(lines[1].contains("the sensor's RAM now holds the EEPROM's configuration"), c.ramHoldsEeprom)
        << r.err.constData();
    // Row 4's group is the EEPROM's own: still in the RAM, or put back.
    const auto group4 = static_cast<size_t>(frame::groupWordIndex(4));
    EXPECT_EQ(sensor.ram()[group4], c.ramHoldsEeprom ? b.eeprom[group4] : b.ram[group4]);
    // The whole image is compared only when the RAM was put back. In the other cases it may be a
    // mixture of both memories.
    if (!c.ramHoldsEeprom) {
        EXPECT_EQ(sensor.ram(), b.ram);
    }
    EXPECT_FALSE(QFile::exists(file));
}

// The sums count frames. A configuration is 32 of them, the general parameters and 31 rows.
// Silence after 1 + 1 + 1 + 32 + 1 + 1 + 3 = 40 hits row 3 of the EEPROM. Closing after 1 + 1 + 1
// + 32 + 1 + 32 + 4 = 72 lets the whole EEPROM be read and the general parameters and rows 0 to 2
// be written back, so row 3 fails.
const BackupFault kBackupFaults[] = {
    {"LoadNotConfirmed",
     [](sim::Faults &f) {
         f.corruptWord = 1;
         f.corruptCommand = frame::kLoadEeprom;
     },
     "wrong echo to loading the EEPROM; the RAM was written back as it was", false},
    // Stop, version, factors, the RAM, the load, the general parameters
    // and rows 0 to 2 of the EEPROM are answered.
    {"SilentWhileTheEepromIsInTheRam", [](sim::Faults &f) { f.silenceAfter = 1 + 1 + 1 + 32 + 1 + 1 + 3; },
     "time-out: no reply to reading row 3", true},
    {"ClosedWhileWritingTheRamBack", [](sim::Faults &f) { f.disconnectAfter = 1 + 1 + 1 + 32 + 1 + 32 + 4; },
     "the sensor closed the connection during writing row 3", true},
};

INSTANTIATE_TEST_SUITE_P(Faults, CliBackupFault, ::testing::ValuesIn(kBackupFaults),
                         [](const auto &info) { return std::string(info.param.name); });

// The change log's records, oldest first, as log --json gives them.
QList<QJsonObject> changeRecords(const QStringList &options = {})
{
    // Without options the default database is read, which the fixture has placed in the test's
    // directory. The status must be 0 even when nothing was recorded; the list is then empty.
    QList<QJsonObject> list;
    const Result r = runProgram(cliPath(), QStringList{QStringLiteral("log"), QStringLiteral("--json")} << options);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    for (const QByteArray &line : r.out.split('\n')) {
        // The output has one JSON object per line, so splitting leaves an empty piece after the
        // last line end.
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        EXPECT_TRUE(doc.isObject()) << line.constData();
        list << doc.object();
    }
    return list;
}

// ---------------------------------------------------------------- signals

// What the sensor's RAM must hold once the stopped command has ended.
enum class RamAfter { AsItWas, Eeprom, WrittenBackUpToRow3, FileUpToRow6, FileRamSection };

// One point at which a command is stopped, and the state of the sensor and the message that must
// follow.
struct SignalStage {
    const char *name;
    // "OUT" stands for an output file, which must not exist once the command has been stopped.
    QStringList command; // "FILE" a parameter file, "BACKUP" a backup file
    int signal;
    // Counting requests on the sensor's side ties the signal to a place in the protocol. A delay
    // would hit different places on a fast and on a slow machine.
    uint16_t heardCommand; // the signal goes when the sensor hears this ...
    int heardTimes;        // ... for this many times
    int disconnectAfter;   // the sensor goes away after this many frames; -1 never
    RamAfter ram;
    const char *message;
};

void PrintTo(const SignalStage &c, std::ostream *os)
{
    *os << c.name;
}

class CliStopped : public Cli, public ::testing::WithParamInterface<SignalStage>
{
};

// A signal at any stage of a command that changes the sensor ends it with
// the sensor's RAM put back after an EEPROM load, says on standard error
// what the sensor holds, and exits 128 + the signal; the signal goes when
// the sensor has heard the stage's request, so the stage is reached every
// time.
TEST_P(CliStopped, SaysWhatTheSensorHolds)
{
    const SignalStage &c = GetParam();
    const backup::Backup b = distinctBackup();
    holdBackup(sensor, b);
    // Differs from the sensor's RAM in the power and in every row word, so the RAM shows exactly
    // how many rows of the file arrived.
    sim::Image fileImage = b.ram;
    fileImage[frame::GeneralWord::Power] = 654;
    for (int i = frame::kGeneralWords; i < frame::kParaWords; ++i)
        fileImage[static_cast<size_t>(i)] ^= 1;
    backup::Backup fileBackup = b;
    fileBackup.ram = fileImage;
    // Makes the file's EEPROM section differ from the EEPROM the sensor starts with, so the check
    // of the EEPROM at the end can tell whether a store took place.
    fileBackup.eeprom[frame::GeneralWord::Power] = 321;
    const QString file = dir.filePath(QStringLiteral("p.ini")), backupFile = dir.filePath(QStringLiteral("b.txt"));
    writeFile(file, parameterFile(fileImage));
    writeFile(backupFile, backup::write(fileBackup));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    QStringList command = c.command;
    command.replaceInStrings(QStringLiteral("FILE"), file);
    command.replaceInStrings(QStringLiteral("BACKUP"), backupFile);
    command.replaceInStrings(QStringLiteral("OUT"), out);
    sim::Faults f;
    f.disconnectAfter = c.disconnectAfter;
    sensor.setFaults(f);

    // Declared out here because the handler refers to them while runCli() is still waiting, long
    // after the callback that installs it has returned.
    bool sent = false;
    int times = 0;
    const Result r = runCli(tcp() << command, [&](QProcess &p) {
        // The process is the context of the connection, so the handler goes away with it before
        // runCli() returns. The pid is copied, since p itself is a reference into runProgram().
        QObject::connect(&sensor, &sim::Simulator::frameReceived, &p, [&, pid = p.processId()](const frame::Words &w) {
            // The order of the conditions matters: the counter goes up only for frames with the
            // wanted command, and `sent` keeps the signal from going out twice.
            if (w[1] == c.heardCommand && ++times == c.heardTimes && !sent) {
                sent = true;
                ::kill(static_cast<pid_t>(pid), c.signal);
            }
        });
    });
    ASSERT_TRUE(sent) << "the stage was never reached: " << r.err.constData();
    // An ordinary exit with the shell's convention: SIGINT gives 130, SIGTERM 143 and SIGHUP 129.
    // A command that let the signal kill it would have the status -1.
    EXPECT_EQ(r.status, 128 + c.signal) << r.err.constData();
    const QList<QByteArray> lines = r.err.trimmed().split('\n');
    // Commands that load the EEPROM print a warning first, so the message is looked for on the
    // last line.
    EXPECT_TRUE(lines.last().startsWith("vantor-cli: stopped by ")) << r.status << ' ' << r.err.constData();
    EXPECT_TRUE(lines.last().contains(c.message)) << "want \"" << c.message << "\" in: " << r.err.constData();
    EXPECT_FALSE(QFile::exists(out));

    // Starts as the state before the command; each case replaces the part that the stage has
    // changed.
    sim::Image want = b.ram;
    switch (c.ram) {
    case RamAfter::AsItWas: break;
    case RamAfter::Eeprom: want = b.eeprom; break;
    case RamAfter::WrittenBackUpToRow3:
        want = b.eeprom;
        // The copy ends before row 3: the general parameters and rows 0 to 2 are the RAM's again,
        // the rest is still the EEPROM's.
        std::copy(b.ram.begin(), b.ram.begin() + frame::rowWordIndex(3, 0), want.begin());
        break;
    case RamAfter::FileRamSection: want = fileImage; break;
    case RamAfter::FileUpToRow6:
        // Likewise up to but not including row 6, so the file's rows 0 to 5 are in and the others
        // are untouched.
        std::copy(fileImage.begin(), fileImage.begin() + frame::rowWordIndex(6, 0), want.begin());
        break;
    }
    EXPECT_EQ(sensor.ram(), want);
    // Only restore --eeprom stores, before its read-back begins.
    const bool stored = c.command.first() == QLatin1String("restore") && c.command.contains(QStringLiteral("--eeprom"));
    // send --eeprom is stopped before its store in this table, so the EEPROM must still be the old
    // one there.
    EXPECT_EQ(sensor.eeprom(), stored ? fileBackup.eeprom : b.eeprom);
    // A stopped write is over, and its record says how it ended.
    for (const QJsonObject &record : changeRecords())
        EXPECT_NE(record.value(QLatin1String("outcome")).toString(), QLatin1String("started"));
}

// Stop, version, factors, the RAM and the load: the EEPROM is not read on.
constexpr int kBeforeTheWriteBack = 1 + 1 + 1 + 32 + 1;

// A backup reads 31 rows of the RAM and then 31 of the EEPROM, so row request 31 + 10 falls into
// the second pass. The sixth row write is row 5, hence "rows 0 to 5". In the case whose write-back
// fails, 36 frames come before it and 4 more are answered, the general parameters and rows 0 to 2,
// so row 3 meets the closed connection.
const SignalStage kSignalStages[] = {
    {"BackupReadingTheRam",
     {"backup", "-o", "OUT"},
     SIGTERM,
     frame::kReadRow,
     5,
     -1,
     RamAfter::AsItWas,
     "stopped by SIGTERM; the sensor was not changed"},
    {"BackupAtTheLoad",
     {"backup", "-o", "OUT"},
     SIGINT,
     frame::kLoadEeprom,
     1,
     -1,
     RamAfter::AsItWas,
     "the EEPROM's configuration was loaded into the RAM, and the RAM was written back as it was"},
    {"BackupReadingTheEeprom",
     {"backup", "-o", "OUT"},
     SIGHUP,
     frame::kReadRow,
     31 + 10,
     -1,
     RamAfter::AsItWas,
     "the EEPROM's configuration was loaded into the RAM, and the RAM was written back as it was"},
    {"BackupWritingTheRamBack",
     {"backup", "-o", "OUT"},
     SIGINT,
     frame::kWriteRow,
     3,
     -1,
     RamAfter::AsItWas,
     "the RAM was written back as it was"},
    {"BackupWhoseWriteBackFails",
     {"backup", "-o", "OUT"},
     SIGINT,
     frame::kLoadEeprom,
     1,
     kBeforeTheWriteBack + 4,
     RamAfter::WrittenBackUpToRow3,
     "writing the RAM back failed: the sensor closed the connection during writing row 3; the sensor's RAM now "
     "holds the EEPROM's configuration"},
    {"DiffWithTheEepromAtTheLoad",
     {"diff", "ram", "eeprom"},
     SIGTERM,
     frame::kLoadEeprom,
     1,
     -1,
     RamAfter::AsItWas,
     "the RAM was written back as it was"},
    {"GetTheEepromAtTheLoad",
     {"get", "--eeprom", "-o", "OUT"},
     SIGINT,
     frame::kLoadEeprom,
     1,
     -1,
     RamAfter::AsItWas,
     "the RAM was written back as it was; no file was written"},
    {"SendMidway",
     {"send", "FILE"},
     SIGINT,
     frame::kWriteRow,
     6,
     -1,
     RamAfter::FileUpToRow6,
     "the general parameters and rows 0 to 5 of the file were written into the RAM and confirmed; rows 6 to 30 "
     "are as they were"},
    {"SendToTheEepromBeforeTheStore",
     {"send", "--eeprom", "FILE"},
     SIGHUP,
     frame::kWriteRow,
     31,
     -1,
     RamAfter::FileRamSection,
     "the RAM holds the file, written and confirmed; nothing was stored in the EEPROM"},
    {"RestoreWritingTheRam",
     {"restore", "BACKUP"},
     SIGTERM,
     frame::kWriteRow,
     6,
     -1,
     RamAfter::FileUpToRow6,
     "rows 0 to 5 of the file's RAM section were written into the RAM and confirmed"},
    {"RestoreReadingBackTheEeprom",
     {"restore", "--eeprom", "BACKUP"},
     SIGINT,
     frame::kLoadEeprom,
     1,
     -1,
     RamAfter::FileRamSection,
     "the RAM holds the file's RAM section, the EEPROM its EEPROM section; it was not read back; the EEPROM's "
     "configuration was loaded into the RAM, and the RAM was written back as it was"},
};

INSTANTIATE_TEST_SUITE_P(Signals, CliStopped, ::testing::ValuesIn(kSignalStages),
                         [](const auto &info) { return std::string(info.param.name); });

// Failures say which memory holds what, and a version reply with line noise
// in it is no version.
TEST_F(Cli, FailuresSayWhatEachMemoryHolds)
{
    const backup::Backup b = distinctBackup();
    const QString file = dir.filePath(QStringLiteral("b.txt"));
    writeFile(file, backup::write(b));
    {
        SCOPED_TRACE("restore --eeprom failing in the EEPROM section's rows: nothing was stored");
        sim::Faults f;
        // That makes 7 frames, after which the connection closes. Row 3 was sent but not
        // confirmed, which is why the message keeps it apart from the rows before it and after it.
        f.disconnectAfter = 1 + 2 + 1 + 3; // stop, stop and version (for the change log), general, rows 0 to 2
        sensor.setFaults(f);
        const Result r = runCli(tcp() << QStringLiteral("restore") << QStringLiteral("--eeprom") << file);
        EXPECT_EQ(r.status, 1);
        expectOneLineReason(r, "the general parameters and rows 0 to 2 of the file's EEPROM section were written "
                               "into the RAM and confirmed, row 3 may have reached it; rows 4 to 30 are as they "
                               "were; nothing was stored in the EEPROM");
        EXPECT_FALSE(r.err.contains("the EEPROM may hold")) << r.err.constData();
        EXPECT_EQ(heard(frame::kStoreEeprom), 0);
    }
    {
        SCOPED_TRACE("a backup whose link closes as the load is heard: the load may have happened");
        sensor.clearReceived();
        holdBackup(sensor, b);
        sim::Faults f;
        // 35 frames are answered and the load is the next. The command cannot know whether it took
        // effect, so it has to say "may", even though the check of the RAM shows that it did not.
        f.disconnectAfter = 1 + 1 + 1 + 32; // the load is heard and not acted on
        sensor.setFaults(f);
        const Result r = runCli(tcp() << QStringLiteral("backup"));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains("the sensor's RAM may now hold the EEPROM's configuration (the load was not "
                                   "confirmed)"))
            << r.err.constData();
        EXPECT_FALSE(r.err.contains("RAM now holds")) << r.err.constData();
        EXPECT_EQ(sensor.ram(), b.ram);
    }
    {
        SCOPED_TRACE("a silent general read is named as such, not as row 0");
        sim::Faults f;
        // The general parameters are the first thing get reads after the stop, so the time-out has
        // to be named after them.
        f.silenceAfter = 1; // the stop; nothing after
        sensor.setFaults(f);
        const Result r = runCli(tcp() << QStringLiteral("get"));
        EXPECT_EQ(r.status, 1);
        expectOneLineReason(r, "time-out: no whole reply to reading the general parameters");
        EXPECT_FALSE(r.err.contains("row 0")) << r.err.constData();
    }
    {
        SCOPED_TRACE("noise before the version text");
        sensor.setFaults({});
        // Only the first of the two bytes is named in the reason. Faults are switched off above,
        // so the text alone makes the reply unusable.
        sensor.setVersionText(QByteArray("\x01\xF3", 2) + "TEST SENSOR 1.23");
        const Result r = runCli(tcp() << QStringLiteral("version"));
        EXPECT_EQ(r.status, 1);
        expectOneLineReason(r, "the reply to the version request is no version text (byte 0 is 0x01)");
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST_F(Cli, FactorsWantABackupFile)
{
    const QString param = dir.filePath(QStringLiteral("p.ini"));
    writeFile(param, parameterFile(distinctiveImage()));
    const Result r = runCli(tcp() << QStringLiteral("restore") << QStringLiteral("--factors") << param);
    // A usage error, hence status 2, although the file has to be read to see that it holds no
    // factors. The sensor must still hear nothing.
    EXPECT_EQ(r.status, 2);
    expectOneLineReason(r, "--factors wants a backup file");
    EXPECT_TRUE(sensor.received().isEmpty());
    EXPECT_FALSE(sensor.hasTcpClient());

    // A parameter file is restored like a backup's RAM section.
    const Result sent = runCli(tcp() << QStringLiteral("restore") << param);
    EXPECT_EQ(sent.status, 0) << sent.err.constData();
    EXPECT_EQ(sensor.ram(), distinctiveImage());
}

TEST(Sim, HelpListsTheFaults)
{
    const Result r = runProgram(simPath(), {QStringLiteral("--help")});
    EXPECT_EQ(r.status, 0);
    for (const char *option : {"--silence-after", "--delay", "--corrupt-echo", "--corrupt-command", "--start-word",
                               "--split", "--extra-bytes", "--disconnect-after", "--garbage-ms", "--truncate-after"})
        EXPECT_TRUE(r.out.contains(option)) << option;
}

TEST(Sim, ABadNumberIsAUsageErrorWithTheReason)
{
    for (const QStringList &args : {QStringList{"--noise", "nan"}, QStringList{"--delay", "0x1F"},
                                    QStringList{"--delay"}, QStringList{"--bogus"}}) {
        SCOPED_TRACE(qPrintable(args.join(' ')));
        // A simulator that accepted the argument would go on listening and not end by itself, so a
        // shorter limit than the usual 30 s is set.
        const Result r = runProgram(simPath(), args, {}, 10000);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.startsWith("vantor-sim: ")) << r.err.constData();
        // The message must name the option at fault; mid(2) takes off the two hyphens, so
        // "--noise" is looked for as "noise".
        EXPECT_TRUE(r.err.contains(args[0].mid(2).toLatin1())) << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty()); // no "TCP ..." line: it never listened
    }
}

// ---------------------------------------------------------------- settings file

// Without a link option the program's own settings beside the executable
// choose the link, as they do for VANTOR-Scope; none at all is an error, not
// a guess at the first serial port.
TEST_F(Cli, UsesTheProgramsConnectionSettings)
{
    const QString program = dir.filePath(QStringLiteral("vantor-cli"));
    ASSERT_TRUE(QFile::copy(cliPath(), program));
    const QString settings = dir.filePath(QStringLiteral("ComSettings.cfg"));
    sensor.setVersionText("SETTINGS SENSOR");

    // The copy has no settings file beside it yet, so this run covers the case without any
    // settings.
    Result r = runProgram(program, {QStringLiteral("version")});
    EXPECT_EQ(r.status, 1);
    expectOneLineReason(r, "ComSettings.cfg");

    const QString port = tcp()[1].section(QLatin1Char(':'), 1);
    const QString pty = link(Via::Pty)[1];
    const struct {
        const char *name;
        QByteArray content;
        int status;
        const char *out;
    } cases[] = {
        {"tcp", "1\r\n1\r\n127.0.0.1\r\n" + port.toLatin1() + "\r\n", 0, "SETTINGS SENSOR\n"},
        {"serial device line", "0\r\n1\r\n127.0.0.1\r\n5000\r\n" + pty.toLocal8Bit() + "\r\n", 0, "SETTINGS SENSOR\n"},
        {"port with blanks around it", "1\r\n1\r\n127.0.0.1\r\n  " + port.toLatin1() + " \r\n", 0, "SETTINGS SENSOR\n"},
        {"tcp without a port", "1\r\n1\r\n127.0.0.1\r\n\r\n", 1, ""},
        // What atoi would read as the sensor's port, or as port 1.
        {"port followed by letters", "1\r\n1\r\n127.0.0.1\r\n" + port.toLatin1() + "abc\r\n", 1, ""},
        {"port in another notation", "1\r\n1\r\n127.0.0.1\r\n1e3\r\n", 1, ""},
        {"damaged", "7\r\nx\r\n", 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the settings of the one before; the copied program stays the same.
        writeFile(settings, c.content);
        r = runProgram(program, {QStringLiteral("version")});
        EXPECT_EQ(r.status, c.status) << r.err.constData();
        EXPECT_EQ(r.out, c.out);
        if (c.status != 0)
            expectOneLineReason(r, "ComSettings.cfg");
    }
}

// ---------------------------------------------------------------- the change log

QJsonObject change(const QString &name, const QJsonValue &old, const QString &now)
{
    // One entry of a record's "changes". Values are compared as strings, as the log writes them,
    // and the order of the keys has no influence on the comparison.
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("old"), old}, {QStringLiteral("new"), now}};
}

// restore and send each record what they changed, from what to what, and
// how the write ended; log prints it, as text and as JSON, chosen by sensor
// and time.
TEST_F(Cli, WritesAreRecordedWithTheValuesTheyChanged)
{
    sensor.ram() = distinctiveImage();
    sensor.setVersionText("TEST SENSOR 1.23");
    const size_t cell = static_cast<size_t>(frame::rowWordIndex(2, 2));
    sim::Image first = distinctiveImage();
    first[frame::GeneralWord::Power] = 654;
    first[cell] = 4242;
    // Built on the first image, because that is what the sensor holds when the second file is
    // sent. Only the power differs then, so the second record must have a single change.
    sim::Image second = first;
    second[frame::GeneralWord::Power] = 655;
    const QString firstFile = dir.filePath(QStringLiteral("first.ini")),
                  secondFile = dir.filePath(QStringLiteral("second.ini"));
    writeFile(firstFile, parameterFile(first));
    writeFile(secondFile, parameterFile(second));
    const QString db = dir.filePath(QStringLiteral("chosen.sqlite"));

    // Restores a plain parameter file, which goes into the RAM like the RAM section of a backup;
    // the record therefore names the RAM as its memory.
    Result r = runCli(tcp() << QStringLiteral("restore") << QStringLiteral("--change-log") << db << firstFile);
    ASSERT_EQ(r.status, 0) << r.err.constData();
    r = runCli(tcp() << QStringLiteral("send") << QStringLiteral("--change-log") << db << secondFile);
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    EXPECT_EQ(sensor.ram(), second);
    // The default database was not touched.
    EXPECT_TRUE(changeRecords().isEmpty());

    const QList<QJsonObject> records = changeRecords({QStringLiteral("--change-log"), db});
    ASSERT_EQ(records.size(), 2);
    const QString where = tcp()[1];
    // The log names row words by position, so the third word of row 2 is "w3" although calcmode 3
    // calls that column M. The outcomes differ because restore reads the sensor back, while send
    // relies on the echo to each frame.
    const struct {
        const char *command;
        QString source;
        QJsonArray changes;
        const char *outcome;
    } want[] = {
        {"restore",
         firstFile,
         {change(QStringLiteral("power"), QStringLiteral("777"), QStringLiteral("654")),
          change(QStringLiteral("row 2 w3"), QString::number(distinctiveImage()[cell]), QStringLiteral("4242"))},
         "read back equal"},
        {"send",
         secondFile,
         {change(QStringLiteral("power"), QStringLiteral("654"), QStringLiteral("655"))},
         "written, every frame echo-checked"},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(want[i].command);
        const QJsonObject &o = records[i];
        EXPECT_EQ(o.value(QLatin1String("command")).toString(), QLatin1String(want[i].command));
        EXPECT_EQ(o.value(QLatin1String("program")).toString(), QLatin1String("vantor-cli"));
        EXPECT_EQ(o.value(QLatin1String("sensor")).toString(), where);
        EXPECT_EQ(o.value(QLatin1String("place")).toString(), QStringLiteral("tcp:") + where);
        EXPECT_EQ(o.value(QLatin1String("version")).toString(), QLatin1String("TEST SENSOR 1.23"));
        EXPECT_EQ(o.value(QLatin1String("memory")).toString(), QLatin1String("RAM"));
        EXPECT_EQ(o.value(QLatin1String("source")).toString(), want[i].source);
        EXPECT_EQ(o.value(QLatin1String("changes")).toArray(), want[i].changes);
        EXPECT_EQ(o.value(QLatin1String("outcome")).toString(), QLatin1String(want[i].outcome));
        const QDateTime time = QDateTime::fromString(o.value(QLatin1String("time")).toString(), Qt::ISODate);
        // Ten minutes of tolerance: the check is meant to catch a wrong time zone or a wrong date,
        // not a slow machine.
        EXPECT_LT(std::abs(time.secsTo(QDateTime::currentDateTime())), 600) << qPrintable(time.toString());
    }
    // The list is oldest first, so the identifiers have to rise along it.
    EXPECT_GT(records[1].value(QLatin1String("id")).toInteger(), records[0].value(QLatin1String("id")).toInteger());

    r = runCli({QStringLiteral("log"), QStringLiteral("--change-log"), db, QStringLiteral("--sensor"), where});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("\n  power: 777 -> 654\n  row 2 w3: ")) << r.out.constData();
    EXPECT_TRUE(r.out.contains(": read back equal\n")) << r.out.constData();
    for (const QStringList &none :
         {QStringList{QStringLiteral("--sensor"), QStringLiteral("outlet")},
          QStringList{QStringLiteral("--since"), QDate::currentDate().addDays(2).toString(Qt::ISODate)}})
        EXPECT_TRUE(changeRecords(QStringList{QStringLiteral("--change-log"), db} << none).isEmpty())
            << qPrintable(none.join(' '));
    // Going back a whole day keeps both records in the selection even if midnight passes during
    // the test.
    EXPECT_EQ(changeRecords({QStringLiteral("--change-log"), db, QStringLiteral("--since"),
                             QDate::currentDate().addDays(-1).toString(Qt::ISODate)})
                  .size(),
              2);
    r = runCli({QStringLiteral("log"), QStringLiteral("--since"), QStringLiteral("soon")});
    EXPECT_EQ(r.status, 2);
    expectOneLineReason(r, "--since wants a date");
}

// A restore killed in the middle of its write leaves its record "started";
// the next write to that sensor says so before it writes, and once it is
// over there is nothing to say.
TEST_F(Cli, KilledRestoreIsNamedByTheNextWrite)
{
    const backup::Backup b = distinctBackup();
    holdBackup(sensor, b);
    backup::Backup file = b;
    file.ram[frame::GeneralWord::Power] = 654;
    // Every row word of the file differs from the sensor's, so after the kill the RAM can be told
    // from the finished state.
    for (int i = frame::kGeneralWords; i < frame::kParaWords; ++i)
        file.ram[static_cast<size_t>(i)] ^= 1;
    const QString backupFile = dir.filePath(QStringLiteral("recipe.txt"));
    writeFile(backupFile, backup::write(file));

    bool killed = false;
    int rows = 0;
    Result r = runCli(tcp() << QStringLiteral("restore") << backupFile, [&](QProcess &p) {
        QObject::connect(&sensor, &sim::Simulator::frameReceived, &p, [&, pid = p.processId()](const frame::Words &w) {
            // SIGKILL cannot be caught, so the command has no chance to complete its record or to
            // say anything. What the log holds afterwards was written before the rows went out.
            if (w[1] == frame::kWriteRow && ++rows == 6 && !killed) {
                killed = true;
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        });
    });
    ASSERT_TRUE(killed) << r.err.constData();
    EXPECT_EQ(r.status, -1);
    EXPECT_NE(sensor.ram(), file.ram);
    QList<QJsonObject> records = changeRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value(QLatin1String("outcome")).toString(), QLatin1String("started"));
    const QDateTime time = QDateTime::fromString(records[0].value(QLatin1String("time")).toString(), Qt::ISODate);
    // Follows the form of the warning: the time alone for a record of today, date and time for an
    // older one. Taking the moment from the record makes an exact comparison of the message
    // possible.
    const QString when = time.toString(time.date() == QDate::currentDate() ? QStringLiteral("HH:mm:ss")
                                                                           : QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    r = runCli(tcp() << QStringLiteral("restore") << backupFile);
    ASSERT_EQ(r.status, 0) << r.err.constData();
    // The whole of standard error is compared, so nothing else may be said. Only the file's name
    // appears, without its directory.
    EXPECT_EQ(QString::fromUtf8(r.err), QStringLiteral("vantor-cli: warning: the last restore to %1 at %2 did not "
                                                       "finish: the sensor may hold part of recipe.txt\n")
                                            .arg(tcp()[1], when));
    EXPECT_EQ(sensor.ram(), file.ram);
    records = changeRecords();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].value(QLatin1String("outcome")).toString(), QLatin1String("read back equal"));
    // The RAM read before this write holds the first rows of the killed one.
    const QJsonArray changed = records[1].value(QLatin1String("changes")).toArray();
    // The killed run had already written the power, so 654 was the old value this time and is no
    // change. The rows that it did not reach are.
    EXPECT_FALSE(changed.contains(change(QStringLiteral("power"), QStringLiteral("777"), QStringLiteral("654"))));
    EXPECT_FALSE(changed.isEmpty());

    // The sensor now holds the file and the run before it was completed. A third restore is still
    // recorded, but with no changes, and the warning must be gone.
    r = runCli(tcp() << QStringLiteral("restore") << backupFile);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    EXPECT_TRUE(changeRecords().last().value(QLatin1String("changes")).toArray().isEmpty());
}

// A change log that cannot be written is one warning; the sensor is
// written and read back as without it.
TEST_F(Cli, UnusableChangeLogIsAWarningAndTheRestoreGoesOn)
{
    const QString plain = dir.filePath(QStringLiteral("plain"));
    writeFile(plain, "not a directory\n");
    // A path below an ordinary file cannot be created by any user, root included, so the log is
    // unusable wherever the test runs.
    const QString db = plain + QStringLiteral("/changes.sqlite");
    const QString file = dir.filePath(QStringLiteral("p.ini"));
    writeFile(file, parameterFile(distinctiveImage()));
    for (const char *command : {"restore", "send"}) {
        SCOPED_TRACE(command);
        // Resets the RAM for each command, so the second one cannot pass on what the first one
        // wrote.
        sensor.ram().fill(1);
        Result r = runCli(tcp() << QLatin1String(command) << QStringLiteral("--change-log") << db << file);
        EXPECT_EQ(r.status, 0) << r.err.constData();
        EXPECT_EQ(sensor.ram(), distinctiveImage());
        // One warning for the whole run, not one for each attempt to use the log.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
        EXPECT_TRUE(r.err.startsWith("vantor-cli: warning: change log " + db.toUtf8())) << r.err.constData();
        EXPECT_TRUE(r.err.contains("; the sensor is written all the same\n")) << r.err.constData();
    }
    // One that is not there holds no records; one that is no database fails.
    Result r = runCli({QStringLiteral("log"), QStringLiteral("--change-log"), db});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty());
    // The text file itself is given as the database. Unlike a path that is not there, this is a
    // failure.
    r = runCli({QStringLiteral("log"), QStringLiteral("--change-log"), plain});
    EXPECT_EQ(r.status, 1);
    expectOneLineReason(r, "change log ");
}

// A serial adapter pulled out while the command runs: its device node is
// gone (the system removes it; here a link stands for the node), which is
// another fault than a sensor that is slow to answer.
TEST_F(Cli, APulledSerialAdapterIsSaidToHaveGoneAway)
{
    const QString pty = link(Via::Pty).last();
    const QString path = dir.filePath(QStringLiteral("ttyUSB0"));
    // The command is given a link it can lose. Removing the link stands for the vanished node and
    // leaves the real pseudo-terminal to be closed by the simulator.
    ASSERT_TRUE(QFile::link(pty, path));
    bool pulled = false;
    const Result r = runCli({QStringLiteral("--serial"), path, QStringLiteral("get")}, [&](QProcess &p) {
        QObject::connect(&sensor, &sim::Simulator::frameReceived, &p, [&](const frame::Words &w) {
            // The first read after the stop proves that the port was opened and is in use, so the
            // loss falls into a running exchange and not into the opening.
            if (w[1] == frame::kReadGeneral && !pulled) {
                pulled = true;
                // Not inside the pty's own read handler, which closing ends.
                QTimer::singleShot(0, &sensor, [&] {
                    // The link is removed before the terminal is closed, so the path no longer
                    // exists when the command notices the broken connection.
                    QFile::remove(path);
                    sensor.closePty();
                });
            }
        });
    });
    ASSERT_TRUE(pulled) << r.err.constData();
    EXPECT_EQ(r.status, 1) << r.err.constData();
    EXPECT_TRUE(r.err.contains("the serial device " + path.toUtf8() + " went away")) << r.err.constData();
}

} // namespace

// ---------------------------------------------------------------- one CSV form

// What watch prints and what the recorder writes to a .csv file are one
// form, read by Python's csv and datetime as a spreadsheet or pandas reads
// them: the same header, times with their offset, whole numbers, the row's
// name as one field, non-ASCII intact.
TEST_F(Cli, WatchAndTheRecorderWriteOneCsvThatPythonReads)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "no python3";
    // Makes watch name its calculated columns s, i and M. The recorder's header is made for mode 3
    // below, so both files can be held against one list of names.
    sensor.ram()[frame::GeneralWord::Calcmode] = 3; // s/i/M
    const Result watch = runCli(tcp() << QStringLiteral("watch") << QStringLiteral("-n") << QStringLiteral("3"));
    ASSERT_EQ(watch.status, 0) << watch.err.constData();

    // The recorder's lines, as its .csv file gets them.
    QByteArray recorded = record::header(record::Format::Csv, 3);
    const record::Values v{1000, 2000, 3000, 1200, 1300, 2000, 3, 35, 7, 1};
    // Holds a comma, double quotes and a letter outside ASCII. It comes back as one field only if
    // the writer quotes it and doubles the quotes inside.
    const QString name = QString::fromUtf8("Gr\xC3\xBCn, \"hell\"");
    recorded +=
        record::line(v, QDateTime(QDate(2026, 3, 1), QTime(6, 0, 0, 123), QTimeZone(3600)), record::Format::Csv, name);
    // The second row has no name and the offset of the local time zone, while the row before it
    // has a fixed time at +01:00 whose text can be predicted.
    recorded += record::line(v, QDateTime::currentDateTime(), record::Format::Csv, {});

    QTemporaryDir dir;
    writeFile(dir.filePath("watch.csv"), watch.out);
    writeFile(dir.filePath("record.csv"), recorded);
    // Exits with an error if an assertion does not hold, which the status below shows. It expects
    // 3 rows from watch and 2 from the recorder, a time with an offset in each, and whole numbers
    // from 0 to 65535 in the ten columns between time and name. It prints the name and time of the
    // first row of each file.
    const char *script = R"(
import csv, datetime, sys
header = ["time", "R", "G", "B", "s", "i", "M", "colour", "group", "temperature", "trigger", "name"]
for path, rows in ((sys.argv[1], 3), (sys.argv[2], 2)):
    with open(path, encoding="utf-8", newline="") as f:
        reader = csv.DictReader(f)
        assert reader.fieldnames == header, reader.fieldnames
        got = list(reader)
    assert len(got) == rows, (path, len(got))
    for row in got:
        t = datetime.datetime.fromisoformat(row["time"])
        assert t.utcoffset() is not None, row
        numbers = [int(row[k]) for k in header[1:11]]
        assert all(0 <= n <= 65535 for n in numbers), row
    print(path.rsplit("/", 1)[-1], repr(got[0]["name"]), got[0]["time"])
)";
    const Result py = runProgram(python, {QStringLiteral("-c"), QString::fromLatin1(script), dir.filePath("watch.csv"),
                                          dir.filePath("record.csv")});
    ASSERT_EQ(py.status, 0) << py.err.constData();
    // The names are printed with repr, so an empty one appears as two single quotes: a watch on a
    // sensor without a name leaves the field empty.
    EXPECT_TRUE(py.out.contains("watch.csv ''")) << py.out.constData();
    // The name is in its original form again, without the quoting of the CSV, and the time still
    // has its milliseconds and its own offset.
    EXPECT_TRUE(py.out.contains("record.csv 'Gr\xC3\xBCn, \"hell\"' 2026-03-01T06:00:00.123+01:00"))
        << py.out.constData();
}
