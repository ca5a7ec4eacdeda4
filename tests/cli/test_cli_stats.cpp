// vantor-cli stats on record files of both forms, run as the program
// itself: the figures, the window, damaged lines counted, and a one-line
// reason with the right status for what it cannot use.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace
{

// Starts the built command-line program as a child process and checks its exit status, standard
// output and standard error. The fixture writes one sample file of each form into a temporary
// folder before each test, and the tests pass those paths through cli(), or through json() when
// they want the parsed figures of a stats run. The expected numbers are worked out by hand from
// the two sample texts, so a change to a sample row changes the expectations too. The export tests
// also read the written file back, once through stats itself. A run that hangs or crashes keeps
// status -1, which no test expects.
struct CliRun {
    int status = -1;
    QByteArray out, err;
};

CliRun cli(const QStringList &args)
{
    // applicationDirPath() is the folder of the test binary, so the program is found relative to
    // the build tree and not through the PATH or the working directory. It needs a
    // QCoreApplication object to exist.
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli"), args);
    CliRun r;
    // Also false when the program could not be started at all, so a wrong path is reported here
    // too. While waiting, QProcess collects both output channels, so a long output does not block
    // the child.
    if (!p.waitForFinished(20000)) {
        ADD_FAILURE() << "did not finish: " << qPrintable(args.join(' '));
        p.kill();
        // Waits for the killed child to be gone before p is destroyed.
        p.waitForFinished();
        return r;
    }
    // exitCode() means something only after a normal exit; after a crash the status stays -1 and
    // the caller's comparison fails.
    if (p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// As the recorder writes it: zero bytes after every label and in the date
// and time fields, CR LF; one damaged line among three good ones.
const char kDat[] = "DATE\t\0TIME\t\0RED\t\0GREEN\t\0BLUE\t\0X s\t\0Y i\t\0INT M\t\0COLOR\t\0TEMP\t\0\r\n"
                    "03-07-2024\0\0\t14:05:09\0\0\0\0\t1000\t2000\t3000\t1200\t1300\t2000\t3\t35\r\n"
                    "03-07-2024\0\0\t14:05:10\0\0\0\0\t1002\t2000\t3000\t1200\t1300\t2000\t3\t35\r\n"
                    "03-07-2024\0\0\t14:05:1\r\n"
                    "03-07-2024\0\0\t14:05:11\0\0\0\0\t1004\t2000\t3000\t1200\t1300\t2000\t5\t36\r\n";

// The second name holds a comma and is therefore quoted. Local times carry an offset of one hour,
// which the window test needs to tell local time from instant.
const char kCsv[] = "time,R,G,B,X,Y,INT,colour,group,temperature,trigger,name\n"
                    "2026-03-01T06:00:00.123+01:00,10,20,30,40,50,60,1,2,30,0,Red cap\n"
                    "2026-03-01T06:00:01.456+01:00,12,20,30,40,50,60,1,2,31,1,\"Cap, blue\"\n"
                    "2026-03-01T06:00:02.789+01:00,14,20,30,40,50,60,2,0,32,0,Red cap\n";

class CliStats : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The length is given because the text holds zero bytes: taken as a plain C string it
        // would end after the first label, "DATE" and its tab. The 1 taken off is the literal's
        // own terminator.
        dat = write(QStringLiteral("rec.dat"), QByteArray(kDat, sizeof kDat - 1));
        csv = write(QStringLiteral("rec.csv"), QByteArray(kCsv));
    }
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        // f is closed when the function returns, which flushes it, so the program started
        // afterwards finds all the bytes.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }
    QJsonObject json(const QStringList &args)
    {
        const CliRun r = cli(QStringList{QStringLiteral("stats")} << args << QStringLiteral("--json"));
        // EXPECT and not ASSERT, as ASSERT needs a function returning void. After a failure the
        // caller goes on with whatever parsed, at worst an empty object.
        EXPECT_EQ(r.status, 0) << r.err.constData();
        EXPECT_TRUE(r.out.endsWith("}\n"));
        QJsonParseError e{};
        const QJsonDocument d = QJsonDocument::fromJson(r.out, &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << r.out.constData();
        return d.object();
    }
    // gtest builds a new fixture for each test, so each has its own folder, removed with its files
    // at the end.
    QTemporaryDir dir;
    QString dat, csv;
};

TEST_F(CliStats, DatFileByItsOwnLabels)
{
    const QJsonObject o = json({dat});
    // The header and the damaged line count as lines: 1 + 3 good + 1 damaged.
    EXPECT_EQ(o[QStringLiteral("lines")].toInt(), 5);
    EXPECT_EQ(o[QStringLiteral("damaged")].toInt(), 1);
    // The date field is month first: 03-07-2024 is 7 March.
    EXPECT_EQ(o[QStringLiteral("from")].toString(), QStringLiteral("2024-03-07T14:05:09"));
    EXPECT_EQ(o[QStringLiteral("to")].toString(), QStringLiteral("2024-03-07T14:05:11"));
    const QJsonObject columns = o[QStringLiteral("columns")].toObject();
    // QJsonObject keeps its keys sorted, so this is alphabetical and not the order of the file.
    // Date and time are no columns here.
    EXPECT_EQ(columns.keys(), (QStringList{"BLUE", "COLOR", "GREEN", "INT M", "RED", "TEMP", "X s", "Y i"}));
    const QJsonObject red = columns[QStringLiteral("RED")].toObject();
    EXPECT_EQ(red[QStringLiteral("count")].toInt(), 3);
    EXPECT_EQ(red[QStringLiteral("mean")].toDouble(), 1002);
    EXPECT_EQ(red[QStringLiteral("min")].toDouble(), 1000);
    EXPECT_EQ(red[QStringLiteral("max")].toDouble(), 1004);
    // The spread divides by n - 1: 1000, 1002, 1004 lie -2, 0, 2 from the mean, 8 / 2 = 4, root 2.
    // Dividing by n would give about 1.63.
    EXPECT_EQ(red[QStringLiteral("sd")].toDouble(), 2);
    // The default of -1 keeps a missing or null figure from passing as the expected 0.
    EXPECT_EQ(columns[QStringLiteral("GREEN")].toObject()[QStringLiteral("sd")].toDouble(-1), 0);
    const QJsonObject colours = o[QStringLiteral("colours")].toObject();
    EXPECT_EQ(colours.toVariantMap(), (QVariantMap{{"3", 2}, {"5", 1}}));
    EXPECT_FALSE(o.contains(QStringLiteral("names")));
}

TEST_F(CliStats, CsvWithNamesAndOffsets)
{
    const QJsonObject o = json({csv});
    EXPECT_EQ(o[QStringLiteral("lines")].toInt(), 4);
    EXPECT_EQ(o[QStringLiteral("damaged")].toInt(), 0);
    EXPECT_EQ(o[QStringLiteral("from")].toString(), QStringLiteral("2026-03-01T06:00:00.123+01:00"));
    const QJsonObject columns = o[QStringLiteral("columns")].toObject();
    // Twelve labels less time and name, which get no figures.
    EXPECT_EQ(columns.size(), 10);
    EXPECT_EQ(columns[QStringLiteral("temperature")].toObject()[QStringLiteral("mean")].toDouble(), 31);
    EXPECT_EQ(columns[QStringLiteral("group")].toObject()[QStringLiteral("max")].toDouble(), 2);
    // The quotes belong to the CSV form, not to the name.
    EXPECT_EQ(o[QStringLiteral("names")].toObject().toVariantMap(), (QVariantMap{{"Red cap", 2}, {"Cap, blue", 1}}));
}

TEST_F(CliStats, WindowByLocalTimeOrByInstant)
{
    // The .dat's local time as written; the second line alone.
    QJsonObject o = json({dat, QStringLiteral("--from"), QStringLiteral("2024-03-07T14:05:10"), QStringLiteral("--to"),
                          QStringLiteral("2024-03-07T14:05:10")});
    QJsonObject red = o[QStringLiteral("columns")].toObject()[QStringLiteral("RED")].toObject();
    // Both ends of the window are inclusive: from and to are the same second and still select its
    // line.
    EXPECT_EQ(red[QStringLiteral("count")].toInt(), 1);
    EXPECT_EQ(red[QStringLiteral("mean")].toDouble(), 1002);
    EXPECT_TRUE(red[QStringLiteral("sd")].isNull());  // one value has no spread
    EXPECT_EQ(o[QStringLiteral("lines")].toInt(), 5); // read all the same
    // 05:00:01Z is 06:00:01+01:00: the first CSV line (at .123) is before it.
    o = json({csv, QStringLiteral("--from"), QStringLiteral("2026-03-01T05:00:01Z")});
    EXPECT_EQ(o[QStringLiteral("from")].toString(), QStringLiteral("2026-03-01T06:00:01.456+01:00"));
    EXPECT_EQ(o[QStringLiteral("columns")].toObject()[QStringLiteral("R")].toObject()[QStringLiteral("count")].toInt(),
              2);
    // A window that selects nothing: no times, no figures, no colours.
    o = json({csv, QStringLiteral("--to"), QStringLiteral("2026-03-01T05:59:59")});
    // isNull() is true for an explicit null but not for a missing key, so the keys must be there
    // even with nothing to report.
    EXPECT_TRUE(o[QStringLiteral("from")].isNull());
    EXPECT_TRUE(o[QStringLiteral("to")].isNull());
    red = o[QStringLiteral("columns")].toObject()[QStringLiteral("R")].toObject();
    EXPECT_EQ(red[QStringLiteral("count")].toInt(), 0);
    for (const char *k : {"mean", "min", "max", "sd"})
        EXPECT_TRUE(red[QLatin1String(k)].isNull()) << k;
    EXPECT_TRUE(o[QStringLiteral("colours")].toObject().isEmpty());
}

TEST_F(CliStats, TextNamesTheDamage)
{
    const CliRun r = cli({QStringLiteral("stats"), dat});
    EXPECT_EQ(r.status, 0);
    // Lines are numbered from 1 with the header included: header, 14:05:09, 14:05:10, then the
    // short one.
    EXPECT_TRUE(r.out.contains("1 damaged line skipped (line 4: "));
    EXPECT_TRUE(r.out.contains("colours   3: 2, 5: 1\n"));
}

TEST_F(CliStats, RefusesWhatItCannotUse)
{
    const QString junk = write(QStringLiteral("notes.txt"), "shopping list\nmilk\n");
    // Status 1 stands for a file that cannot be used, 2 for a command line that is wrong. A date
    // without a time is no window end, and log does not take --from.
    const struct {
        QStringList args;
        int status;
        const char *says;
    } cases[] = {
        {{QStringLiteral("stats"), junk}, 1, "is no record file"},
        {{QStringLiteral("stats"), dir.filePath(QStringLiteral("missing.dat"))}, 1, "cannot read"},
        {{QStringLiteral("stats"), dir.path()}, 1, "cannot read"},
        {{QStringLiteral("stats"), dat, QStringLiteral("--from"), QStringLiteral("yesterday")}, 2, "--from wants"},
        {{QStringLiteral("stats"), dat, QStringLiteral("--to"), QStringLiteral("2024-03-07")}, 2, "--to wants"},
        {{QStringLiteral("stats")}, 2, "exactly one record file"},
        {{QStringLiteral("stats"), dat, csv}, 2, "exactly one record file"},
        {{QStringLiteral("log"), QStringLiteral("--from"), QStringLiteral("2024-03-07T14:05:09")},
         2,
         "does not go with"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        // Nothing goes to standard output on failure, so a reader of a pipe gets no partial
        // result.
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.constData();
        EXPECT_EQ(r.err.count('\n'), 1);
    }
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    // The marker keeps an unreadable file distinct from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

TEST_F(CliStats, ExportWritesTheWindowAsTheCsvOfWatch)
{
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    CliRun r = cli({QStringLiteral("export"), dat, QStringLiteral("-o"), out});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    // Damage is reported on standard error and does not change the status: the good lines are
    // still exported.
    EXPECT_TRUE(r.err.contains("1 damaged line skipped"));
    // A .dat has neither milliseconds nor an offset, nor group and trigger.
    EXPECT_EQ(contents(out), "time,R,G,B,X,Y,INT,colour,group,temperature,trigger,name\n"
                             "2024-03-07T14:05:09,1000,2000,3000,1200,1300,2000,3,0,35,0,\n"
                             "2024-03-07T14:05:10,1002,2000,3000,1200,1300,2000,3,0,35,0,\n"
                             "2024-03-07T14:05:11,1004,2000,3000,1200,1300,2000,5,0,36,0,\n");
    // What export writes, stats reads back.
    EXPECT_EQ(json({out})[QStringLiteral("columns")]
                  .toObject()[QStringLiteral("R")]
                  .toObject()[QStringLiteral("mean")]
                  .toDouble(),
              1002);

    r = cli({QStringLiteral("export"), csv, QStringLiteral("--from"), QStringLiteral("2026-03-01T06:00:01"),
             QStringLiteral("--columns"), QStringLiteral("R,name,TEMPERATURE"), QStringLiteral("-o"), out});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    // Labels are matched without regard to case but written in the CSV's own spelling. The columns
    // come in the order asked for, name before temperature, with time in front although it was not
    // asked for.
    EXPECT_EQ(contents(out), "time,R,name,temperature\n"
                             "2026-03-01T06:00:01.456+01:00,12,\"Cap, blue\",31\n"
                             "2026-03-01T06:00:02.789+01:00,14,Red cap,32\n");
    // The whole CSV, names quoted as they came.
    r = cli({QStringLiteral("export"), csv, QStringLiteral("-o"), out});
    // The file still held the shorter export from above, so equality also shows that an existing
    // file is replaced as a whole.
    EXPECT_EQ(contents(out), QByteArray(kCsv));
    // A window without lines still gets the header.
    r = cli({QStringLiteral("export"), csv, QStringLiteral("--to"), QStringLiteral("2000-01-01T00:00:00"),
             QStringLiteral("-o"), QStringLiteral("/dev/stdout")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "time,R,G,B,X,Y,INT,colour,group,temperature,trigger,name\n");
}

TEST_F(CliStats, ExportLeavesTheOldFileWhenItCannotWriteTheNew)
{
    const QString out = write(QStringLiteral("old.csv"), "what was there\n");
    const QString junk = write(QStringLiteral("notes.txt"), "shopping list\n");
    // The last two rows fail at the target itself: a folder cannot be written as a file, and on
    // Linux /dev/full accepts the open but fails writes as a full disk would.
    const struct {
        QStringList args;
        int status;
        const char *says;
    } cases[] = {
        {{QStringLiteral("export"), junk, QStringLiteral("-o"), out}, 1, "is no record file"},
        {{QStringLiteral("export"), dat, QStringLiteral("--columns"), QStringLiteral("R,foo"), QStringLiteral("-o"),
          out},
         2,
         "no column \"foo\""},
        {{QStringLiteral("export"), dat, QStringLiteral("--from"), QStringLiteral("now"), QStringLiteral("-o"), out},
         2,
         "--from wants"},
        {{QStringLiteral("export"), dat}, 2, "export wants -o"},
        {{QStringLiteral("export"), dat, QStringLiteral("-o"), dir.path()}, 1, "cannot write"},
        {{QStringLiteral("export"), dat, QStringLiteral("-o"), QStringLiteral("/dev/full")}, 1, "cannot write"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.constData();
        // The .dat has a damaged line, yet a failed export prints its one reason and no damage
        // notice beside it.
        EXPECT_EQ(r.err.count('\n'), 1);
        EXPECT_EQ(contents(out), "what was there\n");
    }
    // The four are rec.dat and rec.csv from SetUp, and old.csv and notes.txt from this test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4); // no temporary file left behind
}

} // namespace
