// vantor-cli and the files it is given: what is no regular file is written
// as it is or refused, never replaced, and never waited for; a backup keeps
// what the sensor held even outside its range, and restore writes that only
// when told to.
#include "core/backupfile.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

struct Outcome {
    int status = -1; // -1: crashed, hung or did not start
    QByteArray out, err;
};

// The program to its end while this thread's event loop keeps the
// simulator answering; `program` runs under /bin/sh when `shell` is set.
Outcome run(const QStringList &args, bool shell = false)
{
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli");
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (shell)
        p.start(QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + args.join(' '), cli});
    else
        p.start(cli, args);
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    Outcome r;
    if (p.state() != QProcess::NotRunning) {
        ADD_FAILURE() << "still running: " << qPrintable(args.join(' '));
        p.kill();
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit && p.error() != QProcess::FailedToStart) {
        r.status = p.exitCode();
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CliFiles : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(sensor.listenTcp()); }
    QStringList tcp() const { return {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sensor.tcpPort())}; }
    QString fifo()
    {
        const QString path = dir.filePath(QStringLiteral("fifo"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }
    bool isFifo(const QString &path) const
    {
        struct stat st {
        };
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    }

    sim::Simulator sensor{3};
    QTemporaryDir dir;
};

TEST_F(CliFiles, GetWritesIntoAPipeAndADeviceAsTheyAre)
{
    const QString pipe = fifo();
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Outcome r = run(tcp() << QStringLiteral("get") << QStringLiteral("-o") << pipe);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    QByteArray got(8192, '\0');
    const ssize_t n = ::read(reader, got.data(), static_cast<size_t>(got.size()));
    ::close(reader);
    ASSERT_GT(n, 0);
    EXPECT_EQ(got.left(n).count("\r\n"), frame::kParaWords);
    EXPECT_TRUE(isFifo(pipe));

    // Without a reader the save fails at once instead of waiting for one.
    r = run(tcp() << QStringLiteral("get") << QStringLiteral("-o") << pipe);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("no program reads from this FIFO")) << r.err.constData();
    EXPECT_TRUE(isFifo(pipe));

    // A full device is a failure; root may make one of its own here, which
    // a save that replaced it would harm no one by.
    QString full = dir.filePath(QStringLiteral("full"));
    if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        full = QStringLiteral("/dev/full");
    r = run(tcp() << QStringLiteral("get") << QStringLiteral("-o") << full);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(qPrintable(qt_error_string(ENOSPC)))) << r.err.constData();
    struct stat st {
    };
    ASSERT_EQ(::lstat(QFile::encodeName(full).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // Standard output named as a file goes where the shell sent it, after
    // what is there already.
    const QString log = dir.filePath(QStringLiteral("log.txt"));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("before\n");
    f.close();
    r = run(tcp() << QStringLiteral("get") << QStringLiteral("-o") << QStringLiteral("/dev/stdout")
                  << QStringLiteral(">>") << log,
            true);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    const QByteArray text = readAll(log);
    EXPECT_TRUE(text.startsWith("before\n")) << text.constData();
    EXPECT_EQ(text.count("\r\n"), frame::kParaWords);
}

TEST_F(CliFiles, SendRefusesANamedPipeAtOnceAndReadsAPipeHandedOn)
{
    const QString file = dir.filePath(QStringLiteral("p.ini"));
    sensor.ram()[0] = 654;
    Outcome r = run(tcp() << QStringLiteral("get") << QStringLiteral("-o") << file);
    ASSERT_EQ(r.status, 0) << r.err.constData();
    sensor.ram()[0] = 1;

    // No program writes to it: open() would have waited for ever.
    r = run(tcp() << QStringLiteral("send") << fifo());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("fifo: it is a FIFO (named pipe), not a file")) << r.err.constData();
    EXPECT_EQ(sensor.ram()[0], 1);

    r = run(tcp() << QStringLiteral("send") << QStringLiteral("<(cat %1)").arg(file), true);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_EQ(sensor.ram()[0], 654);

    r = run(tcp() << QStringLiteral("send") << dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("it is a directory, not a file")) << r.err.constData();
}

// A sensor holding a value its control cannot show: the backup keeps it
// with a warning, diff reads the file, and restore writes it only with
// --force.
TEST_F(CliFiles, AValueOutsideItsRangeIsBackedUpDiffedAndRestoredOnlyWithForce)
{
    sensor.ram()[1] = 6144; // pmode, 0..1
    const QString file = dir.filePath(QStringLiteral("b.txt"));
    Outcome r = run(tcp() << QStringLiteral("backup") << QStringLiteral("-o") << file);
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.err.contains("vantor-cli: warning: [ram] pmode 6144 is not one of 0..1; backed up as the sensor "
                               "holds it\n"))
        << r.err.constData();
    const QByteArray text = readAll(file);
    EXPECT_TRUE(text.contains("# pmode 6144 is not one of 0..1: kept as the sensor held it; restore writes it only "
                              "with --force\npmode = 6144\n"))
        << text.constData();

    r = run({QStringLiteral("diff"), file, file});
    EXPECT_EQ(r.status, 0) << r.out.constData() << r.err.constData();
    r = run(tcp() << QStringLiteral("diff") << file << QStringLiteral("ram"));
    EXPECT_EQ(r.status, 0) << r.out.constData() << r.err.constData();

    sensor.ram()[1] = 0;
    r = run(tcp() << QStringLiteral("restore") << file);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains(qPrintable(QStringLiteral("b.txt:%1: [ram] pmode 6144 is not one of 0..1; nothing was "
                                                         "sent (--force writes it as it stands)")
                                              .arg(text.left(text.indexOf("\npmode = ")).count('\n') + 2))))
        << r.err.constData();
    EXPECT_EQ(sensor.ram()[1], 0);

    r = run(tcp() << QStringLiteral("restore") << QStringLiteral("--force") << file);
    EXPECT_EQ(r.status, 0) << r.out.constData() << r.err.constData();
    EXPECT_TRUE(r.err.contains("written as it stands (--force)")) << r.err.constData();
    EXPECT_EQ(sensor.ram()[1], 6144);
}

} // namespace
