// Saves onto a full disk: the old file stays byte for byte and the operator
// learns why.
#include "full_disk.h"
#include "program_fixture.h"

#include "core/checkedsave.h"
#include "link/connection.h"
#include "ui_interface_panel.h"

#include "core/inputfile.h"

#include <QFileInfo>
#include <QLineEdit>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

namespace
{

// Drives saves into targets that fail or are no regular file, and checks that old content survives
// and that the reason reaches the caller. Failures come from a byte budget put on the save, from a
// disk that is really full, and from device nodes, pipes, sockets and folders at the target path.
// The connection settings and the server history go through the same faults by way of the
// program's own save functions and message boxes. The last test turns to reading and checks which
// inputs are opened and which are refused. These bytes are the old file that must survive.
const QByteArray kOld = "1\r\n2\r\nold-host\r\n502\r\n";

TEST(CheckedSave, AWriteThatStopsAtAnyByteLeavesTheOldFile)
{
    const QByteArray fresh(3000, 'n');
    // budget is how many bytes get through before the save fails. With shortCount the failure
    // shows only as a count that is too small, without a system error, so the reason must come
    // from comparing the two sizes.
    struct Case {
        qint64 budget;
        bool shortCount;
        QString reason;
    };
    const QString full = qt_error_string(ENOSPC);
    // The budgets cover nothing written, the first byte, the middle and one byte short of the
    // 3000.
    const Case cases[] = {
        {0, false, full},
        {1, false, full},
        {1500, false, full},
        {2999, false, full},
        {2999, true, QStringLiteral("Only 2999 of 3000 bytes were written.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.budget);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("ComSettings.cfg"));
        FullDisk::write(name, kOld);
        QString why;
        {
            // The inner scope ends the fault right after the save, before the file and the folder
            // are looked at.
            FailingSaves failing(c.budget, c.shortCount);
            EXPECT_FALSE(saveFileChecked(name, fresh, &why));
        }
        EXPECT_EQ(why, c.reason);
        EXPECT_EQ(FullDisk::read(name), kOld);
        // Hidden files are listed too, so a temporary file left behind by the failed save would
        // show up.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"ComSettings.cfg"}));
    }
    // With room for every byte the same save goes through.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("ComSettings.cfg"));
    FullDisk::write(name, kOld);
    // Exactly 3000 bytes are allowed and the save passes, while 2999 failed above. This pins the
    // limit to the last byte.
    FailingSaves roomy(fresh.size());
    EXPECT_TRUE(saveFileChecked(name, fresh));
    EXPECT_EQ(FullDisk::read(name), fresh);
}

TEST(CheckedSave, AFullFileSystemLeavesTheOldFileAndNamesTheCause)
{
    FullDisk disk(DiskFault::FullTmpfs);
    if (!disk.ready())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString name = disk.filePath(QStringLiteral("ComSettings.cfg"));
    FullDisk::write(name, kOld);
    // Filled only after the old file is in place, as there would be no room for it afterwards.
    disk.fill();
    // Small saves as well as ones larger than a write buffer.
    for (const int size : {30, 3000, 40000}) {
        SCOPED_TRACE(size);
        QString why;
        EXPECT_FALSE(saveFileChecked(name, QByteArray(size, 'n'), &why));
        EXPECT_EQ(why, qt_error_string(ENOSPC));
        EXPECT_EQ(FullDisk::read(name), kOld);
        EXPECT_EQ(disk.entries(), QStringList({"ComSettings.cfg", "filler"}));
    }
    // A new file that cannot be written is not left behind empty.
    EXPECT_FALSE(saveFileChecked(disk.filePath(QStringLiteral("IPComboBox.cfg")), "x"));
    EXPECT_EQ(disk.entries(), QStringList({"ComSettings.cfg", "filler"}));
}

// The two file names belong to the whole program, so each test has to put them back or later tests
// would save into a disk that is gone.
class ConnectionSavesOnFullDisk : public ProgramTest, public ::testing::WithParamInterface<DiskFault>
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Read after the base SetUp and restored before the base TearDown, so the base class finds
        // the names as it left them.
        savedNames = {Program().conSettings, Program().ipComboBox};
    }
    void TearDown() override
    {
        Program().conSettings = savedNames[0];
        Program().ipComboBox = savedNames[1];
        ProgramTest::TearDown();
    }
    QStringList savedNames;
};

TEST_P(ConnectionSavesOnFullDisk, BothFilesKeepTheirContentAndTheOperatorIsToldWhy)
{
    FullDisk disk(GetParam());
    if (!disk.ready())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    Program().conSettings = disk.filePath(QStringLiteral("ComSettings.cfg"));
    Program().ipComboBox = disk.filePath(QStringLiteral("IPComboBox.cfg"));
    const QByteArray oldHistory = writeIpHistory({QStringLiteral("old-host"), QStringLiteral("10.0.0.9")});
    FullDisk::write(Program().conSettings, kOld);
    FullDisk::write(Program().ipComboBox, oldHistory);
    // Both old files must be on the disk before this, since nothing more fits once it is filled.
    disk.fill();

    Ui::InterfacePanel &ui = interfaceUi();
    setRingValue(ui.EditCommunicationProtocol, PROTOCOL_TCP);
    // Host and port differ from the old file, so a save that got through would be seen in the
    // comparison below.
    ui.StringIpAdress->setEditText(QStringLiteral("new-host"));
    ui.StringPortNumber->setText(QStringLiteral("10001"));
    SaveCommunicationSettings();
    UpdateIpHistory();

    EXPECT_EQ(FullDisk::read(Program().conSettings), kOld);
    EXPECT_EQ(FullDisk::read(Program().ipComboBox), oldHistory);
    const auto &shown = toolkit::script::shown();
    // One message for each failed file, in the order of the two calls. The check also guards the
    // indexing in the loop.
    ASSERT_EQ(shown.size(), 2u);
    const struct {
        QString start, file;
    } expected[] = {
        {QStringLiteral("The connection settings could not be saved to\n"), Program().conSettings},
        {QStringLiteral("The server history could not be saved to\n"), Program().ipComboBox},
    };
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(shown[i].title, "ATTENTION!");
        EXPECT_TRUE(shown[i].text.startsWith(expected[i].start)) << shown[i].text.toStdString();
        EXPECT_TRUE(shown[i].text.contains(expected[i].file)) << shown[i].text.toStdString();
        EXPECT_TRUE(shown[i].text.contains(qt_error_string(ENOSPC))) << shown[i].text.toStdString();
    }
}

// The test above runs once for each kind of fault, and DiskFaultName supplies the readable part of
// the test's name.
INSTANTIATE_TEST_SUITE_P(Disk, ConnectionSavesOnFullDisk,
                         ::testing::Values(DiskFault::FullTmpfs, DiskFault::FailingDevice), DiskFaultName);

// ---------------------------------------------------------------- what stands at the target

// A device node of its own in the test's folder, where root may make one:
// a save that replaced it by mistake then harms no device of the machine.
QString deviceNode(const QTemporaryDir &dir, const char *name, const char *system, unsigned minor)
{
    const QString path = dir.filePath(QLatin1String(name));
    // On Linux, character device 1,3 is the null device and 1,7 the full one. Without the right to
    // make nodes mknod fails, and the system's own device is used instead.
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, minor)) == 0)
        return path;
    return QLatin1String(system);
}

bool isCharDevice(const QString &path)
{
    struct stat st {
    };
    // lstat does not follow links, so a symbolic link put in the device's place would not pass for
    // the device.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

TEST(CheckedSave, WhatIsNoRegularFileIsWrittenInPlaceOrRefusedNeverReplaced)
{
    QTemporaryDir dir;
    const QByteArray bytes = "       777\r\n         1\r\n";
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString null = deviceNode(dir, "null", "/dev/null", 3);
    const QString full = deviceNode(dir, "full", "/dev/full", 7);
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString socketPath = dir.filePath(QStringLiteral("socket"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most size - 1 bytes are copied into a zeroed struct, so the path always ends in a zero
    // byte.
    std::strncpy(addr.sun_path, QFile::encodeName(socketPath).constData(), sizeof addr.sun_path - 1);
    // Binding is what creates the socket file at that path; no connection is needed.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

    // A reader on the other end of the pipe, there before the save.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    // Opened with O_NONBLOCK, the read end does not wait for a writer, so one thread can hold both
    // sides of the pipe.
    ASSERT_GE(reader, 0);
    QString why;
    // The 24 bytes fit into the pipe's buffer, so the save can finish before anything is read.
    EXPECT_TRUE(saveFileChecked(fifo, bytes, &why)) << why.toStdString();
    char got[100] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), bytes.size());
    EXPECT_EQ(QByteArray(got), bytes);
    ::close(reader);
    // Nobody reads: said at once rather than waited for.
    why.clear();
    // An ordinary open for writing would wait here until a reader came, and the test would hang.
    EXPECT_FALSE(saveFileChecked(fifo, bytes, &why));
    EXPECT_EQ(why, "no program reads from this FIFO (named pipe)");

    // The null device takes everything and counts as saved, while the full one accepts the open
    // and fails at the write with ENOSPC. The folder and the socket are refused with a reason of
    // their own.
    const struct {
        QString target;
        bool saved;
        QString reason;
    } cases[] = {
        {null, true, {}},
        {full, false, qt_error_string(ENOSPC)},
        {folder, false, QStringLiteral("it is a directory, not a file")},
        {socketPath, false, QStringLiteral("it is a socket, not a file")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        why.clear();
        EXPECT_EQ(saveFileChecked(c.target, bytes, &why), c.saved);
        EXPECT_EQ(why, c.reason);
    }
    ::close(sock);
    struct stat st {
    };
    // Looks at the path itself after all the saves: had one written a new file and renamed it over
    // the target, the pipe would now be a regular file.
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(isCharDevice(null));
    EXPECT_TRUE(isCharDevice(full));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Nothing was left beside them.
    const QStringList expected = null.startsWith(QLatin1String("/dev/"))
                                     ? QStringList({"fifo", "folder", "socket"})
                                     : QStringList({"fifo", "folder", "full", "null", "socket"});
    // QDir::System is needed to list pipes, sockets and device nodes at all. The expected names
    // depend on whether the devices were made in this folder or borrowed from /dev.
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        expected);
}

TEST(CheckedSave, ASymbolicLinkIsFollowedAndStaysALink)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.cfg"));
    const QString link = dir.filePath(QStringLiteral("link.cfg"));
    FullDisk::write(real, kOld);
    // The link's target is relative, so it has to be resolved from the link's folder and not from
    // the current directory.
    ASSERT_TRUE(QFile::link(QStringLiteral("real.cfg"), link));
    EXPECT_TRUE(saveFileChecked(link, "new"));
    // A rename over the link would leave a regular file here and the old content in real.cfg.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(FullDisk::read(real), "new");
    // A link to nothing yet makes the file it names.
    const QString dangling = dir.filePath(QStringLiteral("dangling.cfg"));
    ASSERT_TRUE(QFile::link(QStringLiteral("made.cfg"), dangling));
    EXPECT_TRUE(saveFileChecked(dangling, "made"));
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    // The file is made under the name the link holds, in the link's folder.
    EXPECT_EQ(FullDisk::read(dir.filePath(QStringLiteral("made.cfg"))), "made");
}

TEST(InputFile, OpensFilesAndHandedOnPipesAndRefusesTheRestAtOnce)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.ini"));
    FullDisk::write(file, kOld);
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString null = deviceNode(dir, "null", "/dev/null", 3);
    // The pipe has no writer, so a plain open for reading would wait. It has to be recognised by
    // its type before it is opened.
    const struct {
        QString name;
        QString reason; // empty: opened
    } cases[] = {
        {file, {}},
        {fifo, QStringLiteral("it is a FIFO (named pipe), not a file")},
        {null, QStringLiteral("it is a character device, not a file")},
        {dir.path(), QStringLiteral("it is a directory, not a file")},
        {dir.filePath(QStringLiteral("missing")), qt_error_string(ENOENT)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QFile f;
        QString why;
        // The result and the reason must agree: an opened file leaves why empty, a refused one
        // fills it.
        EXPECT_EQ(openInputFile(f, c.name, &why), c.reason.isEmpty());
        EXPECT_EQ(why, c.reason);
        if (c.reason.isEmpty()) {
            EXPECT_EQ(f.readAll(), kOld);
        }
    }
    EXPECT_EQ(notRegularFileReason(fifo), "it is a FIFO (named pipe), not a file");
    EXPECT_EQ(notRegularFileReason(file), QString());

    // A pipe this program holds, as a shell's <(command) hands one on.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Five bytes fit into the pipe's buffer, so this does not wait for a reader. The write end is
    // closed next, or readAll below would never reach the end.
    ASSERT_EQ(::write(fds[1], "piped", 5), 5);
    ::close(fds[1]);
    QFile piped;
    QString why;
    // The path names a descriptor that is already open, so this pipe is accepted although the one
    // with a name in the folder was refused.
    ASSERT_TRUE(openInputFile(piped, QStringLiteral("/dev/fd/%1").arg(fds[0]), &why)) << why.toStdString();
    EXPECT_EQ(piped.readAll(), "piped");
    ::close(fds[0]);
}

} // namespace
