// The teach panel: capturing frames, their means and deviations, and
// teaching them into the colour teach table, alone and with the simulated
// sensor's running transfer.
#include "program_fixture.h"
#include "real_popups.h"

#include "core/commands.h"
#include "core/image.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/table.h"
#include "teach/teachpanel.h"

#include "ui_main_panel.h"
#include "ui_teach_panel.h"
#include "ui_teachtable_panel.h"

#include <QAbstractItemDelegate>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <vector>

namespace
{

// Checks the teach panel by writing measurements into the shared `Sensor`, capturing them as
// frames and reading the results back from the panel's grids and displays. Captured frames fill a
// value grid; their means and largest deviations are derived from it, and teaching carries those
// into a row of the colour teach table. The calculation and evaluation modes live in the same
// `Sensor`, so the fixture saves and restores them around each test. A second fixture adds a
// simulated sensor over TCP, so that the last test captures frames while a real transfer runs.
class TeachPanelTest : public ProgramTest
{
  protected:
    void SetUp() override
    {
        Sensor &cs = CurrentSensor();
        ProgramTest::SetUp();
        savedCalc = cs.calcmode;
        savedEval = cs.evalmode;
        // The rows taught here are rows the sensor checks.
        savedMaxcolno = cs.maxcolno;
        cs.maxcolno = 31;
        ResetTpTable();
    }
    // The modes go back before `InitTeachPanel`, because the panel takes its labels and dimming
    // from them; in the other order it would keep the look of the test's last mode.
    void TearDown() override
    {
        Sensor &cs = CurrentSensor();
        cs.calcmode = savedCalc;
        cs.evalmode = savedEval;
        cs.maxcolno = savedMaxcolno;
        InitTeachPanel();
        HidePanel(teachpanel);
        ProgramTest::TearDown();
    }
    // Plays one measured frame: the values go into the sensor variables first,
    // `TakeFrameForTeaching` then hands them to the panel, and `CaptureFrame` stores them as a
    // row. The colours stay at 1000, 2000 and 3000, so the mean of column 1 is known whatever the
    // test varies.
    static void capture(uint16_t x, uint16_t y, uint16_t i)
    {
        Sensor &cs = CurrentSensor();
        cs.dataR = 1000;
        cs.dataG = 2000;
        cs.dataB = 3000;
        cs.dataX = x;
        cs.dataY = y;
        cs.dataINT = i;
        TakeFrameForTeaching();
        CaptureFrame();
    }
    // Column comes first, then row, both counted from 1. Columns 4, 5 and 6 hold X, Y and
    // intensity, or their counterparts in the other calculation modes. The mean grid is read at
    // its row 1.
    static uint16_t cell(int col, int row) { return GetTableCellVal(teachUi().GridTpValues, col, row); }
    static uint16_t mean(int col) { return GetTableCellVal(teachUi().GridTpMean, col, 1); }
    uint16_t savedCalc = 0, savedEval = 0, savedMaxcolno = 0;
};

struct Step {
    // `WriteRow1` puts a number straight into X of row 1 without a capture, so the counter stays
    // at 0 while the cell is filled.
    enum Kind { Capture, Undo, WriteRow1 };
    // `times_` repeats the step, which fills 100 rows from one entry. An `Undo` ignores the three
    // values, and `WriteRow1` uses just `x_`.
    Step(Kind k, uint16_t x_, uint16_t y_, uint16_t i_, int times_ = 1) : kind(k), x(x_), y(y_), i(i_), times(times_) {}
    Kind kind;
    uint16_t x, y, i;
    int times;
};

struct WorkedCase {
    const char *what;
    uint16_t calcmode;
    std::vector<Step> steps;
    int count;
    uint16_t meanX, meanY, meanInt, deltaColour, deltaInt;
    // After the last step, column 4 of this row must hold `watchedX`. It shows what means cannot:
    // that an undone row is zero again, or which row a late capture landed in.
    int watchedRow;
    uint16_t watchedX;
};

TEST_F(TeachPanelTest, WorkedExamples)
{
    Sensor &cs = CurrentSensor();
    // Means and distances are cut, not rounded. For the pair, Y gives 203 / 2 = 101 and the second
    // frame lies (2, 2) off the mean: sqrt(8) = 2.83, shown as 2. With the intensity, sqrt(8 +
    // 100) = 10.39 gives 10. After the 101st capture 99 frames of 100 and one of 200 remain: 10100
    // / 100 = 101, and 200 is 99 away. Over the full range the mean is 32767, so the upper frame
    // is 32768 off: sqrt(2) * 32768 gives 46340 and sqrt(3) * 32768 gives 56755.
    const WorkedCase cases[] = {
        {"mean truncates: 304 / 3",
         0,
         {{Step::Capture, 100, 50, 10}, {Step::Capture, 101, 50, 10}, {Step::Capture, 103, 50, 10}},
         3,
         101,
         50,
         10,
         2,
         0,
         3,
         103},
        {"pair distance in the colour plane",
         0,
         {{Step::Capture, 100, 100, 500}, {Step::Capture, 104, 103, 520}},
         2,
         102,
         101,
         510,
         2,
         10,
         2,
         104},
        {"triple distance includes the intensity",
         2,
         {{Step::Capture, 100, 100, 500}, {Step::Capture, 104, 103, 520}},
         2,
         102,
         101,
         510,
         10,
         10,
         2,
         104},
        {"the 101st capture overwrites row 100",
         1,
         {{Step::Capture, 100, 100, 100, 100}, {Step::Capture, 200, 100, 100}},
         100,
         101,
         100,
         100,
         99,
         0,
         100,
         200},
        {"undo removes the last frame",
         0,
         {{Step::Capture, 100, 7, 7}, {Step::Capture, 300, 7, 7}, {Step::Undo, 0, 0, 0}},
         1,
         100,
         7,
         7,
         0,
         0,
         2,
         0},
        {"undo at 0 clears row 1 and stays at 0",
         0,
         {{Step::WriteRow1, 555, 0, 0}, {Step::Undo, 0, 0, 0}},
         0,
         0,
         0,
         0,
         0,
         0,
         1,
         0},
        // Squares of 16-bit differences pass 32 bits: 2 * 32768^2 = 2^31.
        {"full-range pair",
         0,
         {{Step::Capture, 0, 0, 0}, {Step::Capture, 65535, 65535, 65535}},
         2,
         32767,
         32767,
         32767,
         46340,
         32768,
         2,
         65535},
        {"full-range triple",
         2,
         {{Step::Capture, 0, 0, 0}, {Step::Capture, 65535, 65535, 65535}},
         2,
         32767,
         32767,
         32767,
         56755,
         32768,
         2,
         65535},
        // sqrt(3) * 64880 = 112375 does not fit the display.
        {"distance beyond 16 bits shows the top",
         3,
         {{Step::Capture, 0, 0, 0, 99}, {Step::Capture, 65535, 65535, 65535}},
         100,
         655,
         655,
         655,
         65535,
         64880,
         100,
         65535},
    };
    for (const WorkedCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows and counter from the previous case would enter the next one's means. The mode is
        // set before the steps run, since the distance shown depends on it.
        ResetTpTable();
        cs.calcmode = c.calcmode;
        for (const Step &s : c.steps)
            for (int k = 0; k < s.times; ++k) {
                if (s.kind == Step::Capture)
                    capture(s.x, s.y, s.i);
                else if (s.kind == Step::Undo)
                    UndoCapture();
                else
                    SetTableCellVal(teachUi().GridTpValues, 4, 1, s.x);
            }
        EXPECT_EQ(teachUi().DispTpCounter->value(), c.count);
        EXPECT_EQ(mean(4), c.meanX);
        EXPECT_EQ(mean(5), c.meanY);
        EXPECT_EQ(mean(6), c.meanInt);
        EXPECT_EQ(teachUi().DispTpMaxDeltaXY->value(), c.deltaColour);
        EXPECT_EQ(teachUi().DispTpMaxDeltaInt->value(), c.deltaInt);
        EXPECT_EQ(cell(4, c.watchedRow), c.watchedX);
        // `capture` gives each frame the same red, so the mean is 1000 as soon as one frame is
        // left and 0 when none is.
        EXPECT_EQ(mean(1), c.count ? 1000 : 0);
    }
}

TEST_F(TeachPanelTest, OperatorEditRecomputesMeansAndDeltas)
{
    Sensor &cs = CurrentSensor();
    cs.calcmode = 0;
    capture(100, 100, 100);
    capture(100, 100, 100);
    ASSERT_EQ(mean(4), 100);
    // The operator types 140 into X of the second frame: the cell's editor
    // writes it through the table's delegate.
    QTableWidget *values = teachUi().GridTpValues;
    // The model counts from 0: index (1, 3) is row 2, column 4 of the grid, the X of the second
    // frame.
    const QModelIndex index = values->model()->index(1, 3);
    QWidget *editor = values->itemDelegate()->createEditor(values->viewport(), QStyleOptionViewItem(), index);
    ASSERT_NE(qobject_cast<QSpinBox *>(editor), nullptr);
    qobject_cast<QSpinBox *>(editor)->setValue(140);
    // Going through the delegate takes the path of an operator's edit, which has to trigger the
    // recalculation; no capture follows that could refresh the means instead.
    values->itemDelegate()->setModelData(editor, values->model(), index);
    delete editor;
    // (100 + 140) / 2 = 120, and both frames then lie 20 from it in X and 0 in Y.
    EXPECT_EQ(mean(4), 120);
    EXPECT_EQ(teachUi().DispTpMaxDeltaXY->value(), 20);
}

TEST_F(TeachPanelTest, TeachingWithoutCapturedFramesLeavesTheRowAndSaysSo)
{
    Sensor &cs = CurrentSensor();
    cs.calcmode = 0;
    cs.evalmode = 0;
    QTableWidget *ctt = ttUi().GridCtt;
    const uint16_t before[5] = {321, 654, 50, 2000, 60};
    // Row numbers on the panel start at 0 and grid rows at 1, so number 4 is grid row 5.
    teachUi().EditTpRowNo->setValue(4);
    for (int c = 1; c <= 5; ++c)
        SetTableCellVal(ctt, c, 5, before[c - 1]);
    // Means shown once, then undone: the mean cells are zeros again.
    capture(900, 900, 900);
    // With the counter back at 0 the means are zeros; teaching them would replace 321 and 654 with
    // values nobody measured.
    UndoCapture();
    TeachToTable();
    for (int c = 1; c <= 5; ++c)
        EXPECT_EQ(GetTableCellVal(ctt, c, 5), before[c - 1]) << "column " << c;
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_EQ(toolkit::script::shown()[0].kind, "message");
    EXPECT_TRUE(toolkit::script::shown()[0].text.contains("No frame captured"));
}

// Captured colours that spread wider than the tolerance the row gets
// would not all be recognised: the operator is asked, with the figures,
// before the row changes. A spread within it is taught without a word.
TEST_F(TeachPanelTest, ASpreadWiderThanTheRowsToleranceAsksFirst)
{
    Sensor &cs = CurrentSensor();
    cs.evalmode = 0;
    Ui::TeachPanel &u = teachUi();
    QTableWidget *ctt = ttUi().GridCtt;
    const uint16_t before[5] = {321, 654, 50, 2000, 60};
    u.EditTpRowNo->setValue(4);
    const auto setRow = [&] {
        for (int c = 1; c <= 5; ++c)
            SetTableCellVal(ctt, c, 5, before[c - 1]);
    };
    const auto row = [&] {
        std::vector<uint16_t> r;
        for (int c = 1; c <= 5; ++c)
            r.push_back(GetTableCellVal(ctt, c, 5));
        return r;
    };
    const std::vector<uint16_t> unchanged(std::begin(before), std::end(before));
    // The frames lie 20 and 15 either side of the mean: sqrt(400 + 225) = 25. Both intensities are
    // 2000, so the triple modes arrive at 25 as well. `InitTeachPanel` renews the labels for the
    // mode, which the question's text quotes. A failed `ASSERT_EQ` leaves this lambda, not the
    // whole test.
    const auto captureSpread = [&](uint16_t calcmode) {
        ResetTpTable();
        cs.calcmode = calcmode;
        InitTeachPanel();
        capture(1000, 1000, 2000);
        capture(1040, 1030, 2000); // d (X/Y) = 25 about the mean 1020, 1015
        ASSERT_EQ(u.DispTpMaxDeltaXY->value(), 25);
    };

    // The row's tolerance is kept (20) or given (30) by the ring.
    const struct {
        const char *what;
        uint16_t calcmode;
        // The ring's choices are 0 for the value typed in, 1 for the spread, 2 for their sum and 3
        // for no change. The spread of 25 is weighed against what results: 50 kept or 30 typed
        // holds it, 20 does not, and a tolerance equal to the spread raises no question.
        int colourChoice, colourValue;
        // Answer 1 teaches and 0 keeps the row; without a scripted answer the row is kept too.
        std::vector<int> answers; // scripted; empty: the default
        bool asked, taught;
    } cases[] = {
        {"kept tolerance 50 holds the spread", 0, 3, 0, {}, false, true},
        {"value 30 holds it", 0, 0, 30, {}, false, true},
        {"value 20 does not: asked, kept by default", 0, 0, 20, {}, true, false},
        {"asked, told to teach", 0, 0, 20, {1}, true, true},
        {"the spread itself as tolerance", 0, 1, 0, {}, false, true},
        {"triple mode: its column 4 tolerance 2000 holds it", 2, 3, 0, {}, false, true},
        {"triple mode: value 10 does not", 2, 0, 10, {0}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setRow();
        captureSpread(c.calcmode);
        setRingValue(u.EditTpTeachCtoWith, c.colourChoice);
        u.EditTpValueCto->setValue(c.colourValue);
        // Clearing the script here, after the preparation, leaves `shown` with nothing but what
        // `TeachToTable` puts up.
        toolkit::script::reset();
        for (int a : c.answers)
            toolkit::script::confirmAnswers().push_back(a);
        const int taught = TeachToTable();
        // The result is the number of the taught row, or -1 when nothing was written. The row
        // number was set once before the loop, so teaching must leave it at 4.
        EXPECT_EQ(taught, c.taught ? 4 : -1);
        if (c.taught) {
            EXPECT_EQ(row()[0], 1020);
        } else {
            EXPECT_EQ(row(), unchanged);
        }
        ASSERT_EQ(toolkit::script::shown().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            const QString text = toolkit::script::shown()[0].text;
            EXPECT_EQ(toolkit::script::shown()[0].kind, "confirm");
            EXPECT_EQ(toolkit::script::shown()[0].title, "TEACH TO TABLE");
            EXPECT_TRUE(text.contains(u.LabelTpMaxDeltaXY->text() + QStringLiteral(" of the 2 frames: 25")))
                << text.toStdString();
            // The cases that ask all use choice 0, so the typed value is the tolerance the text
            // must name.
            EXPECT_TRUE(text.contains(QStringLiteral("of row 4: %1").arg(c.colourValue))) << text.toStdString();
        }
    }
}

// The same question as the operator meets it: a real box whose safe answer
// is the default, and whose other button writes the row.
TEST_F(TeachPanelTest, TheSpreadQuestionIsARealBoxThatKeepsTheRowByDefault)
{
    Sensor &cs = CurrentSensor();
    cs.calcmode = 0;
    cs.evalmode = 0;
    Ui::TeachPanel &u = teachUi();
    QTableWidget *ctt = ttUi().GridCtt;
    u.EditTpRowNo->setValue(4);
    SetTableCellVal(ctt, 1, 5, 321);
    capture(1000, 1000, 2000);
    capture(1040, 1030, 2000);
    setRingValue(u.EditTpTeachCtoWith, 0);
    u.EditTpValueCto->setValue(20);
    {
        // The box stays inside this scope, so the second half starts with fresh handling. The two
        // captured frames remain, and the same question comes up again.
        RealPopups popups; // Return: the default button
        EXPECT_EQ(TeachToTable(), -1);
        ASSERT_EQ(popups.seen().size(), 1);
        EXPECT_EQ(popups.seen()[0].title, "TEACH TO TABLE");
        EXPECT_TRUE(popups.seen()[0].text.contains(QStringLiteral(": 25")));
        EXPECT_EQ(popups.seen()[0].defaultButton, "KEEP ROW");
        EXPECT_EQ(popups.seen()[0].escapeButton, "KEEP ROW");
        EXPECT_EQ(GetTableCellVal(ctt, 1, 5), 321);
    }
    {
        RealPopups popups({QStringLiteral("TEACH ANYWAY")});
        EXPECT_EQ(TeachToTable(), 4);
        EXPECT_EQ(popups.seen().size(), 1);
        EXPECT_EQ(GetTableCellVal(ctt, 1, 5), 1020);
        // Agreeing to teach does not widen the tolerance: column 3 gets the 20 typed in, not the
        // spread of 25.
        EXPECT_EQ(GetTableCellVal(ctt, 3, 5), 20);
    }
}

TEST_F(TeachPanelTest, LabelsVisibilityAndDimmingFollowTheModes)
{
    Sensor &cs = CurrentSensor();
    struct Case {
        uint16_t calcmode, evalmode;
        const char *column4, *deltaColour, *ringItem2, *valueColour;
        // The intensity fields vanish in calculation modes 2 and 3, whose distance already
        // includes the intensity. The colour fields are dimmed by evaluation mode 2, whatever the
        // calculation mode; the last case pairs it with mode 0 to show that.
        bool intensityShown, colourEnabled;
    };
    const Case cases[] = {
        {0, 0, "X", "d (X/Y)", "d (X/Y)+VALUE CTO", "VALUE CTO", true, true},
        {1, 1, "s", "d (s/i)", "d (s/i)+VALUE siTO", "VALUE siTO", true, true},
        {2, 2, "X", "d (X/Y/INT)", "d (X/Y/INT)+VALUE TOL", "VALUE TOL", false, false},
        {3, 3, "s", "d (s/i/INT)", "d (s/i/INT)+VALUE TOL", "VALUE TOL", false, true},
        {0, 2, "X", "d (X/Y)", "d (X/Y)+VALUE CTO", "VALUE CTO", true, false},
    };
    Ui::TeachPanel &u = teachUi();
    // `isVisible` is true only when the parents are shown too, so the panel has to be open before
    // the loop.
    OpenTeachPanel();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "calcmode " << c.calcmode << " evalmode " << c.evalmode);
        cs.calcmode = c.calcmode;
        cs.evalmode = c.evalmode;
        InitTeachPanel();
        EXPECT_EQ(u.GridTpValues->horizontalHeaderItem(3)->text(), c.column4);
        EXPECT_EQ(u.GridTpMean->horizontalHeaderItem(3)->text(), c.column4);
        EXPECT_EQ(u.LabelTpMaxDeltaXY->text(), c.deltaColour);
        EXPECT_EQ(u.EditTpTeachCtoWith->itemText(2), c.ringItem2);
        EXPECT_EQ(u.EditTpTeachCtoWith->itemText(3), "NO CHANGE");
        EXPECT_EQ(u.LabelTpValueCto->text(), c.valueColour);
        for (QWidget *w : {static_cast<QWidget *>(u.DispTpMaxDeltaInt), static_cast<QWidget *>(u.EditTpTeachItoWith),
                           static_cast<QWidget *>(u.EditTpValueIto)})
            EXPECT_EQ(w->isVisible(), c.intensityShown) << w->objectName().toStdString();
        EXPECT_EQ(u.EditTpTeachCtoWith->isEnabled(), c.colourEnabled);
        EXPECT_EQ(u.EditTpValueCto->isEnabled(), c.colourEnabled);
    }
    cs.calcmode = 1;
    InitTeachPanel();
    EXPECT_EQ(u.EditTpTeachItoWith->itemText(1), "d M");
    EXPECT_EQ(u.LabelTpTeachItoWith->text(), "TEACH MTO WITH");
}

class TeachWithSensor : public TeachPanelTest
{
  protected:
    void SetUp() override
    {
        TeachPanelTest::SetUp();
        // The simulator must be listening before the program connects to it.
        ASSERT_TRUE(sensor.listenTcp());
        connectTcp(sensor);
    }
    sim::Simulator sensor{11};
};

TEST_F(TeachWithSensor, MeanValueButtonCapturesRunningFramesIntoARow)
{
    Sensor &cs = CurrentSensor();
    cs.calcmode = 0;
    cs.evalmode = 0;
    sensor.setScene(sim::Scene::fixed(0x3080C0));
    Ui::TeachPanel &u = teachUi();
    setRingValue(u.EditTpTeachCtoWith, 1);
    setRingValue(u.EditTpTeachItoWith, 2);
    u.EditTpValueIto->setValue(25);
    u.EditTpRowNo->setValue(6);

    bool shownWhileRunning = false;
    bool reopenReturnedAtOnce = false;
    qsizetype requestsWhenClosed = 0;
    // The timers are armed before the click that starts the transfer, so that they fire while it
    // runs: captures and CLOSE from 300 ms, reopening at 700 ms, STOP at 900 ms.
    QTimer::singleShot(300, u.ButtonTpCapture, [&] {
        shownWhileRunning = PanelVisible(teachpanel) && CurrentLink().poll == 1;
        for (int k = 0; k < 3; ++k) {
            u.ButtonTpCapture->click();
            // Handling events between the clicks lets further frames arrive, so the captures need
            // not all store the same one.
            PauseProcessingEvents(0.05);
        }
        u.ButtonTpClose->click();
        // Kept to prove that closing the panel does not end the transfer: more requests must have
        // arrived by the time STOP has taken effect.
        requestsWhenClosed = sensor.received().size();
    });
    QTimer::singleShot(700, u.ButtonTpCapture, [&] {
        // Reopening while the transfer runs only shows the panel.
        ttUi().ButtonTeachMeanVal->click();
        reopenReturnedAtOnce = CurrentLink().poll == 1 && PanelVisible(teachpanel);
    });
    QTimer::singleShot(900, mainUi().ButtonStop, [] { mainUi().ButtonStop->click(); });
    ttUi().ButtonTeachMeanVal->click();
    ASSERT_TRUE(WaitUntilLinkFree());

    EXPECT_TRUE(shownWhileRunning);
    EXPECT_TRUE(reopenReturnedAtOnce);
    EXPECT_EQ(CurrentLink().poll, 0);
    EXPECT_GT(sensor.received().size(), requestsWhenClosed) << "the transfer went on after CLOSE";
    EXPECT_TRUE(mainUi().ButtonGo->isEnabled());
    // Capturing, closing and reopening may send the sensor nothing but requests for data.
    for (const frame::Words &w : sensor.received())
        EXPECT_EQ(w[1], frame::kDataRequest);

    ASSERT_EQ(u.DispTpCounter->value(), 3);
    for (int row = 1; row <= 3; ++row)
        EXPECT_GT(cell(6, row), 0) << "row " << row << " holds no measured intensity";
    EXPECT_EQ(cell(6, 4), 0);

    u.ButtonTpTeachToTable->click();
    QTableWidget *ctt = ttUi().GridCtt;
    EXPECT_EQ(GetTableCellVal(ctt, 1, 7), mean(4));
    EXPECT_EQ(GetTableCellVal(ctt, 2, 7), mean(5));
    // Choice 1 makes the spread itself the tolerance, so teaching asks nothing, as the empty
    // `shown` below confirms. For the intensity, choice 2 adds the typed 25 to the largest
    // deviation.
    EXPECT_EQ(GetTableCellVal(ctt, 3, 7), u.DispTpMaxDeltaXY->value());
    EXPECT_EQ(GetTableCellVal(ctt, 4, 7), mean(6));
    EXPECT_EQ(GetTableCellVal(ctt, 5, 7), 25 + u.DispTpMaxDeltaInt->value());
    // `ctt` follows the panel at once.
    EXPECT_EQ(CurrentSensor().ctt[6][0], mean(4));
    EXPECT_TRUE(toolkit::script::shown().empty());
}

} // namespace
