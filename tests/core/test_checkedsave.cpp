// Saves onto a full disk: the old file stays byte for byte and the operator
// learns why.
#include "full_disk.h"
#include "program_fixture.h"

#include "core/checkedsave.h"
#include "link/connection.h"
#include "ui_interface_panel.h"

#include <QLineEdit>

namespace {

const QByteArray kOld = "1\r\n2\r\nold-host\r\n502\r\n";

TEST(CheckedSave, AWriteThatStopsAtAnyByteLeavesTheOldFile)
{
    const QByteArray fresh(3000, 'n');
    struct Case {
        qint64 budget;
        bool shortCount;
        QString reason;
    };
    const QString full = qt_error_string(ENOSPC);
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
            FailingSaves failing(c.budget, c.shortCount);
            EXPECT_FALSE(saveFileChecked(name, fresh, &why));
        }
        EXPECT_EQ(why, c.reason);
        EXPECT_EQ(FullDisk::read(name), kOld);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"ComSettings.cfg"}));
    }
    // With room for every byte the same save goes through.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("ComSettings.cfg"));
    FullDisk::write(name, kOld);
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

class ConnectionSavesOnFullDisk : public ProgramTest, public ::testing::WithParamInterface<DiskFault> {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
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
    disk.fill();

    Ui::InterfacePanel &ui = interfaceUi();
    setRingValue(ui.EditCommunicationProtocol, PROTOCOL_TCP);
    ui.StringIpAdress->setEditText(QStringLiteral("new-host"));
    ui.StringPortNumber->setText(QStringLiteral("10001"));
    SaveCommunicationSettings();
    UpdateIpHistory();

    EXPECT_EQ(FullDisk::read(Program().conSettings), kOld);
    EXPECT_EQ(FullDisk::read(Program().ipComboBox), oldHistory);
    const auto &shown = toolkit::script::shown();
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

INSTANTIATE_TEST_SUITE_P(Disk, ConnectionSavesOnFullDisk,
                         ::testing::Values(DiskFault::FullTmpfs, DiskFault::FailingDevice), DiskFaultName);

} // namespace
