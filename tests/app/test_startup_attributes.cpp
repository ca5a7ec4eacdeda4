// The indicator colours and row names at start-up: from StartupFile.cfg
// beside the program when there is one, the built-in ones otherwise.
#include "program_fixture.h"

#include "core/attrfile.h"
#include "core/attributes.h"
#include "core/sensor.h"
#include "ui/panels.h"

#include "ui_group_panel.h"
#include "ui_tableattr_panel.h"
#include "ui_teachtable_panel.h"

#include <QFile>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>

#include <array>

namespace
{

// Fifteen colours that repeat down the rows: row r, counted from 0, takes entry r % 15, so r = 15
// and r = 30 both start again at 0xFF0000.
constexpr std::array<int32_t, 15> kBuiltIn = {0xFF0000, 0x80FF00, 0x0000FF, 0x000000, 0xFF80C0,
                                              0xFFFF00, 0x808000, 0x800080, 0x80FFFF, 0xFF0080,
                                              0x400080, 0xFF00FF, 0x008000, 0x408080, 0x800000};

// Takes rows counted from 1 as the colour helpers do, while the table widget counts from 0. A cell
// without an item reads as an empty name.
QString rowName(int row)
{
    const QTableWidgetItem *item = taUi().GridAttr->item(row - 1, 0);
    return item ? item->text() : QString();
}

class StartupAttributes : public ProgramTest
{
  protected:
    void SetUp() override
    {
        Sensor &cs = CurrentSensor();
        ProgramTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        UseProgramDirectory(dir_.path());
        // A connection attempt that fails at once, so start-up is quick.
        QTcpServer server;
        // Port 0 lets the system choose a free port.
        server.listen(QHostAddress::LocalHost, 0);
        // Read before close(), because a server that no longer listens reports port 0.
        const quint16 closed = server.serverPort();
        server.close();
        write("ComSettings.cfg", "1\r\n1\r\n127.0.0.1\r\n" + QByteArray::number(closed) + "\r\n");
        // Whatever an earlier run left in the tables and in sicolarr.
        for (int r = 0; r < 31; ++r)
            SetTableCellBgColor(ttUi().GridCtt, 6, r + 1, 0x111111);
        // The sensor object outlives a test, and the test with a startup file changes its colours,
        // so each test starts from the built-in ones. Entries from 15 on repeat them: entry 44
        // gets kBuiltIn[14].
        std::copy(kBuiltIn.begin(), kBuiltIn.end(), std::begin(cs.sicolarr));
        for (int i = 15; i < kIndicatorColours; ++i)
            cs.sicolarr[i] = kBuiltIn[static_cast<size_t>(i % 15)];
    }
    void TearDown() override
    {
        UseProgramDirectory(QString());
        ProgramTest::TearDown();
    }
    // A failed ASSERT here ends only this helper, not the calling test. The file is closed on
    // return, so its bytes are flushed before InitAll() runs.
    void write(const char *name, const QByteArray &bytes)
    {
        QFile f(dir_.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QTemporaryDir dir_;
};

// The directory is new for each test and SetUp() writes only ComSettings.cfg there, so
// StartupFile.cfg does not exist.
TEST_F(StartupAttributes, WithoutTheFileTheBuiltInColoursAppear)
{
    InitAll();
    for (int r = 0; r < 31; ++r) {
        const int want = kBuiltIn[static_cast<size_t>(r % 15)];
        EXPECT_EQ(GetTableCellBgColor(ttUi().GridCtt, 6, r + 1), want) << r;
        EXPECT_EQ(GetTableCellBgColor(taUi().GridAttr, 2, r + 1), want) << r;
        EXPECT_EQ(GetTableCellBgColor(groupUi().EditGridGroups, 2, r + 1), want) << r;
        EXPECT_EQ(rowName(r + 1), QString()) << r;
    }
    // A missing file is a normal case and must not raise this popup.
    for (const auto &s : toolkit::script::shown())
        EXPECT_NE(s.title, QStringLiteral("ATTENTION!")) << s.text.toStdString();
}

TEST_F(StartupAttributes, TheStartupFileGivesColoursAndNames)
{
    Sensor &cs = CurrentSensor();
    attrfile::Attributes a;
    for (int i = 0; i < kIndicatorColours; ++i)
        a.colours[static_cast<size_t>(i)] = 0x030507 * (i + 1);
    // Names count from 0 and rowName() from 1, so table row 1 shows "row 0".
    for (int k = 0; k < attrfile::kRowNames; ++k)
        a.names[static_cast<size_t>(k)] = QStringLiteral("row %1").arg(k);
    write("StartupFile.cfg", attrfile::encode(a));

    InitAll();
    for (int r = 0; r < 31; ++r) {
        const int want = a.colours[static_cast<size_t>(r)];
        EXPECT_EQ(GetTableCellBgColor(ttUi().GridCtt, 6, r + 1), want) << r;
        EXPECT_EQ(GetTableCellBgColor(taUi().GridAttr, 2, r + 1), want) << r;
        EXPECT_EQ(GetTableCellBgColor(groupUi().EditGridGroups, 2, r + 1), want) << r;
        EXPECT_EQ(rowName(r + 1), QStringLiteral("row %1").arg(r)) << r;
    }
    // The tables show only the first 31 colours; entry 44, here 0x87E23B, shows that later ones
    // are loaded too.
    EXPECT_EQ(cs.sicolarr[44], a.colours[44]);
}

} // namespace
