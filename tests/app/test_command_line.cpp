// vantor-scope's command line: its own options, and a mistyped one refused
// before any window opens.
#include "app/shell.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace
{

// Checks the command line at two levels. ParseStartOptions is called directly with argument lists,
// and its result is read field by field; then the built program is run as a child process, and its
// exit status and both output streams are compared. An error text must name the argument at fault,
// which is what the tables of bad cases hold beside each list.
TEST(StartOptions, OwnOptionsAreTakenAndAnythingElseIsNamed)
{
    const auto parse = [](QStringList args) {
        // Argument 0 is the program's name, as in argv, so parse({}) stands for a start without
        // arguments.
        args.prepend(QStringLiteral("vantor-scope"));
        return ParseStartOptions(args);
    };
    StartOptions o = parse({});
    EXPECT_TRUE(o.error.isEmpty());
    EXPECT_FALSE(o.go || o.viewer || o.help || o.version);
    o = parse({"--go"});
    EXPECT_TRUE(o.go && o.error.isEmpty());
    o = parse({"--view", "--go"}); // a file may have any name
    EXPECT_TRUE(o.viewer && o.error.isEmpty());
    EXPECT_EQ(o.viewFile, "--go");
    EXPECT_FALSE(o.go);
    const struct {
        QStringList args;
        const char *named;
    } bad[] = {
        {{"--bogus"}, "--bogus"},       {{"--go", "-x"}, "-x"}, {{"--view"}, "--view"},
        {{"record.csv"}, "record.csv"}, {{"--gogo"}, "--gogo"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        EXPECT_TRUE(parse(c.args).error.contains(QLatin1String(c.named))) << parse(c.args).error.toStdString();
    }
}

TEST(StartOptions, TcpAndSerialMakeALineWithTheNamesOfVantorCli)
{
    const auto parse = [](QStringList args) {
        args.prepend(QStringLiteral("vantor-scope"));
        return ParseStartOptions(args);
    };
    // Both options are mixed on purpose: the places must come out in the order given, not grouped
    // by kind.
    StartOptions o = parse({"--tcp", "10.0.0.7:5000=press", "--serial", "/dev/ttyUSB0=oven", "--tcp", "[fd00::7]:5001",
                            "--serial", "/dev/ttyS1", "--go"});
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_TRUE(o.go);
    ASSERT_EQ(o.line.size(), 4);
    EXPECT_EQ(o.line[0].name, "press");
    EXPECT_EQ(o.line[0].where(), "10.0.0.7:5000");
    EXPECT_EQ(o.line[1].device, "/dev/ttyUSB0");
    EXPECT_EQ(o.line[1].name, "oven");
    // Without "=name" the name is made from the place: the brackets go and each colon becomes an
    // underscore, so [fd00::7]:5001 gives fd00__7_5001. A serial device gives the last part of its
    // path.
    EXPECT_EQ(o.line[2].name, "fd00__7_5001");
    EXPECT_EQ(o.line[3].name, "ttyS1");
    // The cases are a missing argument, a missing port, port 0, one name used by both a TCP and a
    // serial sensor, and a name with a space.
    const struct {
        QStringList args;
        const char *named;
    } bad[] = {
        {{"--tcp"}, "--tcp"},
        {{"--serial"}, "--serial"},
        {{"--tcp", "host"}, "host"},
        {{"--tcp", "host:0"}, "host:0"},
        {{"--tcp", "a:1=x", "--serial", "/dev/ttyS0=x"}, "\"x\""},
        {{"--serial", "/dev/ttyS0=a b"}, "a b"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        const QString error = parse(c.args).error;
        EXPECT_TRUE(error.contains(QLatin1String(c.named))) << error.toStdString();
    }
}

// A status of -1 means no normal exit, so a crash or a timeout can match neither the 0 nor the 2
// the test expects.
struct ScopeRun {
    int status = -1;
    QByteArray out, err;
};

ScopeRun runScope(const QStringList &args)
{
    QProcess p;
    // The path starts from the test binary's own directory, so the working directory does not
    // matter.
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-scope"), args);
    ScopeRun r;
    if (!p.waitForFinished(20000)) {
        // A program that started its window instead of refusing.
        p.kill();
        p.waitForFinished();
        return r;
    }
    // QProcess gives a meaningful exit code for a normal exit only; after a crash the status stays
    // -1.
    if (p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

TEST(CommandLine, UnknownOptionsAndMissingArgumentsAreUsageErrors)
{
    // The argument at fault is last in each list, since the check below looks for args.last() in
    // the message. In the final list -platform and its value belong to Qt and must not be what is
    // refused.
    for (const QStringList &args : {QStringList{"--bogus"}, QStringList{"--view"}, QStringList{"--go", "stray"},
                                    QStringList{"-platform", "offscreen", "--bogus"}}) {
        SCOPED_TRACE(qPrintable(args.join(' ')));
        const ScopeRun r = runScope(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.startsWith("vantor-scope: ")) << r.err.constData();
        EXPECT_TRUE(r.err.contains(args.last().toLatin1())) << r.err.constData();
        EXPECT_TRUE(r.err.contains("Usage: vantor-scope")) << r.err.constData();
        // The usage text of a refused start goes to standard error, so a script reading standard
        // output gets nothing.
        EXPECT_TRUE(r.out.isEmpty());
    }
    // The toolkit's own options are still the toolkit's.
    const ScopeRun r = runScope({"-platform", "offscreen", "--version"});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.out.startsWith("vantor-scope ")) << r.out.constData();
}

} // namespace
