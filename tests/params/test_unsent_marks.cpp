// Values on the panels that the sensor does not hold: marked on their
// controls and cells and counted on the link bar, against what the last
// Send or Get confirmed, on the real window and a simulated sensor.
#include "program_fixture.h"
#include "sensor_images.h"

#include "core/frame.h"
#include "core/sensor.h"
#include "params/unsentmarks.h"
#include "ui/linkbar.h"
#include "ui_group_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_teachtable_panel.h"

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace
{

class UnsentMarks : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(sensor.listenTcp());
        connectTcp(sensor);
        // As the line check tells the bar after a connection: a loss from
        // here on is a lost link, not "No link yet".
        ShowLinkState(eventlog::LinkState::Connected, QStringLiteral("VANTOR-SIM"));
        sensor.ram() = image(0);
        QTest::mouseClick(mainUi().SelectRAM, Qt::LeftButton);
        press(mainUi().ButtonGet);
        ASSERT_EQ(CurrentLink().comecho, 1);
    }
    // A press of the operator, and what the event loop does right after it.
    static void press(QWidget *button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static QTableWidget *teach() { return ttUi().GridCtt; }
    static QTableWidget *groups() { return groupUi().EditGridGroups; }

    sim::Simulator sensor{11};
};

TEST_F(UnsentMarks, AChangeIsMarkedWhereItIsUntilSendConfirmsIt)
{
    EXPECT_EQ(UnsentChangeCount(), 0) << "the panel shows what was just read";
    EXPECT_EQ(UnsentChangesShown(), QString());
    EXPECT_TRUE(NoteShown().startsWith(QLatin1String("RAM read "))) << NoteShown().toStdString();

    Ui::ParaPanel &p = paraUi();
    const QColor plain = p.EditAverage->palette().color(QPalette::Base);
    const int indicator = GetTableCellBgColor(teach(), 6, 6);
    p.EditAverage->setValue(p.EditAverage->value() + 1);
    SetTableCellVal(teach(), 3, 6, static_cast<uint16_t>(GetTableCellVal(teach(), 3, 6) + 1));
    SetTableCellVal(groups(), 1, 21, static_cast<uint16_t>(GetTableCellVal(groups(), 1, 21) + 1));
    settle();
    EXPECT_TRUE(MarkedUnsent(p.EditAverage));
    EXPECT_NE(p.EditAverage->palette().color(QPalette::Base), plain) << "the mark shows on the control";
    EXPECT_TRUE(p.EditAverage->toolTip().contains(QLatin1String("the sensor holds 8")));
    EXPECT_TRUE(CellMarkedUnsent(teach(), 3, 6));
    EXPECT_TRUE(CellMarkedUnsent(groups(), 1, 21));
    EXPECT_FALSE(MarkedUnsent(p.EditIntlim));
    EXPECT_FALSE(CellMarkedUnsent(teach(), 2, 6));
    EXPECT_FALSE(CellMarkedUnsent(teach(), 3, 7));
    EXPECT_EQ(UnsentChangesShown(), QStringLiteral("3 changes not sent"));
    // The indicator column keeps its colour: the mark is on value cells only.
    EXPECT_EQ(GetTableCellBgColor(teach(), 6, 6), indicator);

    // Back to the sensor's value: no longer a change, and the control looks
    // as before.
    p.EditAverage->setValue(p.EditAverage->value() - 1);
    settle();
    EXPECT_FALSE(MarkedUnsent(p.EditAverage));
    EXPECT_EQ(p.EditAverage->palette().color(QPalette::Base), plain);
    EXPECT_EQ(UnsentChangesShown(), QStringLiteral("2 changes not sent"));

    press(mainUi().ButtonSend);
    EXPECT_EQ(CurrentLink().comecho, 1);
    EXPECT_EQ(UnsentChangeCount(), 0);
    EXPECT_FALSE(CellMarkedUnsent(teach(), 3, 6));
    EXPECT_FALSE(CellMarkedUnsent(groups(), 1, 21));
    EXPECT_EQ(UnsentChangesShown(), QString());
    EXPECT_TRUE(NoteShown().startsWith(QLatin1String("RAM written, every frame echoed "))) << NoteShown().toStdString();
    EXPECT_EQ(sensor.ram()[static_cast<size_t>(frame::rowWordIndex(5, 2))], GetTableCellVal(teach(), 3, 6));
}

TEST_F(UnsentMarks, ASendThatStopsKeepsTheMarksOfWhatItDidNotConfirm)
{
    Ui::ParaPanel &p = paraUi();
    p.EditIntlim->setValue(p.EditIntlim->value() + 5);                                           // general
    SetTableCellVal(teach(), 1, 4, static_cast<uint16_t>(GetTableCellVal(teach(), 1, 4) + 1));   // row 3
    SetTableCellVal(teach(), 2, 13, static_cast<uint16_t>(GetTableCellVal(teach(), 2, 13) + 1)); // row 12
    SetTableCellVal(teach(), 5, 21, static_cast<uint16_t>(GetTableCellVal(teach(), 5, 21) + 1)); // row 20
    settle();
    ASSERT_EQ(UnsentChangeCount(), 4);

    sim::Faults f;
    f.silenceAfter = 1 + 12; // the general parameters and rows 0 to 11 are echoed
    sensor.setFaults(f);
    press(mainUi().ButtonSend);

    EXPECT_EQ(NoteShown(), QStringLiteral("Send to RAM stopped at row 12: TIMEOUT"));
    EXPECT_FALSE(MarkedUnsent(p.EditIntlim));
    EXPECT_FALSE(CellMarkedUnsent(teach(), 1, 4));
    EXPECT_TRUE(CellMarkedUnsent(teach(), 2, 13));
    EXPECT_TRUE(CellMarkedUnsent(teach(), 5, 21));
    EXPECT_EQ(UnsentChangesShown(), QStringLiteral("2 changes not sent"));
    EXPECT_TRUE(EventLog().text().contains("Send to RAM stopped at row 12: TIMEOUT"));
}

// A Get that stops at row 9 confirmed the general parameters and rows 0 to
// 8. From the RAM the rest stays as confirmed before; from the EEPROM the
// load had put the whole EEPROM into the RAM, so the rest of the RAM is not
// known any more and nothing there is marked against what it held before.
TEST_F(UnsentMarks, AGetThatStopsAtRow9MarksOnlyWhatDiffersFromTheSensorNow)
{
    const auto cell = [](int row, int j) { return frame::rowWordIndex(row, j); };
    Ui::ParaPanel &p = paraUi();
    // Changed on the panel: row 25 to a value no memory holds, row 20 to
    // the EEPROM's value.
    sensor.eeprom() = image(0);
    sensor.eeprom()[static_cast<size_t>(cell(3, 1))] = 3333;
    sensor.eeprom()[static_cast<size_t>(cell(20, 0))] = 2020;
    SetTableCellVal(teach(), 4, 26, 2525);
    SetTableCellVal(teach(), 1, 21, 2020);
    settle();
    ASSERT_EQ(UnsentChangeCount(), 2);

    sim::Faults f;
    f.silenceAfter = 1 + 9; // the general parameters and rows 0 to 8 are read
    sensor.setFaults(f);
    // The Get asks first whether the two unsent changes may be lost.
    toolkit::script::confirmAnswers().push_back(1);
    press(mainUi().ButtonGet);
    EXPECT_EQ(NoteShown(), QStringLiteral("Get from RAM stopped at row 9: TIMEOUT"));
    EXPECT_TRUE(CellMarkedUnsent(teach(), 4, 26)) << "the RAM still holds what it was confirmed to hold";
    EXPECT_TRUE(CellMarkedUnsent(teach(), 1, 21));
    EXPECT_EQ(UnsentChangesShown(), QStringLiteral("2 changes not sent"));

    QTest::mouseClick(mainUi().SelectEEPROM, Qt::LeftButton);
    f.silenceAfter = 1 + 1 + 9; // and the load before them
    sensor.setFaults(f);
    toolkit::script::confirmAnswers().push_back(1);
    press(mainUi().ButtonGet);
    EXPECT_EQ(NoteShown(), QStringLiteral("Get from EEPROM stopped at row 9: TIMEOUT"));
    ASSERT_EQ(sensor.ram(), sensor.eeprom()) << "the load went through";
    // Read, and other than the panel.
    EXPECT_TRUE(CellMarkedUnsent(teach(), 2, 4));
    EXPECT_TRUE(teach()->item(3, 1)->toolTip().contains(QLatin1String("the sensor holds 3333")));
    // Not read: the panel and the RAM share row 20, and row 25 is not known.
    EXPECT_FALSE(CellMarkedUnsent(teach(), 1, 21));
    EXPECT_FALSE(CellMarkedUnsent(teach(), 4, 26));
    EXPECT_FALSE(MarkedUnsent(p.EditIntlim));
    EXPECT_EQ(UnsentChangesShown(), QStringLiteral("1 change not sent"));

    // A Get that goes through knows it all again.
    sensor.setFaults({});
    press(mainUi().ButtonGet);
    EXPECT_EQ(UnsentChangeCount(), 0);
    QTest::mouseClick(mainUi().SelectRAM, Qt::LeftButton);
}

// A failed Send tells on the bar and in the event log why the link counts
// as lost: a reply that came in time but did not repeat the frame is no
// time-out.
TEST_F(UnsentMarks, AFailedSendTellsWhyOnTheBar)
{
    struct Case {
        sim::Faults faults;
        QString note, state;
    };
    sim::Faults wrongEcho;
    wrongEcho.corruptWord = 4;
    wrongEcho.corruptCommand = frame::kWriteRow;
    sim::Faults silent;
    silent.silenceAfter = 1;
    const Case cases[] = {
        {wrongEcho, QStringLiteral("Send to RAM stopped at row 0: echo differs"),
         QStringLiteral("Link lost: the echo differed")},
        {silent, QStringLiteral("Send to RAM stopped at row 0: TIMEOUT"),
         QStringLiteral("Link lost: no answer (TIMEOUT)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state.toStdString());
        EventLog().clear();
        sensor.setFaults(c.faults);
        press(mainUi().ButtonSend);
        EXPECT_EQ(NoteShown(), c.note);
        EXPECT_EQ(LinkStateShown(), c.state);
        EXPECT_TRUE(EventLog().text().contains(c.state.toUtf8()));
    }
    sensor.setFaults({});
}

TEST_F(UnsentMarks, ALoadedParameterFileMarksWhatDiffersFromTheSensor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.ini"));
    sim::Image other = image(0);
    other[0] = 700;                                               // power
    other[static_cast<size_t>(frame::rowWordIndex(2, 4))] = 4242; // row 2, column 5
    QByteArray text;
    for (uint16_t w : other)
        text += QByteArray::number(w).rightJustified(10, ' ') + "\r\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    QTest::mouseClick(mainUi().SelectFILE, Qt::LeftButton);
    toolkit::script::fileAnswers().push_back({1, path});
    press(mainUi().ButtonGet);
    QTest::mouseClick(mainUi().SelectRAM, Qt::LeftButton);

    EXPECT_EQ(NoteShown(), QStringLiteral("Parameter file loaded: %1").arg(path));
    EXPECT_TRUE(MarkedUnsent(paraUi().SlidePower));
    EXPECT_TRUE(MarkedUnsent(paraUi().DispPower)) << "the number beside the slider is the same value";
    EXPECT_EQ(paraUi().DispPower->text(), QStringLiteral("700"));
    EXPECT_TRUE(CellMarkedUnsent(teach(), 5, 3));
    EXPECT_EQ(UnsentChangesShown(), QStringLiteral("2 changes not sent"));
}

// Each sensor keeps the image it was confirmed to hold; the panels are
// marked against the current one's.
TEST_F(UnsentMarks, EachSensorKeepsItsOwnConfirmedImage)
{
    Ui::ParaPanel &p = paraUi();
    p.EditAverage->setValue(p.EditAverage->value() + 1);
    settle();
    ASSERT_EQ(UnsentChangeCount(), 1);
    Sensor &first = CurrentSensor();
    const uint16_t firstIntlim = first.confirmed.word(frame::GeneralWord::Intlim);
    {
        // Put back however the block ends, after `second` is gone.
        struct Restore {
            Sensor *before;
            ~Restore() { SetCurrentSensor(before); }
        } restore{&first};
        Sensor second;
        SetCurrentSensor(&second);
        EXPECT_EQ(&ConfirmedSensor(), &second.confirmed);
        RefreshUnsentMarks();
        EXPECT_EQ(UnsentChangeCount(), 0) << "nothing is known of a sensor no transfer told of";
        EXPECT_FALSE(MarkedUnsent(p.EditAverage));

        // A Send to the second sensor went through, and it came to hold
        // another intensity limit than the panel shows.
        unsent::Image held = PanelImage();
        held[frame::GeneralWord::Intlim] = static_cast<uint16_t>(held[frame::GeneralWord::Intlim] + 3);
        NoteTransferConfirmed(held, TransferStop{});
        EXPECT_EQ(UnsentChangeCount(), 1);
        EXPECT_TRUE(MarkedUnsent(p.EditIntlim));
        EXPECT_FALSE(MarkedUnsent(p.EditAverage));
        EXPECT_EQ(first.confirmed.word(frame::GeneralWord::Intlim), firstIntlim) << "the first sensor's image moved";
    }
    ASSERT_EQ(&CurrentSensor(), &first);
    RefreshUnsentMarks();
    EXPECT_EQ(UnsentChangeCount(), 1);
    EXPECT_TRUE(MarkedUnsent(p.EditAverage));
    EXPECT_FALSE(MarkedUnsent(p.EditIntlim));
}

} // namespace
