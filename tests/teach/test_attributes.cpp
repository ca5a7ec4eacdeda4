// Colour groups and table attributes, driven through the real panels.
#include "program_fixture.h"

#include "core/attrfile.h"
#include "core/attributes.h"
#include "core/image.h"
#include "core/sensor.h"
#include "teach/attributes_panel.h"
#include "teach/groups.h"

#include "ui_data_panel.h"
#include "ui_group_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_tableattr_panel.h"
#include "ui_teachtable_panel.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <array>

namespace
{

constexpr uint16_t kDirectHi = 0;
constexpr uint16_t kBinary = 1;
// Matched as a whole by messagesWithText, so each blank and line break counts: one space changed
// in the program's message makes the count 0.
const QString kGroupWarning =
    QStringLiteral(" ATTENTION! \n If OUTMODE=DIRECT HI or DIRECT LO: \n 5 groups are possible! GROUP 0,1,2,3,4. \n If "
                   "OUTMODE=BINARY: \n 31 groups are possible. GROUP 0,1,2.....30.");

// Counts only entries of kind "message", so file dialogs in the same record are left out. The
// record grows until toolkit::script::reset(), so a second message of the same text in one test
// gives 2, not 1.
int messagesWithText(const QString &text)
{
    int n = 0;
    for (const auto &s : toolkit::script::shown())
        n += s.kind == QLatin1String("message") && s.text == text;
    return n;
}

int messagesTitled(const QString &title)
{
    int n = 0;
    for (const auto &s : toolkit::script::shown())
        n += s.kind == QLatin1String("message") && s.title == title;
    return n;
}

// `row` counts from 1, the widget from 0: row 7 reads item 6. A cell that never got an item reads
// as an empty name.
QString rowName(int row)
{
    const QTableWidgetItem *item = taUi().GridAttr->item(row - 1, 0);
    return item ? item->text() : QString();
}

void setRowName(int row, const QString &name)
{
    // item() is null for a cell nobody has filled, and setText on it would crash; setItem hands
    // the new item to the table, which deletes it.
    if (!taUi().GridAttr->item(row - 1, 0))
        taUi().GridAttr->setItem(row - 1, 0, new QTableWidgetItem);
    taUi().GridAttr->item(row - 1, 0)->setText(name);
}

// The indicator cells of teach-table row r in the three tables.
std::array<int, 3> indicatorCells(int r)
{
    // `r` counts from 0 like `sicolarr`, the cell helpers from 1, and they take the column before
    // the row: r = 0 reads (6, 1) in the teach table and (2, 1) in the other two.
    return {GetTableCellBgColor(ttUi().GridCtt, 6, r + 1), GetTableCellBgColor(taUi().GridAttr, 2, r + 1),
            GetTableCellBgColor(groupUi().EditGridGroups, 2, r + 1)};
}

// Fixture that lets each test change the colours, the row names and the program's directory. The
// colours are put back afterwards, but the names are only blanked, so a test that needs names must
// set them itself.
class Attributes : public ProgramTest
{
  protected:
    void SetUp() override
    {
        Sensor &cs = CurrentSensor();
        ProgramTest::SetUp();
        // Copied before the assertion below can leave SetUp: TearDown runs even then, and would
        // write the zeros of `saved_` into `sicolarr`.
        saved_ = std::to_array(cs.sicolarr);
        ASSERT_TRUE(dir_.isValid());
        Program().dir = dir_.path();
    }
    void TearDown() override
    {
        Sensor &cs = CurrentSensor();
        std::copy(saved_.begin(), saved_.end(), std::begin(cs.sicolarr));
        // The names live in the table widget, not in the fixture, so they would carry over into a
        // later test; StartupButtonWritesTheSameFormatAndSaysSo, for one, expects the names after
        // the first to be empty.
        for (int row = 1; row <= 31; ++row)
            setRowName(row, QString());
        ProgramTest::TearDown();
    }
    QString path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir_;
    std::array<int32_t, kIndicatorColours> saved_{};
};

// ------------------------------------------------------------ colour groups

struct GroupEdit {
    const char *name;
    uint16_t outmode;
    int entered;
    bool warns;
};

// Found by GoogleTest through the argument's namespace, so it must stay beside GroupEdit; without
// it a failing case is printed as raw bytes.
void PrintTo(const GroupEdit &c, std::ostream *os)
{
    *os << c.name;
}

class GroupEditCheck : public Attributes, public ::testing::WithParamInterface<GroupEdit>
{
};

// The edit is committed by moving to another row, whose value would give the
// opposite answer: the check must test the cell that was edited.
TEST_P(GroupEditCheck, WarnsOnlyForGroupsTheOutputsCannotCarry)
{
    Sensor &cs = CurrentSensor();
    const GroupEdit &c = GetParam();
    ShowChildPanel(NAV_GROUPS);
    // Ring and sensor record get the same mode, so the result does not depend on which of them the
    // check reads.
    setRingValue(paraUi().EditOutmode, c.outmode);
    cs.outmode = c.outmode;
    QTableWidget *table = groupUi().EditGridGroups;
    // Direct4 fills the column with 31, which would warn, and Binary31 with 0, which would not; a
    // check of the wrong row therefore gives the wrong count.
    for (int row = 1; row <= 31; ++row)
        SetTableCellVal(table, 1, row, c.warns ? 0 : 31);

    QTableWidgetItem *item = table->item(4, 0); // table row 5
    ASSERT_NE(item, nullptr);
    table->setCurrentItem(item);
    table->editItem(item);
    // Stays null unless a visible spin box is found, so the assertion stops the test before keys
    // go to an editor that never opened.
    QAbstractSpinBox *editor = nullptr;
    // Editors of earlier tests linger until their deferred deletion.
    for (auto *e : table->viewport()->findChildren<QAbstractSpinBox *>())
        if (e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr) << "no cell editor opened";
    // The typed digits must replace the 0 or 31 in the cell, not join it.
    editor->selectAll();
    QTest::keyClicks(editor, QByteArray::number(c.entered).constData());
    table->setCurrentCell(9, 0); // commits the editor
    QCoreApplication::processEvents();

    EXPECT_EQ(GetTableCellVal(table, 1, 5), c.entered); // a warning never refuses the value
    EXPECT_EQ(messagesWithText(kGroupWarning), c.warns ? 1 : 0);
}

// DIRECT HI and BINARY are each tried on both sides of their limit, 4 and 5 or 30 and 31, while
// DIRECT LO is tried only above it. The lambda names the tests after the cases, so a name may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Groups, GroupEditCheck,
                         ::testing::Values(GroupEdit{"Direct4", kDirectHi, 4, false},
                                           GroupEdit{"Direct5", kDirectHi, 5, true}, GroupEdit{"DirectLo5", 2, 5, true},
                                           GroupEdit{"Binary30", kBinary, 30, false},
                                           GroupEdit{"Binary31", kBinary, 31, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Attributes, GroupSwitchShowsAndHidesTheGroupDisplay)
{
    Sensor &cs = CurrentSensor();
    setRingValue(paraUi().EditOutmode, kBinary);
    ShowChildPanel(NAV_GROUPS);
    QCheckBox *sw = groupUi().EditColorGroups;
    sw->setChecked(false);
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_EQ(cs.colorgroup, 1);
    // isHidden() tells whether the display itself was hidden, whatever the state of the panel
    // around it; isVisible() would be false on a panel that is not up.
    EXPECT_FALSE(dataUi().DispGroup->isHidden());

    // Opened so that its closing by the second click can be seen; a panel that was never up would
    // pass the last check.
    DisplayPanel(grpbigpanel);
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_EQ(cs.colorgroup, 0);
    EXPECT_TRUE(dataUi().DispGroup->isHidden());
    EXPECT_FALSE(PanelVisible(grpbigpanel));
}

TEST_F(Attributes, ResetGroupTableZeroesGroupsAndKeepsColours)
{
    QTableWidget *table = groupUi().EditGridGroups;
    // Each row gets its own group and its own grey, row 31 for instance 31 and 0x1F1F1F, so a
    // colour that was cleared or moved by mistake shows.
    for (int row = 1; row <= 31; ++row) {
        SetTableCellVal(table, 1, row, static_cast<uint16_t>(row));
        SetTableCellBgColor(table, 2, row, 0x010101 * row);
    }
    ShowChildPanel(NAV_GROUPS);
    QTest::mouseClick(groupUi().ButtonResetGroupTable, Qt::LeftButton);
    for (int row = 1; row <= 31; ++row) {
        EXPECT_EQ(GetTableCellVal(table, 1, row), 0) << row;
        EXPECT_EQ(GetTableCellBgColor(table, 2, row), 0x010101 * row) << row;
    }
}

// ------------------------------------------------------------ table attributes

TEST_F(Attributes, SetRowColorPaintsTheRowInAllThreeTables)
{
    Sensor &cs = CurrentSensor();
    ShowChildPanel(NAV_TABLEATTR);
    Ui::TaPanel &t = taUi();
    // Mode 0 is manual; InitSrcPanel then enables the selectors and the button to match the ring.
    // In mode 1 they are disabled and the click would do nothing.
    setRingValue(t.EditSetColor, 0);
    InitSrcPanel();
    const int before = GetTableCellBgColor(ttUi().GridCtt, 6, 2);
    t.EditRow->setValue(0);
    t.EditColorNumericRow->setCurrentIndex(t.EditColorNumericRow->findText(QStringLiteral("ORANGE")));
    QTest::mouseClick(t.ButtonSetRowColor, Qt::LeftButton);
    EXPECT_EQ(cs.sicolarr[0], 0xFF8000);
    EXPECT_EQ(indicatorCells(0), (std::array<int, 3>{0xFF8000, 0xFF8000, 0xFF8000}));
    EXPECT_EQ(GetTableCellBgColor(ttUi().GridCtt, 6, 2), before);
}

TEST_F(Attributes, ColourModeDimsTheSelectorsAndShowsThePatch)
{
    Ui::TaPanel &t = taUi();
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        setRingValue(t.EditSetColor, mode);
        InitSrcPanel();
        const bool manual = mode == 0;
        EXPECT_EQ(t.EditRow->isEnabled(), manual);
        EXPECT_EQ(t.EditColorNumericRow->isEnabled(), manual);
        EXPECT_EQ(t.ButtonSetRowColor->isEnabled(), manual);
        EXPECT_EQ(dataUi().DispRGB->isHidden(), manual);
    }
}

TEST_F(Attributes, RowNamesAcceptAtMost99Characters)
{
    ShowChildPanel(NAV_TABLEATTR);
    QTableWidget *table = taUi().GridAttr;
    // Makes sure the cell has an item: editItem below needs one, and table->item(2, 0) could be
    // null.
    setRowName(3, QString());
    table->setCurrentCell(2, 0);
    table->editItem(table->item(2, 0));
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr) << "no cell editor opened";
    // 120 characters are typed, 21 more than the 99 the cell may keep; the excess is dropped and
    // the name is still accepted.
    QTest::keyClicks(editor, QString(120, QChar(u'n')));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(rowName(3), QString(attrfile::kNameMax, QChar(u'n')));
}

TEST_F(Attributes, SaveThenLoadRestoresColoursAndNames)
{
    Sensor &cs = CurrentSensor();
    // Each entry differs, from 0x020406 up to 0x5AB50E for entry 44, so a colour stored under the
    // wrong index shows.
    for (int i = 0; i < kIndicatorColours; ++i)
        cs.sicolarr[i] = 0x020406 * (i + 1);
    for (int row = 1; row <= 31; ++row)
        setRowName(row, QStringLiteral("name %1").arg(row));
    setRowName(7, QString(attrfile::kNameMax, QChar(u'q')));
    const auto colours = std::to_array(cs.sicolarr);
    // The first member is the dialog's result: these tests queue 2 for a file that does not exist
    // yet and 1 for one that does.
    toolkit::script::fileAnswers().push_back({2, path("mine.cfg")});
    QTest::mouseClick(taUi().ButtonSaveArray, Qt::LeftButton);
    EXPECT_EQ(toolkit::script::shown().size(), 1u); // the file dialog, no message

    std::fill(std::begin(cs.sicolarr), std::end(cs.sicolarr), 0);
    for (int row = 1; row <= 31; ++row)
        setRowName(row, QStringLiteral("other"));
    toolkit::script::fileAnswers().push_back({1, path("mine.cfg")});
    QTest::mouseClick(taUi().ButtonGetArray, Qt::LeftButton);

    EXPECT_EQ(std::to_array(cs.sicolarr), colours); // entries 31..44 as well
    for (int row = 1; row <= 31; ++row)
        EXPECT_EQ(rowName(row), row == 7 ? QString(99, QChar(u'q')) : QStringLiteral("name %1").arg(row));
    for (int r = 0; r < 31; ++r)
        EXPECT_EQ(indicatorCells(r), (std::array<int, 3>{colours[r], colours[r], colours[r]})) << r;
    EXPECT_EQ(messagesTitled(QStringLiteral("ATTENTION!")), 0);
}

TEST_F(Attributes, StartupButtonWritesTheSameFormatAndSaysSo)
{
    Sensor &cs = CurrentSensor();
    setRowName(1, QStringLiteral("first"));
    QTest::mouseClick(taUi().ButtonSetStartupArray, Qt::LeftButton);
    EXPECT_EQ(messagesWithText(QStringLiteral("File has been saved as \nstartup configuration file.")), 1);
    QFile f(path("StartupFile.cfg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The qualified name is needed: plain `Attributes` is the fixture here. The names not set
    // below keep their default, empty, as the table's cells are.
    attrfile::Attributes expected;
    std::copy(std::begin(cs.sicolarr), std::end(cs.sicolarr), expected.colours.begin());
    expected.names[0] = QStringLiteral("first");
    EXPECT_EQ(f.readAll(), attrfile::encode(expected));
}

TEST_F(Attributes, AFileThatCannotBeWrittenIsReportedAndNeverCalledSaved)
{
    // The parent directory is absent as well, so the startup button fails on this path and the
    // save button on the one queued for it, with one message each.
    Program().dir = path("missing/dir");
    QTest::mouseClick(taUi().ButtonSetStartupArray, Qt::LeftButton);
    toolkit::script::fileAnswers().push_back({2, path("missing/dir/mine.cfg")});
    QTest::mouseClick(taUi().ButtonSaveArray, Qt::LeftButton);
    EXPECT_EQ(messagesWithText(QStringLiteral("File has been saved as \nstartup configuration file.")), 0);
    EXPECT_EQ(messagesTitled(QStringLiteral("ATTENTION!")), 2);
    EXPECT_FALSE(QFile::exists(path("missing/dir/StartupFile.cfg")));
}

TEST_F(Attributes, MissingOrShortFilesKeepWhatTheyDoNotProvide)
{
    Sensor &cs = CurrentSensor();
    for (int i = 0; i < kIndicatorColours; ++i)
        cs.sicolarr[i] = 0x0A0B0C;
    for (int row = 1; row <= 31; ++row)
        setRowName(row, QStringLiteral("kept"));
    // Brings the table cells in line with `sicolarr`, so that the cell checks below start from
    // 0x0A0B0C too.
    ApplyIndicatorColours();

    toolkit::script::fileAnswers().push_back({2, path("nothing-here.cfg")});
    QTest::mouseClick(taUi().ButtonGetArray, Qt::LeftButton);
    EXPECT_EQ(messagesTitled(QStringLiteral("ATTENTION!")), 1);
    EXPECT_EQ(cs.sicolarr[0], 0x0A0B0C);
    EXPECT_EQ(rowName(1), QStringLiteral("kept"));

    // Three colours and no names.
    QFile f(path("short.cfg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One decimal number to a line, right-aligned in ten places: 255 is 0x0000FF, 65280 is
    // 0x00FF00 and 16711680 is 0xFF0000.
    f.write("       255\n     65280\n  16711680\n");
    f.close();
    toolkit::script::fileAnswers().push_back({1, path("short.cfg")});
    QTest::mouseClick(taUi().ButtonGetArray, Qt::LeftButton);
    EXPECT_EQ(messagesTitled(QStringLiteral("ATTENTION!")), 2);
    EXPECT_EQ(indicatorCells(0), (std::array<int, 3>{0x0000FF, 0x0000FF, 0x0000FF}));
    EXPECT_EQ(indicatorCells(2), (std::array<int, 3>{0xFF0000, 0xFF0000, 0xFF0000}));
    // Row index 3 is the first the file says nothing about; entry 44 has no table row and is
    // checked in the array.
    EXPECT_EQ(indicatorCells(3), (std::array<int, 3>{0x0A0B0C, 0x0A0B0C, 0x0A0B0C}));
    EXPECT_EQ(cs.sicolarr[44], 0x0A0B0C);
    EXPECT_EQ(rowName(1), QStringLiteral("kept"));
}

TEST_F(Attributes, CancelledDialogsChangeNothing)
{
    Sensor &cs = CurrentSensor();
    const auto colours = std::to_array(cs.sicolarr);
    QTest::mouseClick(taUi().ButtonGetArray, Qt::LeftButton); // no answer queued: cancel
    QTest::mouseClick(taUi().ButtonSaveArray, Qt::LeftButton);
    EXPECT_EQ(std::to_array(cs.sicolarr), colours);
    EXPECT_EQ(messagesTitled(QStringLiteral("ATTENTION!")), 0);
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(Attributes, EveryNewControlHasItsHelpText)
{
    struct Help {
        QWidget *control;
        const char *title;
        const char *text;
    };
    Ui::TaPanel &t = taUi();
    const Help helps[] = {
        {mainUi().ButtonTableAttr, "Info", " Switch to table attributes."},
        {t.EditSetColor, "Info",
         "Set mode for the row indicator colors. \n\n Manually: Indicator colors can be set manually. \n\n "
         "Automatically: Indicator colors will be set automatically, \n according to the color detected from the "
         "sensor."},
        {t.EditRow, "Info", "Select a row, which should be set."},
        {t.EditColorNumericRow, "Info", "Select a indicator color."},
        {t.ButtonSetRowColor, "Info", "Assign selected color to row."},
        {t.ButtonSaveArray, "Info",
         "Indicator colors and row specifications \n will be saved to a selectable file. \n Attention! The table "
         "attributes will be stored \n at the hard disk and NOT in the sensor."},
        {t.ButtonGetArray, "Info",
         "Indicator colors and row specifications will be \n read from a selectable file from the hard disk \n and "
         "assigned to the teach table and specification table."},
        {t.ButtonSetStartupArray, "Info", "Present table attributes will be set as startup file."},
        {mainUi().ButtonColorGroups, "INFO!", " Swicht to color groups."},
        {groupUi().EditColorGroups, "INFO!", " Activate color groups."},
        {groupUi().ButtonResetGroupTable, "INFO!", " Reset the GROUP TABLE. \n All cells are set to 0."},
    };
    // Manual mode keeps EditRow, EditColorNumericRow and ButtonSetRowColor enabled; a disabled
    // widget would not react to the right click.
    setRingValue(t.EditSetColor, 0);
    InitSrcPanel();
    for (const Help &h : helps) {
        SCOPED_TRACE(h.control->objectName().toStdString());
        ShowChildPanel(GetPanel(grouppanel)->isAncestorOf(h.control) ? NAV_GROUPS : NAV_TABLEATTR);
        // Empties the record, so entry 0 is the help of this control and not of the one before.
        toolkit::script::reset();
        QTest::mouseClick(h.control, Qt::RightButton);
        ASSERT_EQ(toolkit::script::shown().size(), 1u);
        EXPECT_EQ(toolkit::script::shown()[0].title, QString::fromLatin1(h.title));
        EXPECT_EQ(toolkit::script::shown()[0].text, QString::fromLatin1(h.text));
    }
}

} // namespace
