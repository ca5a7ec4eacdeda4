/*
 * Calculates, reads and writes the calibration factors of the three colour channels and shows them
 * on the calibration panel. StartCalcCF sums raw values over a fixed number of frames, its end
 * callback stores the means in the sensor, and SetCF turns them into factors there and in the edit
 * fields. SendCF takes the factors from those fields, so hand-typed ones go the same way, and
 * writes them to the sensor. The current sensor is the state the steps share; its confirmedFactors
 * are set by a successful read or an echoed write and emptied when the echo is missing.
 */
#include "calib/calibration.h"

#include "core/calibration.h"
#include "core/changerecord.h"
#include "core/factors.h"
#include "core/image.h"
#include "core/link.h"
#include "core/measuring.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "ui/changejournal.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"
#include "ui/widgets.h"

#include "ui_calib_panel.h"

#include <QSpinBox>

namespace
{

uint16_t fieldValue(QSpinBox *field)
{
    // A value typed but not yet confirmed still counts.
    field->interpretText();
    return static_cast<uint16_t>(field->value());
}

// Replaces whatever was typed in the three fields, which SendCF reads later.
void showFactors()
{
    Sensor &sensor = CurrentSensor();
    Ui::CalibPanel &c = calibUi();
    c.EditCFR->setValue(sensor.cfrot);
    c.EditCFG->setValue(sensor.cfgruen);
    c.EditCFB->setValue(sensor.cfblau);
}

void message(const char *title, const char *text)
{
    MessagePopup(QString::fromLatin1(title), QString::fromLatin1(text));
}

} // namespace

// Not only a display: the spread of the raw channels is also stored in the sensor as deltaraw.
void SetPanelCalibData(Sensor &sensor)
{
    Ui::CalibPanel &c = calibUi();
    sensor.deltaraw = ChannelSpread(sensor.dataRawR, sensor.dataRawG, sensor.dataRawB);
    c.DispBarsRAWRed->setValue(sensor.dataRawR);
    c.DispBarsRAWGreen->setValue(sensor.dataRawG);
    c.DispBarsRAWBlue->setValue(sensor.dataRawB);
    // The second set shows what the sensor makes of the raw values with
    // its factors, as the operator is told it does.
    c.DispBarsRed->setValue(sensor.dataR);
    c.DispBarsGreen->setValue(sensor.dataG);
    c.DispBarsBlue->setValue(sensor.dataB);
    c.DispRawDelta->setValue(sensor.deltaraw);
}

void SetPanelCalibData()
{
    SetPanelCalibData(CurrentSensor());
}

// Returns true once the run has started, or when the operator declines; false means the loop did
// not start. On a decline, done is called before this function returns, so the caller must be
// ready for it by then. The arguments of done are passed, lost and the hold.
bool StartCalcCF(std::shared_ptr<void> hold, CalcCFDone done)
{
    Sensor &sensor = CurrentSensor();
    CurrentLink().poll = 0;
    FlushLink();
    if (!ConfirmPopup(QString::fromLatin1(calibtext::kConfirmTitle), QString::fromLatin1(calibtext::kConfirm))) {
        message(calibtext::kInfoTitle, calibtext::kInsertValues);
        done(false, false, std::move(hold));
        return true;
    }
    // The button blinks: every fifth frame its colour toggles, red first,
    // so it ends light grey. Each toggle after the first is made in the
    // pause before its frame, where the repaint costs the loop nothing.
    QWidget *button = calibUi().ButtonCalcCF;
    // The lambda is copied into the frame callback and also called at the end of this function.
    // The shared counter keeps both copies in step; an int captured by value would be counted
    // separately in each.
    auto toggles = std::make_shared<int>(0);
    auto toggle = [button, toggles] {
        // Odd counts give the blink colour: the start makes 1, blink, and frame 5 makes 2, rest.
        SetButtonColor(button, ++*toggles % 2 == 1 ? kCalcButtonBlink : kCalcButtonRest);
    };
    // Shared by the two callbacks: frame adds to the sums, ended reads them.
    auto sums = std::make_shared<CalibSums>();
    MeasuringLoop::Run run;
    run.untilPollCleared = false;
    run.frame = [sums, toggle](Sensor &s) {
        SetPanelCalibData(s);
        sums->add(s.dataRawR, s.dataRawG, s.dataRawB);
        const int taken = sums->frames;
        if (taken % 5 == 0 && taken < kCalibFrames)
            toggle();
        return taken < kCalibFrames;
    };
    run.hold = hold;
    // The callback has its own share of hold, and mutable lets it drop that share or pass it on.
    // The sensor is captured by reference and must outlive the run.
    run.ended = [&sensor, sums, button, hold, done](LoopEnd why) mutable {
        if (why != LoopEnd::Done) {
            // A frame that never came is no zero on the target: the means
            // would fall and the factors rise. The measurement is void, and
            // the link is given back before anything is shown of it.
            SetButtonColor(button, kCalcButtonRest);
            hold.reset();
            // No note and no popup here; done still runs, so a waiting caller is told.
            if (why == LoopEnd::Stopped) { // the program ends
                done(false, true, {});
                return;
            }
            ShowNote(QStringLiteral("Calibration cut: the sensor did not answer after %1 of %2 frames; the "
                                    "calibration factors were not changed")
                         .arg(sums->frames)
                         .arg(kCalibFrames));
            SetPopupTimeout();
            // The operator learns how far it got: a link that fails at once
            // is another fault than one lost halfway. With the retries on
            // the bar's line tells it; a popup would hold the link from them.
            if (!ReconnectsByItself())
                MessagePopup(QString::fromLatin1(calibtext::kAttentionTitle),
                             QString::fromLatin1(calibtext::kMeasurementLost) +
                                 QStringLiteral("\n The measurement was interrupted after %1 of %2 frames; none "
                                                "of them were used. ")
                                     .arg(sums->frames)
                                     .arg(kCalibFrames));
            done(false, true, {});
            return;
        }
        const CalibMeans means = MeansOf(*sums);
        // SetCF takes the means from the sensor, not as arguments, so they must be stored before
        // the call.
        sensor.meanR = means.r;
        sensor.meanG = means.g;
        sensor.meanB = means.b;
        sensor.meanD = means.d;
        const bool passed = SetCF();
        // The hold goes along with the result, so the caller decides when to let go of it.
        done(passed, false, std::move(hold));
    };
    if (!sensor.measuring().start(std::move(run)))
        return false;
    // The first toggle waits until the loop has started, so a refused start leaves the button's
    // colour as it was.
    toggle();
    return true;
}

// The waiting form of StartCalcCF: the callback fills the three locals and wakes the wait. A
// declined confirmation returns false with timedOut false, which tells it from a lost measurement.
bool CalcCF(bool *timedOut)
{
    bool finished = false, passed = false, lost = false;
    const bool started = StartCalcCF({}, [&](bool p, bool t, std::shared_ptr<void>) {
        passed = p;
        lost = t;
        finished = true;
        WakeWaits();
    });
    if (started)
        WaitUntil([&finished] { return finished; }, kCalibFrames * (kReplyTimeout + kWriteTimeoutMs / 1000.0 + 1));
    // A loop that did not start is reported like a lost measurement. The pointer may be null.
    if (timedOut)
        *timedOut = !started || lost;
    return passed;
}

// Works on the means already stored and reads both limits from the panel at each call, so changed
// limits can be tried without measuring again. True means the factors were calculated and shown,
// not that they were sent.
bool SetCF()
{
    Sensor &sensor = CurrentSensor();
    Ui::CalibPanel &c = calibUi();
    sensor.setvalue = fieldValue(c.EditSetValue);
    sensor.maxdelta = fieldValue(c.EditMaxDelta);
    const CalibOutcome outcome = CheckCalibration(sensor.setvalue, sensor.maxdelta,
                                                  CalibMeans{sensor.meanR, sensor.meanG, sensor.meanB, sensor.meanD});
    // Both refusals return before the factors are assigned, so the sensor and the edit fields keep
    // the earlier ones.
    switch (outcome.verdict) {
    case CalibVerdict::SpreadTooHigh:
        ShowNote(QStringLiteral("Calibration factors not calculated: the spread of the raw values is too high"));
        message(calibtext::kAttentionTitle, calibtext::kSpreadTooHigh);
        return false;
    case CalibVerdict::FactorOutOfRange:
        ShowNote(QStringLiteral("Calibration factors not calculated: a factor is out of range"));
        message(calibtext::kAttentionTitle, calibtext::kOutOfRange);
        return false;
    case CalibVerdict::Passed: break;
    }
    sensor.cfrot = outcome.factors[0];
    sensor.cfgruen = outcome.factors[1];
    sensor.cfblau = outcome.factors[2];
    // SendCF reads the fields and not the sensor; without this step it would send the old factors.
    showFactors();
    NoteCalibFactors(QStringLiteral("calculated"));
    // "CALIBRATION PASSED!" waits for the sensor's echo of the write.
    return true;
}

// Refused means nothing was written; NoEcho means the write was tried but not confirmed.
SendCFResult SendCF(const QString &command)
{
    Sensor &sensor = CurrentSensor();
    Ui::CalibPanel &c = calibUi();
    const uint16_t r = fieldValue(c.EditCFR), g = fieldValue(c.EditCFG), b = fieldValue(c.EditCFB);
    if (!FactorInRange(r) || !FactorInRange(g) || !FactorInRange(b)) {
        // This path returns before any write, so comecho is cleared here; otherwise the value from
        // an earlier command would stay.
        CurrentLink().comecho = 0;
        message(calibtext::kAttentionTitle, calibtext::kOutOfRange);
        return SendCFResult::Refused;
    }
    // Set before the write, which is passed no factors, and left in place even when no echo comes.
    sensor.cfrot = r;
    sensor.cfgruen = g;
    sensor.cfblau = b;
    const backup::Factors factors{r, g, b};
    // Opened before the write, while confirmedFactors still holds the earlier factors to compare
    // with. The returned number ties the outcome below to this entry.
    const qint64 record =
        changejournal::started(sensor, command, QStringLiteral("factors"), QLatin1String(changejournal::kPanel),
                               changelog::factorChanges(sensor.confirmedFactors, factors));
    FlushLink();
    const bool echoed = WriteCalibrationFactors();
    TransferStop stop;
    stop.step = TransferStop::Factors;
    changejournal::finished(record, echoed ? QString::fromLatin1(changelog::kWrittenEchoChecked)
                                           : changelog::stoppedOutcome(stop, QStringLiteral("no echo")));
    // Without the echo, whether the sensor took them is not known.
    sensor.confirmedFactors = echoed ? std::optional(factors) : std::nullopt;
    return echoed ? SendCFResult::Sent : SendCFResult::NoEcho;
}

CubeRootSent SendCubeRoot(const QString &command)
{
    Sensor &sensor = CurrentSensor();
    // The table is the program's own, always the same, and never read
    // back: what the sensor held before is not known.
    changelog::Change table;
    table.name = QStringLiteral("entries 0..255");
    table.now = QStringLiteral("the cube roots of 16 i");
    const qint64 record =
        changejournal::started(sensor, command, QStringLiteral("cube-root table"), QStringLiteral("computed"), {table});
    const CubeRootSent sent = SendCubeRootTable();
    QString outcome = QString::fromLatin1(changelog::kWrittenEchoChecked);
    // stoppedAt counts from 0 and is negative when not even the first frame was reached: 3 is
    // shown as frame 4, -1 as the start of the table.
    if (!sent.complete()) {
        const QString where =
            sent.stoppedAt < 0
                ? QStringLiteral("the start of the cube-root table")
                : QStringLiteral("frame %1 of %2 of the cube-root table").arg(sent.stoppedAt + 1).arg(kCubeRootBlocks);
        outcome = changelog::stoppedAt(where, sent.reason.isEmpty() ? QStringLiteral("no reply") : sent.reason);
    }
    changejournal::finished(record, outcome);
    return sent;
}

// Words the stop for the operator in the order of sending: factors first, then the table. Unless
// the factors were sent, the table argument is not looked at.
QString sendCFStoppedText(const QString &what, SendCFResult factors, const CubeRootSent &table)
{
    if (factors != SendCFResult::Sent)
        return QStringLiteral("%1 stopped at the calibration factors: no echo. Whether the sensor took them is "
                              "not known; the cube-root table was not sent.")
            .arg(what);
    const QString reason = table.reason.isEmpty() ? QStringLiteral("no reply") : table.reason;
    if (table.stoppedAt < 0)
        return QStringLiteral("%1 stopped at the start of the cube-root table: %2. The calibration factors were "
                              "written; nothing of the table was.")
            .arg(what, reason);
    const int written = table.entriesWritten();
    // With 48 entries written the text says 0 to 47, and 48 to 255 as not confirmed. With none
    // written, "0 to -1" would make no sense, hence the separate wording.
    const QString part =
        written == 0 ? QStringLiteral("none of its entries") : QStringLiteral("its entries 0 to %1").arg(written - 1);
    // Each arg fills the lowest-numbered marker left, so the calls must keep this order; the one
    // with two strings fills %4 and %5.
    return QStringLiteral("%1 stopped at frame %2 of %3 of the cube-root table: %4. The calibration factors were "
                          "written, and of the table %5; entries %6 to 255 are not confirmed: the sensor's table "
                          "is incomplete.")
        .arg(what)
        .arg(table.stoppedAt + 1)
        .arg(kCubeRootBlocks)
        .arg(reason, part)
        .arg(written);
}

void GetCF()
{
    Sensor &sensor = CurrentSensor();
    CurrentLink().poll = 0;
    FlushLink();
    // Read into a local array first, so a failed read leaves the sensor's factors and the fields
    // untouched.
    std::array<uint16_t, 3> f{};
    if (!ReadCalibrationFactors(f)) {
        ShowNote(QStringLiteral("Calibration factors not read: the sensor did not answer"));
        SetPopupTimeout();
        return;
    }
    sensor.cfrot = f[0];
    sensor.cfgruen = f[1];
    sensor.cfblau = f[2];
    // The sensor's own answer counts as confirmed; the next SendCF lists its changes against it.
    sensor.confirmedFactors = f;
    showFactors();
    NoteCalibFactors(QStringLiteral("read"));
}

// The time is passed in, so the text depends on the arguments alone: "read", 100, 200, 300 at
// 14:05:09 gives "Calibration factors read: R 100, G 200, B 300 14:05:09".
QString calibFactorsNote(const QString &what, uint16_t r, uint16_t g, uint16_t b, const QTime &at)
{
    return QStringLiteral("Calibration factors %1: R %2, G %3, B %4 %5")
        .arg(what)
        .arg(r)
        .arg(g)
        .arg(b)
        .arg(at.toString(QStringLiteral("HH:mm:ss")));
}

// Takes the factors from the current sensor, so it must be called after they are stored there, as
// SetCF and GetCF do.
void NoteCalibFactors(const QString &what)
{
    const Sensor &sensor = CurrentSensor();
    ShowNote(calibFactorsNote(what, sensor.cfrot, sensor.cfgruen, sensor.cfblau, QTime::currentTime()));
}

// Starts the ordinary measuring loop, with no frame count or end callback of its own. Its frames
// reach the calibration panel through the consumer that RegisterFrameConsumers adds.
bool GetCalibData(std::shared_ptr<void> hold)
{
    return StartMeasuringLoop(std::move(hold));
}
