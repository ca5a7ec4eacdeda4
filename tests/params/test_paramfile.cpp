// The parameter file's one-column format.
#include "params/paramfile.h"

#include <gtest/gtest.h>

namespace {

TEST(ParameterFile, NumbersAreRightAlignedInTenCharactersWithCrLf)
{
    const uint16_t values[] = {0, 65535, 42};
    EXPECT_EQ(writeNumberColumn(values, 3), QByteArray("         0\r\n     65535\r\n        42\r\n"));
}

TEST(ParameterFile, ReadsBackWhatWasWrittenWhateverTheLineEndsAndPadding)
{
    uint16_t image[202];
    for (int i = 0; i < 202; ++i)
        image[i] = static_cast<uint16_t>(i * 321);
    const auto back = readNumberColumn(writeNumberColumn(image, 202), 202);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::equal(back->begin(), back->end(), image));

    const auto loose = readNumberColumn("7   \n  8\n9", 3);
    ASSERT_TRUE(loose.has_value());
    EXPECT_EQ(*loose, (std::vector<uint16_t>{7, 8, 9}));
}

TEST(ParameterFile, IncompleteOrForeignFilesAreRefusedWhole)
{
    EXPECT_FALSE(readNumberColumn("1\r\n2\r\n", 3).has_value());
    EXPECT_FALSE(readNumberColumn("1\r\nabc\r\n3\r\n", 3).has_value());
    EXPECT_FALSE(readNumberColumn("1\r\n65536\r\n3\r\n", 3).has_value());
    EXPECT_FALSE(readNumberColumn("1\r\n-2\r\n3\r\n", 3).has_value());
}

} // namespace

#include "program_fixture.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using ParameterFileTransfer = ProgramTest;

TEST_F(ParameterFileTransfer, SendAndGetWithFileSelectedSaveAndLoadThePanel)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Parameter.ini"));
    QTest::mouseClick(mainUi().SelectFILE, Qt::LeftButton);
    ASSERT_EQ(target, DATFILE);

    paraUi().SlidePower->setValue(812);
    paraUi().EditHold->setValue(4242);
    toolkit::script::fileAnswers().push_back({2, path});
    QTest::mouseClick(mainUi().ButtonSend, Qt::LeftButton);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count('\n'), 202);

    paraUi().SlidePower->setValue(1);
    paraUi().EditHold->setValue(1);
    toolkit::script::fileAnswers().push_back({1, path});
    QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
    EXPECT_EQ(paraUi().SlidePower->value(), 812);
    EXPECT_EQ(paraUi().EditHold->value(), 4242);

    // A cancelled dialog and a broken file change nothing.
    QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
    QFile broken(dir.filePath(QStringLiteral("broken.ini")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("1\r\n2\r\n");
    broken.close();
    toolkit::script::fileAnswers().push_back({1, broken.fileName()});
    QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
    EXPECT_EQ(paraUi().SlidePower->value(), 812);
    EXPECT_EQ(toolkit::script::shown().back().title, "ATTENTION!");
    QTest::mouseClick(mainUi().SelectRAM, Qt::LeftButton);
}

} // namespace
