// Parameter transfer, the measuring loop and the line check against the
// simulated sensor; the simulator's record of received frames shows what
// went over the wire.
#include "program_fixture.h"

#include "core/commands.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/table.h"
#include "params/binding.h"
#include "ui_data_panel.h"
#include "ui_interface_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_teachtable_panel.h"

#include <QTest>
#include <QTimer>

namespace
{

// A sensor image with a distinct value in every word the panels can show.
sim::Image distinctImage()
{
    // Row word j of row r is 100 * r + 10 * j + 7, so a misplaced word shows where it came from:
    // row 30, word 4 holds 3047. The group words repeat 0 to 4, so row 30 has group 0.
    sim::Image img{};
    const uint16_t general[16] = {640, 0, 8, 1, 20, 55, 12, 1, 1, 0, 0, 900, 3100, 0, 0xBEEF, 0xCAFE};
    std::copy(std::begin(general), std::end(general), img.begin());
    for (int r = 0; r < frame::kRows; ++r) {
        for (int j = 0; j < frame::kRowWords; ++j)
            img[static_cast<size_t>(frame::rowWordIndex(r, j))] = static_cast<uint16_t>(100 * r + 10 * j + 7);
        img[static_cast<size_t>(frame::groupWordIndex(r))] = static_cast<uint16_t>(r % 5);
    }
    return img;
}

// Word 0 of a frame is the sync word and word 1 the command; what belongs to the command starts at
// word 2.
std::vector<uint16_t> commands(const sim::Simulator &s)
{
    std::vector<uint16_t> c;
    for (const frame::Words &w : s.received())
        c.push_back(w[1]);
    return c;
}

// The general parameters go first, then the 31 rows. The EEPROM store comes last because it copies
// what has arrived in RAM: 32 frames for RAM, 33 for EEPROM.
std::vector<uint16_t> expectedWrite(bool eeprom)
{
    std::vector<uint16_t> c{frame::kWriteGeneral};
    c.insert(c.end(), 31, frame::kWriteRow);
    if (eeprom)
        c.push_back(frame::kStoreEeprom);
    return c;
}

// Here the EEPROM command comes first: the sensor loads its RAM from EEPROM, and the reads that
// follow are the same as for RAM.
std::vector<uint16_t> expectedRead(bool eeprom)
{
    std::vector<uint16_t> c;
    if (eeprom)
        c.push_back(frame::kLoadEeprom);
    c.push_back(frame::kReadGeneral);
    c.insert(c.end(), 31, frame::kReadRow);
    return c;
}

using Transfer = EitherLinkTest;

TEST_P(Transfer, FullReadFromRamAndEepromFillsVariablesAndPanel)
{
    Sensor &cs = CurrentSensor();
    for (bool eeprom : {false, true}) {
        SCOPED_TRACE(eeprom ? "EEPROM" : "RAM");
        const sim::Image img = distinctImage();
        // The memory that is not under test is zeroed, so a read from the wrong one would give
        // zeros instead of the image.
        sensor.ram() = eeprom ? sim::Image{} : img;
        sensor.eeprom() = eeprom ? img : sim::Image{};
        sensor.clearReceived();
        Panels().target = eeprom ? EEPROM : RAM;
        GetPara();
        ASSERT_EQ(CurrentLink().comecho, 1);
        EXPECT_EQ(commands(sensor), expectedRead(eeprom));
        // Word 2 of a row request is the row number. Row 0 is frame 1 after the general read, or
        // frame 2 when the EEPROM load precedes that.
        for (int r = 0; r < frame::kRows; ++r)
            EXPECT_EQ(sensor.received()[static_cast<qsizetype>(r + (eeprom ? 2 : 1))][2], r);
        EXPECT_EQ(cs.power, 640);
        EXPECT_EQ(cs.frei15, 0xBEEF);
        EXPECT_EQ(cs.frei16, 0xCAFE);
        EXPECT_EQ(cs.ctt[30][4], 3047);
        EXPECT_EQ(cs.groupbuf[30], 0);
        // The panel shows what was read.
        EXPECT_EQ(paraUi().SlidePower->value(), 640);
        EXPECT_EQ(paraUi().EditMaxcolNo->value(), 12);
        EXPECT_EQ(paraUi().EditDynWinHi->value(), 3100);
        // The grid takes column before row and counts both from 1, so cell (3, 6) is word 2 of row
        // 5: 527.
        EXPECT_EQ(GetTableCellVal(ttUi().GridCtt, 3, 6), 100 * 5 + 20 + 7);
    }
}

TEST_P(Transfer, FullWriteToRamAndEepromPutsTheImageOnTheWire)
{
    // Start from a known panel: read an image in, change one value by hand.
    sensor.ram() = distinctImage();
    Panels().target = RAM;
    GetPara();
    ASSERT_EQ(CurrentLink().comecho, 1);
    paraUi().SlidePower->setValue(333);
    // Column 2, row 31 of the grid is word 1 of row 30 in the image.
    SetTableCellVal(ttUi().GridCtt, 2, 31, 4444);

    for (bool eeprom : {false, true}) {
        SCOPED_TRACE(eeprom ? "EEPROM" : "RAM");
        sensor.clearReceived();
        // Zeroed in both passes, so that the RAM pass can show that nothing was stored and the
        // EEPROM pass that the whole image was.
        sensor.eeprom() = sim::Image{};
        Panels().target = eeprom ? EEPROM : RAM;
        SendPara();
        ASSERT_EQ(CurrentLink().comecho, 1);
        EXPECT_EQ(commands(sensor), expectedWrite(eeprom));
        // The general words start at frame word 2, so image word 14 (0xBEEF) is found at 16. In a
        // row frame the row number takes word 2 and the row's words start at 3, which puts word 1
        // of row 30 at index 4 of frame 31.
        const auto &general = sensor.received().front();
        EXPECT_EQ(general[0], frame::kSync);
        EXPECT_EQ(general[2], 333);
        EXPECT_EQ(general[16], 0xBEEF);
        EXPECT_EQ(general[17], 0xCAFE);
        const auto &row30 = sensor.received()[31];
        EXPECT_EQ(row30[2], 30);
        EXPECT_EQ(row30[4], 4444);
        EXPECT_EQ(sensor.ram()[0], 333);
        EXPECT_EQ(sensor.ram()[static_cast<size_t>(frame::rowWordIndex(30, 1))], 4444);
        if (eeprom)
            EXPECT_EQ(sensor.eeprom(), sensor.ram());
        else
            EXPECT_EQ(sensor.eeprom(), sim::Image{});
    }
}

INSTANTIATE_TEST_SUITE_P(Link, Transfer, ::testing::Values(true, false), LinkName);

// Every trigger / external-teach pair the sensor can report, read into a
// panel that shows the opposite kind (external teach OFF with an EXT trigger
// before a read with external teach on, and the other way round). The read
// must reach variables and rings unchanged, and a Send right after it must
// put back exactly the words read.
TEST_F(ProgramTest, ReadTriggerAndExternalTeachSurviveAndSendBackUnchanged)
{
    Sensor &cs = CurrentSensor();
    constexpr size_t kTrigger = 8, kExteach = 9;
    struct Case {
        uint16_t trigger, exteach;
    };
    // With external teach off the trigger runs from 0 to 5; with external teach 1 to 3 it is 0 or
    // 1, which makes twelve pairs.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0},
                          {0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}};
    sim::Simulator sensor;
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    Panels().target = RAM;
    // Returns the image it put into RAM, so the caller can compare it with what a later Send
    // writes back.
    const auto readWith = [&](uint16_t trig, uint16_t ext) {
        sim::Image img = distinctImage();
        img[kTrigger] = trig;
        img[kExteach] = ext;
        sensor.ram() = img;
        GetPara();
        return img;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "trigger " << c.trigger << ", external teach " << c.exteach);
        if (c.exteach == 0)
            readWith(1, 1); // SELF with external teach ON: no EXT items in the ring
        else
            readWith(3, 0); // EXT2 with external teach OFF
        ASSERT_EQ(CurrentLink().comecho, 1);

        const sim::Image img = readWith(c.trigger, c.exteach);
        ASSERT_EQ(CurrentLink().comecho, 1);
        EXPECT_EQ(cs.trigger, c.trigger);
        EXPECT_EQ(cs.exteach, c.exteach);
        EXPECT_EQ(ringValue(paraUi().EditTrigger), c.trigger);
        EXPECT_EQ(ringValue(paraUi().EditExteach), c.exteach);

        // With RAM zeroed, the comparison below can succeed only through words that Send wrote. It
        // covers the whole image, table rows and groups included.
        sensor.ram() = sim::Image{};
        SendPara();
        ASSERT_EQ(CurrentLink().comecho, 1);
        EXPECT_EQ(sensor.ram(), img);
    }
}

// Connects over TCP before the test body runs. Tests index the received frames from 0, so
// connecting must leave no frames in the record.
class TcpSession : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(sensor.listenTcp());
        connectTcp(sensor);
    }
    sim::Simulator sensor{5};
};

TEST_F(TcpSession, ChangedEchoWordStopsTheWriteAtThatRow)
{
    const uint16_t badRow = 7;
    // The fault is set when the frame for row 7 arrives, in time to spoil the echo to that same
    // frame; rows 0 to 6 are echoed unchanged.
    QObject::connect(&sensor, &sim::Simulator::frameReceived, &sensor, [this, badRow](const frame::Words &w) {
        if (w[1] == frame::kWriteRow && w[2] == badRow) {
            sim::Faults f;
            f.corruptWord = 5;
            sensor.setFaults(f);
        }
    });
    Panels().target = EEPROM;
    ShowChildPanel(NAV_PARA);
    SendPara();
    EXPECT_EQ(CurrentLink().comecho, 0);
    const auto cmds = commands(sensor);
    // One general frame, rows 0 to 6 and the spoiled row 7 make 9 frames. No store may follow,
    // since that would put a half-written table into EEPROM.
    ASSERT_EQ(cmds.size(), 1u + badRow + 1u);
    EXPECT_EQ(sensor.received().back()[2], badRow);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), frame::kStoreEeprom), 0);
    // A wrong echo is shown with the same text as a missing one, and the program changes from the
    // parameter panel to the connection panel.
    EXPECT_EQ(dataUi().DispStatus->text(), "TIMEOUT");
    EXPECT_EQ(interfaceUi().DispStatus->text(), "TIMEOUT");
    EXPECT_TRUE(PanelVisible(interfacepanel));
    EXPECT_FALSE(PanelVisible(parapanel));
}

TEST_F(TcpSession, EchoMustStartWithTheReplyWord)
{
    // Words are two bytes, high byte first. The request starts with 0x0055 and the reply with
    // 0x00AA, so word 0 is checked against a fixed value and the following words against the
    // request.
    uint8_t request[36] = {0x00, 0x55, 0x00, 0x02, 0x00, 0x03};
    uint8_t reply[36] = {0x00, 0xAA, 0x00, 0x02, 0x00, 0x03};
    EXPECT_TRUE(EchoMatches(reply, request, 3));
    reply[0] = 0x01; // byte 1 is still 0xAA
    EXPECT_FALSE(EchoMatches(reply, request, 3));
    reply[0] = 0x00;
    reply[5] = 0x04; // word 2 differs
    EXPECT_FALSE(EchoMatches(reply, request, 3));
    EXPECT_TRUE(EchoMatches(reply, request, 2)); // words from n on are not compared
}

TEST_F(TcpSession, SilentSensorDuringGoEndsTheLoopWithTimeout)
{
    sim::Faults f;
    // Three requests are answered and the fourth is not, hence the four data requests expected
    // below.
    f.silenceAfter = 3;
    sensor.setFaults(f);
    GetData();
    ASSERT_TRUE(WaitUntilLinkFree());
    EXPECT_EQ(CurrentLink().poll, 0);
    EXPECT_EQ(commands(sensor), std::vector<uint16_t>(4, frame::kDataRequest));
    EXPECT_EQ(dataUi().DispStatus->text(), "TIMEOUT");
    EXPECT_TRUE(PanelVisible(interfacepanel));
}

TEST_F(TcpSession, StopEndsGoAfterTheCurrentExchange)
{
    // STOP arrives while a reply is awaited; that exchange still completes.
    SetStatusText(QStringLiteral("-"));
    sim::Faults f;
    // The first reply comes at about 150 ms and the second at about 300 ms, so STOP at 250 ms
    // falls into the second exchange. That makes two requests in all.
    f.delayMs = 150;
    sensor.setFaults(f);
    QTimer::singleShot(250, mainUi().ButtonStop, [] { QTest::mouseClick(mainUi().ButtonStop, Qt::LeftButton); });
    GetData();
    ASSERT_TRUE(WaitUntilLinkFree());
    EXPECT_EQ(CurrentLink().poll, 0);
    EXPECT_EQ(CurrentLink().bytesToRead, 0);
    const qsizetype sent = sensor.received().size();
    EXPECT_EQ(sent, 2);
    // Longer than the reply delay, so a loop still running would have sent another request by
    // then.
    PauseProcessingEvents(0.2);
    EXPECT_EQ(sensor.received().size(), sent);
    EXPECT_NE(dataUi().DispStatus->text(), "TIMEOUT");
}

TEST_F(TcpSession, LineCheckShowsAll36VersionCharactersAndEnablesAccept)
{
    const QByteArray text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    ASSERT_EQ(text.size(), 36);
    sensor.setVersionText(text);
    ShowChildPanel(NAV_INTERFACE);
    ASSERT_FALSE(interfaceUi().ButtonAccept->isEnabled());
    CheckComLine();
    // QByteArray reads up to the first zero, so a full 36-character text needs the terminating
    // zero at index 36, outside the text itself.
    EXPECT_EQ(QByteArray(CurrentLink().version), text);
    EXPECT_EQ(CurrentLink().version[36], 0);
    EXPECT_EQ(dataUi().DispStatus->text(), QString::fromLatin1(text));
    EXPECT_EQ(interfaceUi().DispStatus->text(), QString::fromLatin1(text));
    EXPECT_TRUE(interfaceUi().ButtonAccept->isEnabled());
    const auto cmds = commands(sensor);
    // A lower bound, because further frames may follow the version request. Automatic sending is
    // switched off first, with 0 in word 2, so that its data cannot be mistaken for the version
    // reply.
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[0], frame::kAutoSend);
    EXPECT_EQ(sensor.received()[0][2], 0);
    EXPECT_EQ(cmds[1], frame::kVersion);
}

TEST_F(TcpSession, NoAnswerToTheVersionRequestLeavesAcceptDimmed)
{
    sim::Faults f;
    // Not even the first frame is answered.
    f.silenceAfter = 0;
    sensor.setFaults(f);
    ShowChildPanel(NAV_INTERFACE);
    const double t0 = Timer();
    CheckComLine();
    // Slightly under the 5 s limit to allow for timer tolerance; it shows that the wait was not
    // cut short.
    EXPECT_GE(Timer() - t0, 4.9); // over TCP the version may take 5 s
    EXPECT_FALSE(interfaceUi().ButtonAccept->isEnabled());
    EXPECT_EQ(interfaceUi().DispStatus->text(), "TIMEOUT");
}

TEST_F(TcpSession, KilledSensorDuringGoEndsInTimeoutAndTheConnectionPanel)
{
    sim::Faults f;
    // The sensor drops the connection in the middle of the loop. Unlike mere silence, this must
    // also clear tcpcon and bring up the TCP Client message, while the status text is still
    // TIMEOUT.
    f.disconnectAfter = 5;
    sensor.setFaults(f);
    GetData();
    ASSERT_TRUE(WaitUntilLinkFree());
    EXPECT_EQ(CurrentLink().poll, 0);
    EXPECT_EQ(CurrentLink().tcpcon, 0);
    EXPECT_EQ(dataUi().DispStatus->text(), "TIMEOUT");
    EXPECT_TRUE(PanelVisible(interfacepanel));
    EXPECT_TRUE(popupTitles().contains("TCP Client"));
}

} // namespace
