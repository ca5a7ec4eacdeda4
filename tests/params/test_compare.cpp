// COMPARE against the simulated sensor: the window shows the panel, the
// RAM and the EEPROM with the differences marked, the sensor is left as it
// was, the EEPROM is read only when the operator agreed, and a failure
// while the EEPROM's configuration is in the RAM is said plainly.
#include "close_fixture.h"
#include "core/sensor.h"
#include "program_fixture.h"
#include "sensor_images.h"

#include "core/image.h"
#include "core/sensorconfig.h"
#include "params/binding.h"
#include "params/compare.h"
#include "ui/linkbar.h"

#include "ui_data_panel.h"
#include "ui_para_panel.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace
{

constexpr int kPower = 0, kIntlim = 5;
const int kRow3Y = frame::rowWordIndex(3, 1);
const int kRow7Group = frame::groupWordIndex(7);

class Compare : public EitherLinkTest
{
  protected:
    void SetUp() override
    {
        Sensor &cs = CurrentSensor();
        EitherLinkTest::SetUp();
        // The panel holds image(0); the RAM differs in two words, the
        // EEPROM in two others.
        panel = image(0);
        std::copy(panel.begin(), panel.end(), cs.pp);
        CopyFileParatoVars();
        SetPanelValues();
        ram = panel;
        ram[kPower] = 650;
        ram[static_cast<size_t>(kRow3Y)] = 4321;
        eeprom = panel;
        eeprom[kIntlim] = 99;
        eeprom[static_cast<size_t>(kRow7Group)] = 4;
        sensor.ram() = ram;
        sensor.eeprom() = eeprom;
        sensor.clearReceived();
        if (compareWindow())
            compareWindow()->close();
    }
    void TearDown() override
    {
        if (compareWindow())
            compareWindow()->close();
        EitherLinkTest::TearDown();
    }

    void clickCompare(int answer)
    {
        toolkit::script::confirmAnswers().push_back(answer);
        QTest::mouseClick(paraUi().ButtonCompare, Qt::LeftButton);
    }

    std::vector<uint16_t> commands() const
    {
        std::vector<uint16_t> c;
        for (const frame::Words &w : sensor.received())
            c.push_back(w[1]);
        return c;
    }

    static std::vector<uint16_t> read(bool eeprom)
    {
        std::vector<uint16_t> c;
        if (eeprom)
            c.push_back(frame::kLoadEeprom);
        c.push_back(frame::kReadGeneral);
        c.insert(c.end(), frame::kRows, frame::kReadRow);
        return c;
    }

    sim::Image panel, ram, eeprom;
};

TEST_P(Compare, ShowsTheThreeConfigurationsAndLeavesTheSensorAsItWas)
{
    Sensor &cs = CurrentSensor();
    clickCompare(1);
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_EQ(toolkit::script::shown()[0].kind, QStringLiteral("confirm"));
    EXPECT_EQ(toolkit::script::shown()[0].text, QLatin1String(kCompareEepromQuestion));
    CompareWindow *w = compareWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());

    // RAM first, the EEPROM through the load, then the RAM written back,
    // and nothing stored.
    std::vector<uint16_t> expected = read(false);
    const std::vector<uint16_t> eepromRead = read(true);
    expected.insert(expected.end(), eepromRead.begin(), eepromRead.end());
    expected.push_back(frame::kWriteGeneral);
    expected.insert(expected.end(), frame::kRows, frame::kWriteRow);
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(sensor.ram(), ram);
    EXPECT_EQ(sensor.eeprom(), eeprom);

    const struct {
        int word;
        const char *panel, *ram, *eeprom;
        bool ramMarked, eepromMarked;
    } cells[] = {
        {kPower, "640", "650", "640", true, false},
        {kIntlim, "55", "55", "99", false, true},
        {kRow3Y, "317", "4321", "317", true, false},
        {kRow7Group, "2", "2", "4", false, true},
        {1, "0", "0", "0", false, false},
        {14, "48879", "48879", "48879", false, false}, // frei15: what Send would write, though no control shows it
    };
    for (const auto &c : cells) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(w->cell(c.word, CompareWindow::kPanel), QLatin1String(c.panel));
        EXPECT_EQ(w->cell(c.word, CompareWindow::kRam), QLatin1String(c.ram));
        EXPECT_EQ(w->cell(c.word, CompareWindow::kEeprom), QLatin1String(c.eeprom));
        EXPECT_EQ(w->marked(c.word, CompareWindow::kRam), c.ramMarked);
        EXPECT_EQ(w->marked(c.word, CompareWindow::kEeprom), c.eepromMarked);
    }
    EXPECT_EQ(w->cell(kRow3Y, CompareWindow::kName), QStringLiteral("row 3 Y  [w2]")); // calcmode 0 labels
    // A general parameter by the panel's caption, its variable name kept
    // beside it; the spare words have no control and keep their name.
    const struct {
        int word;
        const char *name;
    } names[] = {
        {kPower, "POWER (power)"},
        {3, "EVALMODE (evalmode)"},
        {6, "MAXCOL-No. (maxcolno)"},
        {7, "OUTMODE (outmode)"},
        {kIntlim, "INTLIM (intlim)"},
        {12, "DYN WIN HI (dynwinhi)"},
        {13, "COLOR GROUPS ON (colorgroup)"},
        {14, "frei15"},
    };
    for (const auto &n : names)
        EXPECT_EQ(w->cell(n.word, CompareWindow::kName), QLatin1String(n.name)) << n.word;
    EXPECT_EQ(w->differingRows(), 4);
    EXPECT_EQ(w->summary(),
              QStringLiteral("Send to EEPROM would change 2 values in the EEPROM and 2 values in the RAM."));

    w->setOnlyDifferences(true);
    int shownRows = 0;
    for (int r = 0; r < w->table()->rowCount(); ++r)
        shownRows += !w->table()->isRowHidden(r);
    EXPECT_EQ(shownRows, 4);
    w->setOnlyDifferences(false);

    // The program's own copy is what it was: the panel and the variables.
    EXPECT_EQ(cs.power, 640);
    EXPECT_EQ(cs.intlim, 55);
    EXPECT_EQ(cs.frei15, 0xBEEF);
    EXPECT_EQ(paraUi().SlidePower->value(), 640);
    EXPECT_TRUE(paraUi().ButtonCompare->isEnabled());
}

TEST_P(Compare, WithoutConsentTheEepromIsNotRead)
{
    clickCompare(0);
    EXPECT_EQ(commands(), read(false));
    CompareWindow *w = compareWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->cell(kIntlim, CompareWindow::kEeprom), QStringLiteral("not read"));
    EXPECT_FALSE(w->marked(kIntlim, CompareWindow::kEeprom));
    EXPECT_EQ(w->differingRows(), 2);
    EXPECT_EQ(w->summary(), QStringLiteral("Send to RAM would change 2 values in the RAM. The EEPROM was not read."));
    EXPECT_EQ(sensor.ram(), ram);
}

// A load whose echo is wrong fails the comparison, but the RAM goes back
// all the same, so nothing more than the time-out is said.
TEST_P(Compare, AFailedLoadStillPutsTheRamBack)
{
    sim::Faults f;
    f.corruptWord = 1;
    f.corruptCommand = frame::kLoadEeprom;
    sensor.setFaults(f);
    clickCompare(1);
    EXPECT_EQ(sensor.ram(), ram);
    EXPECT_EQ(dataUi().DispStatus->text(), "TIMEOUT");
    EXPECT_EQ(popupTitles(), QStringList{"ATTENTION!"}); // the question only
    EXPECT_TRUE(!compareWindow() || !compareWindow()->isVisible());
}

TEST_P(Compare, ASensorLostWhileItHoldsTheEepromIsSaidSo)
{
    sim::Faults f;
    f.silenceAfter = 1 + frame::kRows + 1 + 10; // the RAM, the load, the EEPROM's general parameters and 9 rows
    sensor.setFaults(f);
    clickCompare(1);
    // Row 7's group is the EEPROM's own, and the write-back never got there.
    EXPECT_EQ(sensor.ram()[static_cast<size_t>(kRow7Group)], eeprom[static_cast<size_t>(kRow7Group)]);
    EXPECT_EQ(dataUi().DispStatus->text(), "TIMEOUT");
    const auto &shown = toolkit::script::shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].title, QStringLiteral("ATTENTION!"));
    EXPECT_EQ(shown[1].text, QLatin1String(kCompareRamHoldsEeprom));
    EXPECT_TRUE(paraUi().ButtonCompare->isEnabled());
}

TEST_P(Compare, NothingWhileTheLinkIsInUse)
{
    SetButtonsDimmed(1);
    EXPECT_FALSE(paraUi().ButtonCompare->isEnabled());
    SetButtonsDimmed(0);
    {
        // A measuring loop runs: it holds the link's token.
        const LinkToken loop = CurrentLink().take();
        ASSERT_TRUE(loop);
        CurrentLink().poll = 1;
        CompareWithSensor();
        CurrentLink().poll = 0;
    }
    EXPECT_TRUE(toolkit::script::shown().empty());
    EXPECT_TRUE(sensor.received().isEmpty());
}

// The sensor's echo of the load never came: the RAM may hold the EEPROM,
// and the message says no more than that.
TEST_P(Compare, AnUnconfirmedLoadSaysTheRamMayHoldTheEeprom)
{
    sim::Faults f;
    f.silenceAfter = 1 + frame::kRows; // the RAM answered, the load not
    sensor.setFaults(f);
    SetReplyWaitScale(0.1);
    clickCompare(1);
    SetReplyWaitScale(1.0);
    const auto &shown = toolkit::script::shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, QLatin1String(kCompareRamMayHoldEeprom));
}

// A close of the program while COMPARE reads the EEPROM, from the moment
// the sensor has heard the load.
class CompareClosed : public Compare
{
  protected:
    void SetUp() override
    {
        Compare::SetUp();
        ASSERT_TRUE(ActivateMainWindow());
        QObject::connect(&sensor, &sim::Simulator::frameReceived, &sensor, [](const frame::Words &w) {
            if (w[1] == frame::kLoadEeprom)
                QTimer::singleShot(0, GetPanel(mainpanel), [] { PressCtrlQ(); });
        });
    }
    void TearDown() override
    {
        SetReplyWaitScale(1.0);
        Compare::TearDown();
    }
    bool logged(const QString &text) const
    {
        for (const eventlog::Entry &e : EventLog().entries())
            if (e.text == text)
                return true;
        return false;
    }
};

TEST_P(CompareClosed, TheRamIsWrittenBackBeforeTheProgramEnds)
{
    clickCompare(1);
    EXPECT_TRUE(QuitRequested());
    EXPECT_TRUE(logged(QStringLiteral("Putting the sensor's RAM back before closing…")));
    EXPECT_TRUE(EndAsTheProgramDoes().isEmpty());
    EXPECT_EQ(sensor.ram(), ram);
    EXPECT_EQ(sensor.eeprom(), eeprom);
    // The EEPROM's read stopped at the close; the whole RAM went back.
    const std::vector<uint16_t> c = commands();
    const auto load = std::find(c.begin(), c.end(), frame::kLoadEeprom);
    ASSERT_NE(load, c.end());
    EXPECT_LT(std::count(load, c.end(), frame::kReadRow), frame::kRows);
    EXPECT_EQ(std::count(load, c.end(), frame::kWriteGeneral), 1);
    EXPECT_EQ(std::count(load, c.end(), frame::kWriteRow), frame::kRows);
    EXPECT_EQ(popupTitles(), QStringList{"ATTENTION!"}); // the question only
    EXPECT_TRUE(!compareWindow() || !compareWindow()->isVisible());
}

// A sensor that falls silent after the load: the close ends at its bound,
// not at the reply waits (longer here than the bound), and says plainly
// that the RAM was not put back.
TEST_P(CompareClosed, ASilentSensorEndsTheCloseAtItsBoundAndIsSaidSo)
{
    sim::Faults f;
    f.silenceAfter = 1 + frame::kRows;
    sensor.setFaults(f);
    SetReplyWaitScale(2 * kCloseRestoreBound / kReplyTimeout);
    clickCompare(1);
    ::testing::internal::CaptureStderr();
    const QStringList failed = EndAsTheProgramDoes();
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    const QString expected = QStringLiteral("Closed without putting the sensor's RAM back: ") +
                             QLatin1String(sensorconfig::kRamMayHoldEeprom);
    EXPECT_EQ(failed, QStringList{expected});
    EXPECT_TRUE(err.contains(QStringLiteral("vantor-scope: ") + expected)) << err.toStdString();
    EXPECT_TRUE(logged(expected));
    // The bound ended the waits: nothing after the load went out.
    EXPECT_EQ(commands().back(), frame::kLoadEeprom);
    EXPECT_EQ(popupTitles(), QStringList{"ATTENTION!"});
}

INSTANTIATE_TEST_SUITE_P(Links, Compare, ::testing::Bool(), LinkName);
INSTANTIATE_TEST_SUITE_P(Links, CompareClosed, ::testing::Bool(), LinkName);

} // namespace
