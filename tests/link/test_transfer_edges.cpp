// Parameter transfer and the line check where the sensor fails them: no
// answer to the EEPROM load, a time-out halfway through the row reads, the
// version reply near the serial limit, and the controls a timed-out
// transfer must give back. Against the simulated sensor, for real.
#include "core/link.h"
#include "core/sensor.h"
#include "program_fixture.h"
#include "sensor_images.h"
#include "transfer_controls.h"

#include "core/commands.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/table.h"
#include "ui_data_panel.h"
#include "ui_interface_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_teachtable_panel.h"

#include <QPushButton>
#include <QTest>

namespace
{

std::vector<uint16_t> commands(const sim::Simulator &s)
{
    std::vector<uint16_t> c;
    for (const frame::Words &w : s.received())
        c.push_back(w[1]);
    return c;
}

void expectTimeoutShown()
{
    EXPECT_EQ(CurrentLink().comecho, 0);
    EXPECT_EQ(CurrentLink().poll, 0);
    EXPECT_EQ(dataUi().DispStatus->text(), "TIMEOUT");
    EXPECT_EQ(interfaceUi().DispStatus->text(), "TIMEOUT");
    EXPECT_TRUE(PanelVisible(interfacepanel));
    EXPECT_FALSE(PanelVisible(parapanel));
}

class TransferEdges : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(sensor.listenTcp());
        connectTcp(sensor);
    }

    // Reads `img` from the sensor's RAM, so the variables and the panel show it.
    void readIn(const sim::Image &img)
    {
        sensor.ram() = img;
        Panels().target = RAM;
        GetPara();
        ASSERT_EQ(CurrentLink().comecho, 1);
        ShowChildPanel(NAV_PARA);
        sensor.clearReceived();
    }

    // The variables hold `img`: its general parameters, and the table rows
    // firstRow to lastRow with their groups.
    static void expectVariables(const sim::Image &img, int firstRow, int lastRow)
    {
        Sensor &cs = CurrentSensor();
        EXPECT_EQ(cs.power, img[0]);
        EXPECT_EQ(cs.intlim, img[5]);
        EXPECT_EQ(cs.maxcolno, img[6]);
        for (int r = firstRow; r <= lastRow; ++r) {
            SCOPED_TRACE(r);
            for (int j = 0; j < frame::kRowWords; ++j)
                ASSERT_EQ(cs.ctt[r][j], rowWord(img, r, j));
            ASSERT_EQ(cs.groupbuf[r], img[static_cast<size_t>(frame::groupWordIndex(r))]);
        }
    }
    // The parameter panel and the teach table show `img`.
    static void expectPanel(const sim::Image &img)
    {
        EXPECT_EQ(paraUi().SlidePower->value(), img[0]);
        EXPECT_EQ(paraUi().EditIntlim->value(), img[5]);
        EXPECT_EQ(paraUi().EditMaxcolNo->value(), img[6]);
        for (int r : {0, 4, 5, 30})
            for (int j = 0; j < frame::kRowWords; ++j)
                EXPECT_EQ(GetTableCellVal(ttUi().GridCtt, j + 1, r + 1), rowWord(img, r, j)) << "row " << r;
    }

    sim::Simulator sensor{3};
};

TEST_F(TransferEdges, EepromReadWithoutAnswerToTheLoadChangesNothing)
{
    const sim::Image before = image(0);
    readIn(before);
    sensor.eeprom() = image(1);
    sim::Faults f;
    f.silenceAfter = 0;
    sensor.setFaults(f);

    Panels().target = EEPROM;
    GetPara();
    expectTimeoutShown();
    // The load was the only frame: no parameter was asked for.
    EXPECT_EQ(commands(sensor), std::vector<uint16_t>{frame::kLoadEeprom});
    expectVariables(before, 0, frame::kRows - 1);
    expectPanel(before);
}

TEST_F(TransferEdges, TimeoutDuringTheRowReadsKeepsWhatCameButLeavesThePanel)
{
    Sensor &cs = CurrentSensor();
    const sim::Image before = image(0), after = image(1);
    readIn(before);
    sensor.ram() = after;
    sim::Faults f;
    f.silenceAfter = 1 + 5; // the general parameters and rows 0 to 4
    sensor.setFaults(f);

    GetPara();
    expectTimeoutShown();
    std::vector<uint16_t> asked{frame::kReadGeneral};
    asked.insert(asked.end(), 6, frame::kReadRow);
    EXPECT_EQ(commands(sensor), asked) << "the read stops at the row that timed out";
    // Read so far: in the variables; the rest as before.
    expectVariables(after, 0, 4);
    for (int r = 5; r < frame::kRows; ++r)
        for (int j = 0; j < frame::kRowWords; ++j)
            ASSERT_EQ(cs.ctt[r][j], rowWord(before, r, j)) << "row " << r;
    // The panel was not refreshed.
    expectPanel(before);
}

TEST_F(TransferEdges, VersionReplyOnTheSerialLineMayTakeUpToThreeSeconds)
{
    CloseTCP_IP();
    const struct {
        int delayMs;
        bool accepted;
    } cases[] = {{2600, true}, {3400, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.delayMs);
        sim::Simulator serialSensor{4};
        // Only the version reply is late; the reads after it are prompt.
        QObject::connect(&serialSensor, &sim::Simulator::frameReceived, &serialSensor,
                         [&serialSensor, &c](const frame::Words &w) {
                             sim::Faults f;
                             if (w[1] == frame::kVersion)
                                 f.delayMs = c.delayMs;
                             serialSensor.setFaults(f);
                         });
        connectPty(serialSensor);
        SetStatusText(QStringLiteral("-"));
        ShowChildPanel(NAV_INTERFACE);

        CheckComLine();
        const QString shown = interfaceUi().DispStatus->text();
        if (c.accepted) {
            EXPECT_EQ(shown, QString::fromLatin1(serialSensor.versionText()));
            EXPECT_EQ(CurrentLink().comecho, 1);
            EXPECT_TRUE(interfaceUi().ButtonAccept->isEnabled());
            EXPECT_EQ(serialSensor.received().size(), 2 + 1 + frame::kRows);
        } else {
            EXPECT_EQ(shown, "TIMEOUT");
            EXPECT_FALSE(interfaceUi().ButtonAccept->isEnabled());
            EXPECT_EQ(commands(serialSensor), (std::vector<uint16_t>{frame::kAutoSend, frame::kVersion}));
        }
        CloseRS232();
    }
}

// The dimmed list is the program's own; what it must never lose are the
// controls that start a transfer, GO or a connection attempt.
TEST(DimmedControls, HoldEveryControlThatStartsATransferOrAConnection)
{
    EnsurePanelsLoaded();
    const std::vector<QWidget *> dimmed = transferControls();
    Ui::MainPanel &m = mainUi();
    for (QWidget *w :
         {static_cast<QWidget *>(m.ButtonSend), static_cast<QWidget *>(m.ButtonGet), static_cast<QWidget *>(m.ButtonGo),
          static_cast<QWidget *>(m.SelectRAM), static_cast<QWidget *>(m.SelectEEPROM),
          static_cast<QWidget *>(m.SelectFILE), static_cast<QWidget *>(paraUi().Calcmode),
          static_cast<QWidget *>(interfaceUi().ButtonTryToConnect)})
        EXPECT_NE(std::find(dimmed.begin(), dimmed.end(), w), dimmed.end()) << w->objectName().toStdString();
}

class UndimmedAfterTimeout : public TransferEdges, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(UndimmedAfterTimeout, TransferControlsAreUsableAgain)
{
    QPushButton *button = mainUi().ButtonSend;
    const std::string which = GetParam();
    if (which == "Get")
        button = mainUi().ButtonGet;
    else if (which == "Go")
        button = mainUi().ButtonGo;
    sim::Faults f;
    f.silenceAfter = 0;
    sensor.setFaults(f);
    // While the transfer waits, every one of them is dimmed.
    QStringList enabledMeanwhile;
    QObject::connect(&sensor, &sim::Simulator::frameReceived, &sensor, [&] {
        if (sensor.received().size() == 1)
            for (QWidget *w : transferControls())
                if (w->isEnabled())
                    enabledMeanwhile << w->objectName();
    });

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilLinkFree());
    ASSERT_FALSE(sensor.received().isEmpty()) << "the click started no transfer";
    EXPECT_TRUE(enabledMeanwhile.isEmpty()) << enabledMeanwhile.join(' ').toStdString();
    expectTimeoutShown();
    for (QWidget *w : transferControls())
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Transfers, UndimmedAfterTimeout, ::testing::Values("Send", "Get", "Go"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
