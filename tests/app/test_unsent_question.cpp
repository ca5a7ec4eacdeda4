// Values not sent are not thrown away without a word: TRY TO CONNECT, GET
// from RAM or EEPROM, the window's close, Ctrl+Q and the teach table's
// RESET TABLE ask first, with the count, before the link is taken, and
// keep them unless the operator gives them up. On the real window with
// real popups.
#include "program_fixture.h"
#include "real_popups.h"

#include "params/unsentloss.h"
#include "params/unsentmarks.h"
#include "ui/linkbar.h"

#include "ui_interface_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_teach_panel.h"
#include "ui_teachtable_panel.h"

#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <functional>
#include <ostream>

namespace
{

class UnsentQuestion : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(sensor.listenTcp());
        connectTcp(sensor);
        Ui::InterfacePanel &ui = interfaceUi();
        setRingValue(ui.EditCommunicationProtocol, PROTOCOL_TCP);
        ui.StringIpAdress->setEditText(QStringLiteral("127.0.0.1"));
        ui.StringPortNumber->setText(QString::number(sensor.tcpPort()));
        select(mainUi().SelectRAM);
        // What a test before left on the panels goes.
        if (UnsentLossCount() > 0)
            toolkit::script::confirmAnswers().push_back(1);
        QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
        toolkit::script::reset();
        RefreshUnsentMarks();
        ASSERT_EQ(UnsentChangeCount(), 0);
        sensor.clearReceived();
    }

    static void select(QAbstractButton *toggle)
    {
        if (!toggle->isChecked())
            QTest::mouseClick(toggle, Qt::LeftButton);
    }
    static void bump(QSpinBox *s) { s->setValue(s->value() < s->maximum() ? s->value() + 1 : s->value() - 1); }
    static void changeParameters()
    {
        Ui::ParaPanel &p = paraUi();
        for (QSpinBox *s : {p.EditAverage, p.EditHold, p.EditIntlim})
            bump(s);
        RefreshUnsentMarks();
        ASSERT_EQ(UnsentChangeCount(), 3);
    }
    // `n` cells of row 1 of the colour teach table.
    static void changeTable(int n)
    {
        QTableWidget *t = ttUi().GridCtt;
        for (int c = 1; c <= n; ++c)
            SetTableCellVal(t, c, 1, static_cast<uint16_t>(GetTableCellVal(t, c, 1) == 1234 ? 1235 : 1234));
        RefreshUnsentMarks();
    }
    static int heardRequests(const sim::Simulator &s) { return static_cast<int>(s.received().size()); }

    sim::Simulator sensor{21};
};

struct Loss {
    const char *name;
    bool table; // the changes lie in the colour teach table
    std::function<void()> press;
    std::function<bool()> wentOn; // the work did what it does
};

void PrintTo(const Loss &l, std::ostream *os)
{
    *os << l.name;
}

void pressCtrlQ()
{
    QWidget *window = GetPanel(mainpanel);
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000));
    QTest::keyClick(mainUi().ButtonGo, Qt::Key_Q, Qt::ControlModifier);
}

bool nothingLeft()
{
    RefreshUnsentMarks();
    return UnsentChangeCount() == 0;
}

const Loss kLosses[] = {
    {"TryToConnect", false, [] { QTest::mouseClick(interfaceUi().ButtonTryToConnect, Qt::LeftButton); },
     [] { return nothingLeft() && CurrentLink().comecho == 1; }},
    {"GetRam", false,
     [] {
         if (!mainUi().SelectRAM->isChecked())
             QTest::mouseClick(mainUi().SelectRAM, Qt::LeftButton);
         QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
     },
     nothingLeft},
    {"GetEeprom", false,
     [] {
         if (!mainUi().SelectEEPROM->isChecked())
             QTest::mouseClick(mainUi().SelectEEPROM, Qt::LeftButton);
         QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
     },
     nothingLeft},
    {"CloseWindow", false, [] { GetPanel(mainpanel)->close(); }, QuitRequested},
    {"CtrlQ", false, pressCtrlQ, QuitRequested},
    {"ResetTable", true,
     [] {
         ShowChildPanel(NAV_TEACHTABLE);
         QTest::mouseClick(ttUi().ButtonResetTable, Qt::LeftButton);
     },
     [] {
         for (int c = 1; c <= 5; ++c)
             if (GetTableCellVal(ttUi().GridCtt, c, 1) != 1)
                 return false;
         return true;
     }},
};

class UnsentLoss : public UnsentQuestion, public ::testing::WithParamInterface<Loss>
{
};

TEST_P(UnsentLoss, AsksWithTheCountKeepsThemByDefaultAndGoesOnOnlyWhenTheyAreGivenUp)
{
    const Loss &l = GetParam();
    if (l.table)
        changeTable(3);
    else
        changeParameters();
    ASSERT_EQ(UnsentLossCount(l.table ? UnsentPart::TeachTable : UnsentPart::All), 3);
    const auto before = [] {
        QList<int> v{paraUi().EditAverage->value(), paraUi().EditHold->value(), paraUi().EditIntlim->value()};
        for (int c = 1; c <= 5; ++c)
            v << GetTableCellVal(ttUi().GridCtt, c, 1);
        return v;
    };
    const QList<int> values = before();
    {
        RealPopups popups; // Return: the default button
        l.press();
        ASSERT_EQ(popups.seen().size(), 1);
        const RealPopups::Seen &box = popups.seen()[0];
        EXPECT_TRUE(box.text.startsWith("3 changes not sent will be lost")) << box.text.toStdString();
        EXPECT_EQ(box.defaultButton, "Keep them");
        EXPECT_EQ(box.escapeButton, "Keep them");
        EXPECT_TRUE(box.buttons.contains("Discard them"));
        EXPECT_FALSE(box.linkBusy) << "the link was taken before the question";
    }
    EXPECT_EQ(before(), values);
    EXPECT_EQ(heardRequests(sensor), 0) << "something was read before the answer";
    RefreshUnsentMarks();
    EXPECT_EQ(UnsentChangeCount(), 3);
    EXPECT_EQ(UnsentChangesShown(), "3 changes not sent");
    EXPECT_FALSE(QuitRequested());
    EXPECT_FALSE(l.wentOn());

    {
        RealPopups popups({QStringLiteral("Discard them")});
        l.press();
        EXPECT_EQ(popups.count("3 changes not sent will be lost"), 1);
    }
    EXPECT_TRUE(l.wentOn());
}

INSTANTIATE_TEST_SUITE_P(Works, UnsentLoss, ::testing::ValuesIn(kLosses),
                         [](const auto &info) { return std::string(info.param.name); });

// A Send, a save to a parameter file and an answer that gave them up each
// end the question for those values; new changes raise it again.
TEST_F(UnsentQuestion, ASendASaveToFileOrTheAnswerEndsTheQuestion)
{
    QTemporaryDir dir;
    const auto confirms = [] {
        int n = 0;
        for (const auto &p : toolkit::script::shown())
            n += p.kind == QLatin1String("confirm") && p.text.contains(QLatin1String("will be lost"));
        return n;
    };
    // Saved to a file: not lost.
    changeParameters();
    select(mainUi().SelectFILE);
    toolkit::script::fileAnswers().push_back({2, dir.filePath(QStringLiteral("kept.ini"))});
    QTest::mouseClick(mainUi().ButtonSend, Qt::LeftButton);
    ASSERT_TRUE(NoteShown().startsWith("Parameter file saved")) << NoteShown().toStdString();
    select(mainUi().SelectRAM);
    QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
    EXPECT_EQ(confirms(), 0);
    EXPECT_TRUE(nothingLeft());

    // Sent: nothing is left to lose.
    changeParameters();
    QTest::mouseClick(mainUi().ButtonSend, Qt::LeftButton);
    QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
    EXPECT_EQ(confirms(), 0);

    // Given up once, for a Get that then found the link busy: the next Get
    // of the same values does not ask again.
    changeParameters();
    toolkit::script::confirmAnswers().push_back(1);
    {
        const LinkToken other = CurrentLink().take();
        QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
    }
    EXPECT_EQ(confirms(), 1);
    RefreshUnsentMarks();
    EXPECT_EQ(UnsentChangeCount(), 3);
    QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
    EXPECT_EQ(confirms(), 1);
    EXPECT_TRUE(nothingLeft());

    // The teach table's RESET TABLE counts what it overwrites, not the
    // parameters beside it.
    changeParameters();
    changeTable(2);
    ShowChildPanel(NAV_TEACHTABLE);
    QTest::mouseClick(ttUi().ButtonResetTable, Qt::LeftButton);
    ASSERT_EQ(confirms(), 2);
    EXPECT_TRUE(toolkit::script::shown().back().text.startsWith("2 changes not sent will be lost"))
        << toolkit::script::shown().back().text.toStdString();
    EXPECT_NE(GetTableCellVal(ttUi().GridCtt, 1, 1), 1);
}

// The teach panel's own RESET TABLE clears its captured frames, and says
// so: the colour teach table is another table.
TEST_F(UnsentQuestion, TheTeachPanelsResetTableSaysWhatItClears)
{
    Ui::TeachPanel &u = teachUi();
    const auto capture = [&u] {
        u.DispTpCounter->setValue(2);
        for (int r = 1; r <= 2; ++r)
            SetTableCellVal(u.GridTpValues, 1, r, static_cast<uint16_t>(100 * r));
    };
    capture();
    {
        RealPopups popups;
        QTest::mouseClick(u.ButtonTpResetTable, Qt::LeftButton);
        ASSERT_EQ(popups.seen().size(), 1);
        const RealPopups::Seen &box = popups.seen()[0];
        EXPECT_TRUE(box.text.contains("clears the 2 frames captured here")) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains("The colour teach table keeps its values")) << box.text.toStdString();
        EXPECT_EQ(box.defaultButton, "Keep them");
    }
    EXPECT_EQ(u.DispTpCounter->value(), 2);
    EXPECT_EQ(GetTableCellVal(u.GridTpValues, 1, 2), 200);
    {
        RealPopups popups({QStringLiteral("Clear them")});
        QTest::mouseClick(u.ButtonTpResetTable, Qt::LeftButton);
        EXPECT_EQ(popups.seen().size(), 1);
    }
    EXPECT_EQ(u.DispTpCounter->value(), 0);
    EXPECT_EQ(GetTableCellVal(u.GridTpValues, 1, 2), 0);
    // Nothing captured: nothing to ask about.
    RealPopups popups;
    QTest::mouseClick(u.ButtonTpResetTable, Qt::LeftButton);
    EXPECT_TRUE(popups.seen().isEmpty());
}

} // namespace

TEST(UnsentLossText, SpeaksOfOneChangeAsOne)
{
    const QString one = unsentLossText(1, QStringLiteral("GET reads the sensor's RAM onto the panels."));
    EXPECT_TRUE(one.startsWith("1 change not sent will be lost!")) << one.toStdString();
    EXPECT_TRUE(one.endsWith("To keep it, send it or save it to a parameter file first.")) << one.toStdString();
    EXPECT_TRUE(unsentLossText(2, {}).endsWith("To keep them, send them or save them to a parameter file first."));
}
