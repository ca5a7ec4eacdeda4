// White-light calibration and the cube-root table against the simulated
// sensor: what goes over the wire, what the sensor keeps, what the
// operator is told.
#include "program_fixture.h"

#include "app/wiring.h"
#include "calib/calibration.h"
#include "core/calibration.h"
#include "core/cuberoot.h"
#include "core/factors.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/sensor.h"

#include "core/link.h"
#include "link/reconnect.h"
#include "ui/linkbar.h"
#include "ui_calib_panel.h"
#include "ui_data_panel.h"
#include "ui_main_panel.h"

#include <QRegularExpression>
#include <QTest>

namespace
{

// Reduces the traffic to word 1 of each received frame, its command, in order of arrival. Frames
// the sensor was told not to answer are in the list too, so a test can see what was sent even when
// the link stayed silent.
std::vector<uint16_t> commands(const sim::Simulator &s)
{
    std::vector<uint16_t> c;
    for (const frame::Words &w : s.received())
        c.push_back(w[1]);
    return c;
}

// Counts from the last clearReceived(), so a test that loops over cases has to clear the list in
// each pass or it counts the frames of the pass before.
int countOf(const sim::Simulator &s, uint16_t command)
{
    const auto c = commands(s);
    return static_cast<int>(std::count(c.begin(), c.end(), command));
}

// ------------------------------------------------------------ the table

using CubeRootTransfer = EitherLinkTest;

// The table has 256 entries and a block holds at most 14, so 18 full blocks carry 252 and the 19th
// carries the last 4. With the start frame that makes 20 frames.
TEST_P(CubeRootTransfer, TwentyFramesPutTheWholeTableAt0x1700)
{
    // Zeroed first, so that a match at the end can come from this transfer and not from what the
    // sensor held before.
    sensor.cubeTable().fill(0);
    sensor.clearReceived();
    // -2 is neither -1, the mark of the start frame, nor a block index, so the checks below prove
    // that the call wrote its result. A complete transfer gives the number of blocks.
    int failed = -2;
    ASSERT_TRUE(Send3rdRoot(&failed));
    EXPECT_EQ(CurrentLink().comecho, 1);
    EXPECT_EQ(failed, kCubeRootBlocks);

    const auto &rx = sensor.received();
    ASSERT_EQ(rx.size(), 20);
    EXPECT_EQ(rx[0][1], 180);
    EXPECT_EQ(rx[0][2], 0x1700);
    const auto table = CubeRootTable();
    for (int k = 0; k < 19; ++k) {
        SCOPED_TRACE(k);
        const frame::Words &w = rx[k + 1];
        // Block 18 starts at entry 14 * 18 = 252, address 0x17FC, and its 4 entries end at 255.
        const int count = k < 18 ? 14 : 4;
        EXPECT_EQ(w[0], frame::kSync);
        EXPECT_EQ(w[1], 182);
        EXPECT_EQ(w[2], 0x1700 + 14 * k);
        EXPECT_EQ(w[3], count);
        for (int j = 0; j < count; ++j)
            EXPECT_EQ(w[static_cast<size_t>(4 + j)], table[static_cast<size_t>(14 * k + j)]);
    }
    EXPECT_TRUE(std::equal(table.begin(), table.end(), sensor.cubeTable().begin()));
}

// Word 3 is the entry count and word 17 the last entry of a full block, so the cases cover the
// header, the far end of a full block and the far end of the short one.
TEST_P(CubeRootTransfer, AWrongEchoStopsAtItsBlockAndLeavesTheBlocksBeforeWritten)
{
    // The last block's echo is compared over words 0 to 7 only: its last
    // entry is word 7.
    const std::pair<int, int> cases[] = {{0, 3}, {7, 17}, {18, 7}};
    // A lambda cannot capture structured bindings before C++20, so the handler below takes copies
    // of both under the same names.
    for (const auto &[block, word] : cases) {
        SCOPED_TRACE(block);
        // Takes away the fault of the case before, which would otherwise still be armed when this
        // transfer starts.
        sensor.setFaults({});
        sensor.cubeTable().fill(0);
        sensor.clearReceived();
        // The fault arms as the sensor reads block k, so it hits that reply.
        const auto armed = QObject::connect(&sensor, &sim::Simulator::frameReceived, &sensor,
                                            [&, block = block, word = word](const frame::Words &w) {
                                                // The address tells the blocks apart, since all of
                                                // them share command 182. For block 7 it is 0x1700 +
                                                // 98 = 0x1762.
                                                if (w[1] == 182 && w[2] == 0x1700 + 14 * block) {
                                                    sim::Faults f;
                                                    f.corruptWord = word;
                                                    f.corruptCommand = 182;
                                                    sensor.setFaults(f);
                                                }
                                            });
        int failed = -2;
        EXPECT_FALSE(Send3rdRoot(&failed));
        // The handler would otherwise stay connected and arm its old block again in the next case:
        // block 0 would fail while block 7 is under test.
        QObject::disconnect(armed);
        EXPECT_EQ(CurrentLink().comecho, 0);
        EXPECT_EQ(failed, block);
        // The start frame and blocks 0 to block, which is block + 1 frames more. For block 7 that
        // is 9.
        EXPECT_EQ(sensor.received().size(), 2 + block) << "no block after the wrong echo";
        const auto table = CubeRootTable();
        // Only the reply is corrupted, so the sensor has stored the failing block as well. After
        // block 7 that is 14 * 8 = 112 entries; for block 18 the product is 266 and is cut to the
        // table's 256.
        const int written = 14 * (block + 1) > 256 ? 256 : 14 * (block + 1);
        EXPECT_TRUE(std::equal(table.begin(), table.begin() + written, sensor.cubeTable().begin()));
        EXPECT_TRUE(std::all_of(sensor.cubeTable().begin() + written, sensor.cubeTable().end(),
                                [](uint16_t v) { return v == 0; }));
    }
}

// The start frame has to be echoed before any entry goes out. A failure there is reported as -1,
// which keeps it apart from block 0.
TEST_P(CubeRootTransfer, NoEchoToTheStartFrameSendsNoBlock)
{
    sim::Faults f;
    f.silenceAfter = 0;
    sensor.setFaults(f);
    sensor.clearReceived();
    int failed = -2;
    EXPECT_FALSE(Send3rdRoot(&failed));
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(commands(sensor), std::vector<uint16_t>{180});
}

// Bool() runs each test of the suite twice, once for each value of the link parameter.
INSTANTIATE_TEST_SUITE_P(Link, CubeRootTransfer, ::testing::Bool(), LinkName);

// ------------------------------------------------------------ the panel

// A white target without noise over TCP: every frame has the same raw
// values, so the factors are known before the calculation.
class Calibration : public ProgramTest
{
  protected:
    // Brings the sensor, the panel's fields and the program's own factors to the same 1000, so
    // that any later difference shows which of them was changed. The scene has to be set before
    // measure(), as raw is the reference for the expected factors and for the spread.
    void SetUp() override
    {
        Sensor &cs = CurrentSensor();
        ProgramTest::SetUp();
        ASSERT_TRUE(sensor.listenTcp());
        connectTcp(sensor);
        sim::Scene white = sim::Scene::fixed(0xFFFFFF);
        white.noise = 0;
        sensor.setScene(white);
        const frame::Words w = sensor.measure();
        raw = {w[9], w[10], w[11]};
        sensor.cubeTable().fill(0);
        sensor.factors() = {1000, 1000, 1000};
        // Last of the sensor's setup, so that the tests count frames from an empty list.
        sensor.clearReceived();
        // The panel's measuring loop ends after its first frame.
        AddFrameConsumer([] { CurrentLink().poll = 0; });
        Ui::CalibPanel &c = calibUi();
        c.EditCFR->setValue(1000);
        c.EditCFG->setValue(1000);
        c.EditCFB->setValue(1000);
        cs.cfrot = cs.cfgruen = cs.cfblau = 1000;
        // The set value is the mean raw level; the spread allowed is the
        // spread there is.
        c.EditSetValue->setValue((raw[0] + raw[1] + raw[2]) / 3);
        // The limit equals the actual spread, which still passes. Lowering it by one is therefore
        // enough to have the calculation refused.
        c.EditMaxDelta->setValue(ChannelSpread(raw[0], raw[1], raw[2]));
        ShowChildPanel(NAV_CALIB);
    }
    // SetUp() added a consumer that ends polling at each frame. The consumers are registered anew
    // here so that it does not act on later tests.
    void TearDown() override
    {
        RegisterFrameConsumers();
        SetButtonsDimmed(0);
        ProgramTest::TearDown();
    }

    // Reads the set value from the panel, so call it after the field has its final value. The
    // means equal raw because the scene has no noise. It uses the same CalibrationFactor() as the
    // program, so it checks that the factors arrive; the arithmetic has its own tests.
    std::array<uint16_t, 3> expectedFactors() const
    {
        const uint16_t set = static_cast<uint16_t>(calibUi().EditSetValue->value());
        return {static_cast<uint16_t>(CalibrationFactor(set, raw[0])),
                static_cast<uint16_t>(CalibrationFactor(set, raw[1])),
                static_cast<uint16_t>(CalibrationFactor(set, raw[2]))};
    }
    std::array<uint16_t, 3> fields() const
    {
        Ui::CalibPanel &c = calibUi();
        return {static_cast<uint16_t>(c.EditCFR->value()), static_cast<uint16_t>(c.EditCFG->value()),
                static_cast<uint16_t>(c.EditCFB->value())};
    }
    // Looks through all popups recorded since the last script reset. Loops over cases reset the
    // script first, or a popup of an earlier case would count.
    bool shown(const char *title) const
    {
        for (const auto &p : toolkit::script::shown())
            if (p.title == QLatin1String(title))
                return true;
        return false;
    }
    // Nothing of the factors or the table reached the sensor.
    void expectNothingWritten()
    {
        // Command 30 writes the factors, 180 starts the table and 182 carries its blocks. The
        // state checks that follow rely on the 1000s and the zeroed table from SetUp(), so this
        // cannot be used after a successful write.
        EXPECT_EQ(countOf(sensor, 30), 0);
        EXPECT_EQ(countOf(sensor, 180), 0);
        EXPECT_EQ(countOf(sensor, 182), 0);
        EXPECT_EQ(sensor.factors(), (sim::Factors{1000, 1000, 1000}));
        EXPECT_TRUE(
            std::all_of(sensor.cubeTable().begin(), sensor.cubeTable().end(), [](uint16_t v) { return v == 0; }));
        EXPECT_EQ(fields(), (std::array<uint16_t, 3>{1000, 1000, 1000}));
        EXPECT_FALSE(shown("CALIBRATION PASSED!"));
    }
    // The answers are used up in the order of the questions: first the power question, then the
    // confirmation, 1 for yes and 0 for no. The wait lets the measuring loop that follows the
    // calculation finish, so the tests look at a link at rest.
    void calculate(std::initializer_list<int> answers)
    {
        toolkit::script::confirmAnswers().assign(answers.begin(), answers.end());
        QTest::mouseClick(calibUi().ButtonCalcCF, Qt::LeftButton);
        EXPECT_TRUE(WaitUntilLinkFree());
    }

    sim::Simulator sensor{11};
    std::array<uint16_t, 3> raw{};
};

TEST_F(Calibration, APassedCalculationWritesFactorsAndTableThenMeasures)
{
    Sensor &cs = CurrentSensor();
    // The colour is sampled as each measuring frame reaches the sensor, because the button is back
    // at rest once the calculation has ended.
    std::vector<int> colours;
    QObject::connect(&sensor, &sim::Simulator::frameReceived, &sensor, [&](const frame::Words &w) {
        if (w[1] == 5)
            colours.push_back(GetButtonColor(calibUi().ButtonCalcCF));
    });
    const auto want = expectedFactors();
    calculate({1, 1});

    EXPECT_EQ(fields(), want);
    EXPECT_EQ(cs.cfrot, want[0]);
    EXPECT_EQ(sensor.factors(), (sim::Factors{want[0], want[1], want[2]}));
    const auto table = CubeRootTable();
    EXPECT_TRUE(std::equal(table.begin(), table.end(), sensor.cubeTable().begin()));

    // The whole order on the wire: 100 measurements, the factors, the table's start and its 19
    // blocks, then one more measurement. The table must not come before the factors, so the
    // sequence is compared and not just the counts.
    std::vector<uint16_t> wire(100, 5);
    wire.push_back(30);
    wire.push_back(180);
    wire.insert(wire.end(), 19, 182);
    wire.push_back(5); // the panel's measuring loop
    EXPECT_EQ(commands(sensor), wire);

    // Red for frames 0-4, grey for 5-9, and so on; grey at the end.
    ASSERT_GE(colours.size(), 100u);
    // i / 5 numbers the groups of five frames and even groups are red. Frame 7 is in group 1 and
    // grey, frame 99 in group 19 and grey. The loop stops at 100 because the frame of the panel's
    // own loop is recorded as well.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(colours[static_cast<size_t>(i)], (i / 5) % 2 == 0 ? kCalcButtonBlink : kCalcButtonRest) << i;
    EXPECT_EQ(GetButtonColor(calibUi().ButtonCalcCF), kCalcButtonRest);

    const auto &popups = toolkit::script::shown();
    ASSERT_EQ(popups.size(), 3u);
    EXPECT_EQ(popups[0].title, "SEND POWER");
    EXPECT_EQ(popups[1].title, "CONFIRM CALCULATION!");
    EXPECT_EQ(popups[2].title, "CALIBRATION PASSED!");
    EXPECT_EQ(popups[2].text, calibtext::kPassed);
    EXPECT_TRUE(calibUi().ButtonCalcCF->isEnabled());
    // Every frame had the same raw values, so their mean over 100 frames is exactly that value.
    EXPECT_EQ(cs.meanR, raw[0]);
    EXPECT_EQ(cs.meanD, ChannelSpread(raw[0], raw[1], raw[2]));
}

// The four ways out before a write: either question answered with no, or either check failed. Each
// case shifts one input at most, so the popup belongs to that input.
TEST_F(Calibration, NothingIsWrittenUnlessNewFactorsPassed)
{
    struct Refusal {
        const char *what;
        std::initializer_list<int> answers;
        int setValueShift, deltaShift;
        const char *title, *text;
        bool measures; // the panel's loop runs afterwards
    };
    const Refusal cases[] = {
        {"no to the power question", {0}, 0, 0, nullptr, nullptr, false},
        {"no to the confirmation", {1, 0}, 0, 0, "INFO!", calibtext::kInsertValues, true},
        {"spread one above the maximum", {1, 1}, 0, -1, "ATTENTION!", calibtext::kSpreadTooHigh, true},
        {"factor out of range", {1, 1}, 1000, 0, "ATTENTION!", calibtext::kOutOfRange, true},
    };
    // The shifts are added to these starting values; taken from the fields inside the loop they
    // would carry over from case to case.
    const int set0 = calibUi().EditSetValue->value(), delta0 = calibUi().EditMaxDelta->value();
    for (const Refusal &r : cases) {
        SCOPED_TRACE(r.what);
        toolkit::script::reset();
        sensor.clearReceived();
        calibUi().EditSetValue->setValue(set0 + r.setValueShift);
        calibUi().EditMaxDelta->setValue(delta0 + r.deltaShift);
        calculate(r.answers);
        expectNothingWritten();
        if (r.title) {
            EXPECT_EQ(toolkit::script::shown().back().title, r.title);
            EXPECT_EQ(toolkit::script::shown().back().text, r.text);
        } else {
            // The power question is the one popup here, and a no to it must come before any frame
            // is sent.
            EXPECT_EQ(toolkit::script::shown().size(), 1u);
            EXPECT_TRUE(sensor.received().isEmpty());
        }
        EXPECT_EQ(countOf(sensor, 5) > 0, r.measures);
    }
}

TEST_F(Calibration, ATimeOutDuringTheMeasurementAbandonsIt)
{
    sim::Faults f;
    // The first 40 frames are answered and the 41st is not. The sensor therefore receives 41 while
    // the operator is told of 40.
    f.silenceAfter = 40;
    sensor.setFaults(f);
    calculate({1, 1});
    expectNothingWritten();
    EXPECT_EQ(countOf(sensor, 5), 41) << "the measurement ends at the first lost frame";
    EXPECT_TRUE(shown("ATTENTION!"));
    // The text's message, and how far the measurement got.
    const QString said = toolkit::script::shown().back().text;
    EXPECT_TRUE(said.startsWith(QString::fromLatin1(calibtext::kMeasurementLost))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("after 40 of 100 frames"))) << said.toStdString();
    EXPECT_EQ(dataUi().DispStatus->text(), "TIMEOUT");
    EXPECT_TRUE(PanelVisible(interfacepanel));
    EXPECT_EQ(GetButtonColor(calibUi().ButtonCalcCF), kCalcButtonRest);
}

// Word 2 of the reply is corrupted, first for the factors and then for the table blocks. In the
// first pass the transfer ends before command 180; in the second the factors and the start frame
// succeed and block 0 fails.
TEST_F(Calibration, AFailedWriteEndsInTheTimeOutHandlingWithoutSuccess)
{
    for (const int command : {30, 182}) {
        SCOPED_TRACE(command);
        toolkit::script::reset();
        sensor.clearReceived();
        sim::Faults f;
        f.corruptWord = 2;
        f.corruptCommand = command;
        sensor.setFaults(f);
        // The failure of the pass before has brought the interface panel to the front, so the
        // calibration panel is opened again before the click.
        ShowChildPanel(NAV_CALIB);
        calculate({1, 1});
        EXPECT_FALSE(shown("CALIBRATION PASSED!"));
        EXPECT_EQ(dataUi().DispStatus->text(), "TIMEOUT");
        EXPECT_TRUE(PanelVisible(interfacepanel));
        EXPECT_EQ(countOf(sensor, 180), command == 30 ? 0 : 1) << "no table after a failed factor write";
        EXPECT_EQ(countOf(sensor, 182), command == 30 ? 0 : 1) << "the table stops at its first block";
    }
}

// The factors, the table's start frame and four blocks are answered; the
// fifth block of the table is not. The operator learns that the factors
// are in and the table is not whole, on the bar, in the event log and, as
// the link does not come back by itself, in a popup.
TEST_F(Calibration, ASendCFCutInTheTableSaysWhatWasWrittenAndWhatNot)
{
    enum Cut { Silence, Disconnect, SilenceWithRetries };
    for (const Cut cut : {Silence, Disconnect, SilenceWithRetries}) {
        SCOPED_TRACE(cut);
        toolkit::script::reset();
        EventLog().clear();
        // Each pass ends with CloseTCP_IP(), so from the second one on the link has to be set up
        // again.
        if (CurrentLink().tcpcon == 0)
            connectTcp(sensor);
        ShowChildPanel(NAV_CALIB);
        SetReconnectEnabled(cut == SilenceWithRetries);
        sensor.cubeTable().fill(0);
        sensor.clearReceived();
        // Six answered frames: one for the factors, one for the table's start and four blocks,
        // which hold 4 * 14 = 56 entries.
        sim::Faults f;
        (cut == Disconnect ? f.disconnectAfter : f.silenceAfter) = 6;
        sensor.setFaults(f);
        calibUi().EditCFR->setValue(1100);
        calibUi().EditCFG->setValue(1050);
        calibUi().EditCFB->setValue(990);
        QTest::mouseClick(calibUi().ButtonSendCF, Qt::LeftButton);
        // Ends any retries before the checks, so that the link cannot come back and change the
        // panels or the note while they are looked at.
        StopReconnect();
        SetReconnectEnabled(false);

        EXPECT_EQ(sensor.factors(), (sim::Factors{1100, 1050, 990}));
        EXPECT_EQ(countOf(sensor, 180), 1);
        // The link dropped after the fourth block's reply hears no fifth.
        EXPECT_EQ(countOf(sensor, 182), cut == Disconnect ? 4 : 5);
        // Entries 0 to 55 were confirmed. Entries 56 to 69 belong to the fifth block, which a
        // silent sensor stores without answering and a disconnected one never gets, so they are
        // left out. From 70 on nothing was sent.
        const auto table = CubeRootTable();
        EXPECT_TRUE(std::equal(table.begin(), table.begin() + 56, sensor.cubeTable().begin()));
        EXPECT_TRUE(
            std::all_of(sensor.cubeTable().begin() + 70, sensor.cubeTable().end(), [](uint16_t v) { return v == 0; }));

        const QString told = NoteShown();
        for (const char *phrase :
             {"SEND CF stopped at frame 5 of 19 of the cube-root table", "calibration factors were written",
              "entries 0 to 55", "entries 56 to 255", "incomplete"})
            EXPECT_TRUE(told.contains(QLatin1String(phrase))) << phrase << " in: " << told.toStdString();
        EXPECT_TRUE(EventLog().text().contains(told.toUtf8()));
        // Counts popups that carry the very text of the bar, so that the operator reads the same
        // account in both places.
        int popups = 0;
        for (const auto &p : toolkit::script::shown())
            popups += p.title == QLatin1String("ATTENTION!") && p.text == told;
        EXPECT_EQ(popups, cut == SilenceWithRetries ? 0 : 1);
        // With the retries on the operator's work stays in front of him.
        EXPECT_EQ(PanelVisible(interfacepanel), cut != SilenceWithRetries);
        EXPECT_EQ(PanelVisible(calibpanel), cut == SilenceWithRetries);
        CloseTCP_IP();
    }

    // A factor write without its echo says so, and that no table was sent.
    toolkit::script::reset();
    connectTcp(sensor);
    sensor.clearReceived();
    sim::Faults f;
    // Not even the factor frame is answered, so this is the failure before the table.
    f.silenceAfter = 0;
    sensor.setFaults(f);
    ShowChildPanel(NAV_CALIB);
    QTest::mouseClick(calibUi().ButtonSendCF, Qt::LeftButton);
    EXPECT_EQ(countOf(sensor, 180), 0);
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_TRUE(toolkit::script::shown()[0].text.contains("cube-root table was not sent"));
    EXPECT_EQ(NoteShown(), toolkit::script::shown()[0].text);
}

// stoppedAt counts blocks from 0 and the text counts frames from 1. Entries before 14 * stoppedAt
// are confirmed and the rest are not: at 18 the split lies at 252. The start frame, -1, has
// wording of its own.
TEST(SendCFStopped, NamesTheFrameAndTheEntriesOnEitherSide)
{
    CubeRootSent start;
    start.stoppedAt = -1;
    start.reason = QStringLiteral("TIMEOUT");
    EXPECT_TRUE(
        sendCFStoppedText("SEND CF", SendCFResult::Sent, start).contains("start of the cube-root table: TIMEOUT"));
    CubeRootSent first;
    first.stoppedAt = 0;
    first.reason = QStringLiteral("echo differs");
    const QString t0 = sendCFStoppedText("SEND CF", SendCFResult::Sent, first);
    EXPECT_TRUE(t0.contains("frame 1 of 19") && t0.contains("none of its entries") && t0.contains("entries 0 to 255"))
        << t0.toStdString();
    CubeRootSent last;
    // No reason is set here, and the text then has to say that there was no reply.
    last.stoppedAt = 18;
    const QString t18 = sendCFStoppedText("SEND CF", SendCFResult::Sent, last);
    EXPECT_TRUE(t18.contains("frame 19 of 19") && t18.contains("entries 0 to 251") &&
                t18.contains("entries 252 to 255") && t18.contains("no reply"))
        << t18.toStdString();
}

// Both ends of the range, 750 and 1300, are allowed, and one factor outside it holds back all
// three. The accepted case must stay last, because the refused ones expect the sensor still to
// hold 1000.
TEST_F(Calibration, SendRefusesTypedFactorsOutsideTheRange)
{
    Sensor &cs = CurrentSensor();
    struct Typed {
        std::array<int, 3> f;
        bool sent;
    };
    const Typed cases[] = {
        {{749, 1000, 1000}, false},
        {{1000, 1301, 1000}, false},
        {{1000, 1000, 0}, false},
        {{750, 1300, 1024}, true},
    };
    for (const Typed &t : cases) {
        SCOPED_TRACE(t.f[0] * 1000000 + t.f[1] * 1000 + t.f[2]);
        toolkit::script::reset();
        sensor.clearReceived();
        calibUi().EditCFR->setValue(t.f[0]);
        calibUi().EditCFG->setValue(t.f[1]);
        calibUi().EditCFB->setValue(t.f[2]);
        QTest::mouseClick(calibUi().ButtonSendCF, Qt::LeftButton);
        if (t.sent) {
            EXPECT_TRUE(toolkit::script::shown().empty());
            EXPECT_EQ(sensor.factors(), (sim::Factors{750, 1300, 1024}));
            EXPECT_EQ(countOf(sensor, 182), 19);
        } else {
            EXPECT_TRUE(sensor.received().isEmpty());
            ASSERT_EQ(toolkit::script::shown().size(), 1u);
            EXPECT_EQ(toolkit::script::shown()[0].title, "ATTENTION!");
            EXPECT_EQ(toolkit::script::shown()[0].text, calibtext::kOutOfRange);
            EXPECT_EQ(sensor.factors(), (sim::Factors{1000, 1000, 1000}));
            // A refused value must not reach the program's own copy of the factors either.
            EXPECT_EQ(cs.cfrot, 1000);
        }
    }
}

// A good read fills the fields and the program's factors. After a bad reply both must keep the
// values of that read.
TEST_F(Calibration, ReadTakesOnlyAFactorReply)
{
    Sensor &cs = CurrentSensor();
    sensor.factors() = {811, 1022, 1299};
    QTest::mouseClick(calibUi().ButtonGetCF, Qt::LeftButton);
    EXPECT_EQ(fields(), (std::array<uint16_t, 3>{811, 1022, 1299}));
    EXPECT_EQ(cs.cfblau, 1299);
    EXPECT_EQ(sensor.received().back()[1], 31);

    // A reply that starts or is coded otherwise changes nothing.
    const std::pair<int, int> wrong[] = {{1, -1}, {-1, 0x0055}};
    for (const auto &[word, start] : wrong) {
        ShowChildPanel(NAV_CALIB);
        // Emptied so that the TIMEOUT found below comes from this pass.
        dataUi().DispStatus->setText(QString());
        // Differs from what the fields show, so a wrongly accepted reply would be seen.
        sensor.factors() = {900, 900, 900};
        sim::Faults f;
        f.corruptWord = word;
        f.startWord = start;
        sensor.setFaults(f);
        QTest::mouseClick(calibUi().ButtonGetCF, Qt::LeftButton);
        EXPECT_EQ(fields(), (std::array<uint16_t, 3>{811, 1022, 1299}));
        EXPECT_EQ(cs.cfrot, 811);
        EXPECT_EQ(dataUi().DispStatus->text(), "TIMEOUT");
    }
}

// SEND CF, GET CF and CALC CF each leave their line on the bar and in the
// event log, with the factors and the time.
TEST_F(Calibration, EachFactorTransferLeavesItsLineOnTheBarAndInTheEventLog)
{
    // A fixed time shows the zero padding, 12:03:07. The lines further down carry the current
    // time, so there just its form is checked.
    EXPECT_EQ(calibFactorsNote(QStringLiteral("sent"), 994, 1068, 921, QTime(12, 3, 7)),
              "Calibration factors sent: R 994, G 1068, B 921 12:03:07");
    const QRegularExpression time(QStringLiteral(" \\d\\d:\\d\\d:\\d\\d$"));
    const auto told = [&](const QString &start) {
        const QString note = NoteShown();
        EXPECT_TRUE(note.startsWith(start)) << note.toStdString();
        EXPECT_TRUE(time.match(note).hasMatch()) << note.toStdString();
        EXPECT_TRUE(EventLog().text().contains(note.toUtf8()));
    };
    EventLog().clear();
    calibUi().EditCFR->setValue(994);
    calibUi().EditCFG->setValue(1068);
    calibUi().EditCFB->setValue(921);
    QTest::mouseClick(calibUi().ButtonSendCF, Qt::LeftButton);
    told(QStringLiteral("Calibration factors sent: R 994, G 1068, B 921 "));

    // Other factors than those just sent, so the line can only come from the reply.
    sensor.factors() = {811, 1022, 1299};
    QTest::mouseClick(calibUi().ButtonGetCF, Qt::LeftButton);
    told(QStringLiteral("Calibration factors read: R 811, G 1022, B 1299 "));

    const auto want = expectedFactors();
    calculate({1, 1});
    const QString calculated =
        QStringLiteral("Calibration factors calculated: R %1, G %2, B %3 ").arg(want[0]).arg(want[1]).arg(want[2]);
    EXPECT_TRUE(EventLog().text().contains(calculated.toUtf8())) << EventLog().text().constData();
    // A passed calculation sends its factors straight away, so the bar ends on the sent line and
    // the calculated one is looked up in the event log.
    told(QStringLiteral("Calibration factors sent: R %1, G %2, B %3 ").arg(want[0]).arg(want[1]).arg(want[2]));
}

TEST_F(Calibration, EveryFrameOfTheMeasuringLoopShowsRawAndCalibratedValues)
{
    Sensor &cs = CurrentSensor();
    // Three different factors, so that swapped channels among the calibrated values show up.
    sensor.factors() = {1024, 512, 1300};
    const frame::Words w = sensor.measure();
    GetCalibData();
    ASSERT_TRUE(WaitUntilLinkFree());
    Ui::CalibPanel &c = calibUi();
    EXPECT_EQ(c.DispBarsRAWRed->value(), w[9]);
    EXPECT_EQ(c.DispBarsRAWGreen->value(), w[10]);
    EXPECT_EQ(c.DispBarsRAWBlue->value(), w[11]);
    EXPECT_EQ(c.DispBarsRed->value(), w[2]);
    EXPECT_EQ(c.DispBarsGreen->value(), w[3]);
    EXPECT_EQ(c.DispBarsBlue->value(), w[4]);
    EXPECT_EQ(c.DispRawDelta->value(), ChannelSpread(w[9], w[10], w[11]));
    EXPECT_EQ(cs.deltaraw, c.DispRawDelta->value());
}

} // namespace

namespace
{

// Starts from another panel so that the change is visible. Opening the panel must not send
// anything to the sensor by itself.
TEST_F(Calibration, TheWhiteLightButtonShowsThePanel)
{
    ShowChildPanel(NAV_PARA);
    QTest::mouseClick(mainUi().ButtonCalibrate, Qt::LeftButton);
    EXPECT_TRUE(PanelVisible(calibpanel));
    EXPECT_FALSE(PanelVisible(parapanel));
    EXPECT_TRUE(sensor.received().isEmpty());
}

} // namespace
