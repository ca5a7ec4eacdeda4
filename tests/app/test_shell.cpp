// Navigation among the work-area panels and the dimming of the controls
// that start transactions, on the real main window.
#include "program_fixture.h"

#include "core/link.h"
#include "ui_calib_panel.h"
#include "ui_data_panel.h"
#include "ui_group_panel.h"
#include "ui_interface_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_recorder_panel.h"
#include "ui_teachtable_panel.h"

#include <QFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>

#include <QPushButton>
#include <QTest>

namespace
{

using Shell = ProgramTest;

// The order is a rule: entry i belongs to ShowChildPanel(i + 1) and to entry i of navButtons(). A
// new panel must be added at the same place in both lists.
std::vector<int> workAreaHandles()
{
    return {interfacepanel, parapanel, ttpanel, grouppanel, recpanel, calibpanel, tapanel};
}

// Same order as workAreaHandles(), as the navigation test pairs the two by index.
std::vector<QWidget *> navButtons()
{
    Ui::MainPanel &m = mainUi();
    return {m.ButtonConnect,  m.ButtonPara,      m.ButtonTeachTable, m.ButtonColorGroups,
            m.ButtonRecorder, m.ButtonCalibrate, m.ButtonTableAttr};
}

// Runs past both ends of the valid range 1 to 7. For -1, 0 and 8 no entry matches, so every
// work-area panel must be hidden and every button unmarked.
TEST_F(Shell, NavigationShowsExactlyOnePanelAndMarksOnlyItsButton)
{
    for (int index = -1; index <= 8; ++index) {
        SCOPED_TRACE(index);
        ShowChildPanel(index);
        const auto handles = workAreaHandles();
        const auto buttons = navButtons();
        for (int i = 0; i < 7; ++i) {
            // Index 3, for instance, matches i = 2: the panel ttpanel and the button
            // ButtonTeachTable.
            const bool chosen = i + 1 == index;
            EXPECT_EQ(PanelVisible(handles[static_cast<size_t>(i)]), chosen) << "panel " << i + 1;
            EXPECT_EQ(GetButtonColor(buttons[static_cast<size_t>(i)]), chosen ? kNavButtonMarked : kNavButtonColor)
                << "button " << i + 1;
        }
    }
    EXPECT_TRUE(PanelVisible(datapanel));
}

// The button is enabled first, so that only showing the panel can have dimmed it.
TEST_F(Shell, ShowingTheConnectionPanelDimsItsAcceptButton)
{
    interfaceUi().ButtonAccept->setEnabled(true);
    QTest::mouseClick(mainUi().ButtonConnect, Qt::LeftButton);
    EXPECT_TRUE(PanelVisible(interfacepanel));
    EXPECT_FALSE(interfaceUi().ButtonAccept->isEnabled());
    QTest::mouseClick(mainUi().ButtonPara, Qt::LeftButton);
    EXPECT_TRUE(PanelVisible(parapanel));
}

// Checks both sides: the listed controls change, and the other named ones on the five panels do
// not. A control newly dimmed by the program fails here until it is added to the list.
TEST_F(Shell, DimmingSetsAndRestoresExactlyTheListedControls)
{
    Ui::MainPanel &m = mainUi();
    const std::vector<QWidget *> listed = {
        m.ButtonSend,
        m.ButtonGet,
        m.ButtonGo,
        m.SelectRAM,
        m.SelectEEPROM,
        m.SelectFILE,
        paraUi().Calcmode,
        paraUi().ButtonCompare,
        interfaceUi().ButtonTryToConnect,
        interfaceUi().ButtonDiscard,
        interfaceUi().ButtonSearch,
        calibUi().ButtonSendCF,
        calibUi().ButtonGetCF,
        calibUi().ButtonCalcCF,
        recUi().EditSelectDataRec,
        recUi().ButtonStartRecord,
        recUi().ButtonStartTrigRec,
        recUi().ButtonSelRecFile,
    };
    // Every other control keeps its state: record it before.
    std::map<QWidget *, bool> others;
    // Widgets without a name are left out: disabling a control also disables its inner children,
    // which would then look like unlisted changes.
    for (int h : {mainpanel, parapanel, interfacepanel, calibpanel, recpanel})
        for (QWidget *w : GetPanel(h)->findChildren<QWidget *>())
            if (std::find(listed.begin(), listed.end(), w) == listed.end() && !w->objectName().isEmpty())
                others[w] = w->isEnabled();

    SetButtonsDimmed(1);
    for (QWidget *w : listed)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    for (const auto &[w, enabled] : others)
        EXPECT_EQ(w->isEnabled(), enabled) << w->objectName().toStdString();
    // STOP has to stay usable while the rest is dimmed, since it is what ends a running loop.
    EXPECT_TRUE(m.ButtonStop->isEnabled());

    // Undimming enables every listed control, without regard to its state before the dimming.
    SetButtonsDimmed(0);
    for (QWidget *w : listed)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    for (const auto &[w, enabled] : others)
        EXPECT_EQ(w->isEnabled(), enabled) << w->objectName().toStdString();
}

// An untouched run flag and a SEND button that is still enabled show that the click led to help
// and not to GO.
TEST_F(Shell, RightClickShowsHelpWithoutStartingATransfer)
{
    QTest::mouseClick(mainUi().ButtonGo, Qt::RightButton);
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_EQ(toolkit::script::shown()[0].title, "INFO!");
    EXPECT_TRUE(toolkit::script::shown()[0].text.startsWith(" Starts data transfer"));
    EXPECT_EQ(CurrentLink().poll, 0);
    EXPECT_TRUE(mainUi().ButtonSend->isEnabled());
}

// close() delivers its event before it returns, so the results can be checked without waiting.
TEST_F(Shell, ClosingTheMainPanelClearsTheRunFlagAndQuits)
{
    CurrentLink().poll = 1;
    GetPanel(mainpanel)->close();
    EXPECT_EQ(CurrentLink().poll, 0);
    EXPECT_TRUE(QuitRequested());
    EXPECT_TRUE(PanelVisible(mainpanel)); // the program, not the window manager, ends the run
}

// Before any read the data panel shows what the modes on the parameter
// panel call for, not every display of the form.
TEST_F(Shell, StartUpShowsOnlyTheDisplaysTheModesInForceCallFor)
{
    QTemporaryDir dir;
    QTcpServer closed;
    // Listening without a port number lets the system pick a free one. Once the server is closed
    // nobody answers there, and the start-up finds no sensor.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refused = closed.serverPort();
    closed.close();
    Ui::ParaPanel &p = paraUi();
    // These settings call for none of the nine displays listed below.
    setRingValue(p.Evalmode, 0);
    setRingValue(p.EditTrigger, 0);
    setRingValue(p.EditExteach, 0);
    groupUi().EditColorGroups->setChecked(false);
    Ui::DataPanel &d = dataUi();
    const std::vector<QWidget *> modeDisplays = {d.DispTrigger, d.LabelTrigger, d.DispGroup, d.LabelGroup, d.LedOUT0,
                                                 d.LedOUT1,     d.LedOUT2,      d.LedOUT3,   d.LedOUT4};
    // Shown on purpose, so that finding them hidden later proves the start-up did it.
    for (QWidget *w : modeDisplays)
        w->setVisible(true); // as the form has them

    // No sensor answers: the start-up ends on the connection panel, with no read.
    QFile settings(dir.filePath(QStringLiteral("ComSettings.cfg")));
    // The file must be written and closed before InitAll() runs, or its contents might still sit
    // in the buffer. The last two lines hold the address and the refused port.
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("1\r\n1\r\n127.0.0.1\r\n" + QByteArray::number(refused) + "\r\n");
    settings.close();
    UseProgramDirectory(dir.path());
    InitAll();
    UseProgramDirectory(QString());

    // isHidden() and not isVisible(), which would also be false just because a parent is not
    // shown. DispCOL is the counter-check that not everything was hidden.
    for (QWidget *w : modeDisplays)
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    EXPECT_FALSE(d.DispCOL->isHidden());
}

// The cell helpers count from 1 and Qt from 0, so cell (1, 1) is item(0, 0). The editor clamps
// 70000 to its maximum, and 65535 reaches the table.
TEST_F(Shell, NumericTableCellsCannotBeEditedBeyondSixteenBits)
{
    ShowChildPanel(NAV_TEACHTABLE);
    QTableWidget *table = ttUi().GridCtt;
    SetTableCellVal(table, 1, 1, 100);
    table->setCurrentCell(0, 0);
    table->editItem(table->item(0, 0));
    // The editor exists only while the cell is being edited, so it can be found only after
    // editItem().
    auto *editor = table->findChild<QSpinBox *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->minimum(), 0);
    EXPECT_EQ(editor->maximum(), 65535);
    editor->setValue(70000);
    emit table->itemDelegate()->commitData(editor); // what Return does in the editor
    EXPECT_EQ(GetTableCellVal(table, 1, 1), 65535);
}

} // namespace
