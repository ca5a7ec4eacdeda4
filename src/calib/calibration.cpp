#include "calib/calibration.h"

#include "core/calibration.h"
#include "core/factors.h"
#include "core/image.h"
#include "core/link.h"
#include "core/transactions.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_calib_panel.h"

#include <QProgressBar>
#include <QSpinBox>

#include <algorithm>

namespace {

uint16_t fieldValue(QSpinBox *field)
{
    // A value typed but not yet confirmed still counts.
    field->interpretText();
    return static_cast<uint16_t>(field->value());
}

void showFactors()
{
    Ui::CalibPanel &c = calibUi();
    c.EditCFR->setValue(cfrot);
    c.EditCFG->setValue(cfgruen);
    c.EditCFB->setValue(cfblau);
}

// A bar ignores a value beyond its range; a calibrated word above 12 bits
// shows as full. A progress bar repaints on its own only once the value
// has moved by a style's chunk (some 290 counts here), so a bar would
// stand still while the level changes; it is asked to repaint instead.
void setBar(QProgressBar *bar, uint16_t value)
{
    const int v = std::min<int>(value, bar->maximum());
    if (bar->value() == v)
        return;
    bar->setValue(v);
    bar->update();
}

void message(const char *title, const char *text)
{
    MessagePopup(QString::fromLatin1(title), QString::fromLatin1(text));
}

} // namespace

void SetPanelCalibData()
{
    Ui::CalibPanel &c = calibUi();
    deltaraw = ChannelSpread(dataRawR, dataRawG, dataRawB);
    setBar(c.DispBarsRAWRed, dataRawR);
    setBar(c.DispBarsRAWGreen, dataRawG);
    setBar(c.DispBarsRAWBlue, dataRawB);
    // The second set shows what the sensor makes of the raw values with
    // its factors, as the operator is told it does.
    setBar(c.DispBarsRed, dataR);
    setBar(c.DispBarsGreen, dataG);
    setBar(c.DispBarsBlue, dataB);
    c.DispRawDelta->setValue(deltaraw);
}

bool CalcCF(bool *timedOut)
{
    if (timedOut)
        *timedOut = false;
    run::poll = 0;
    FlushLink();
    if (!ConfirmPopup(QString::fromLatin1(calibtext::kConfirmTitle), QString::fromLatin1(calibtext::kConfirm))) {
        message(calibtext::kInfoTitle, calibtext::kInsertValues);
        return false;
    }
    QWidget *button = calibUi().ButtonCalcCF;
    CalibSums sums;
    int toggles = 0;
    for (int i = 0; i < kCalibFrames; ++i) {
        if (i % 5 == 0)
            SetButtonColor(button, ++toggles % 2 == 1 ? kCalcButtonBlink : kCalcButtonRest);
        if (!GetDataFrame()) {
            // A frame that never came is no zero on the target: the means
            // would fall and the factors rise. The measurement is void.
            SetButtonColor(button, kCalcButtonRest);
            SetPopupTimeout();
            message(calibtext::kAttentionTitle, calibtext::kMeasurementLost);
            if (timedOut)
                *timedOut = true;
            return false;
        }
        SetPanelCalibData();
        sums.add(dataRawR, dataRawG, dataRawB);
        ProcessSystemEvents();
        PauseProcessingEvents(0.010);
    }
    const CalibMeans means = MeansOf(sums);
    meanR = means.r;
    meanG = means.g;
    meanB = means.b;
    meanD = means.d;
    return SetCF();
}

bool SetCF()
{
    Ui::CalibPanel &c = calibUi();
    setvalue = fieldValue(c.EditSetValue);
    maxdelta = fieldValue(c.EditMaxDelta);
    const CalibOutcome outcome = CheckCalibration(setvalue, maxdelta, CalibMeans{meanR, meanG, meanB, meanD});
    switch (outcome.verdict) {
    case CalibVerdict::SpreadTooHigh:
        message(calibtext::kAttentionTitle, calibtext::kSpreadTooHigh);
        return false;
    case CalibVerdict::FactorOutOfRange:
        message(calibtext::kAttentionTitle, calibtext::kOutOfRange);
        return false;
    case CalibVerdict::Passed:
        break;
    }
    cfrot = outcome.factors[0];
    cfgruen = outcome.factors[1];
    cfblau = outcome.factors[2];
    showFactors();
    // "CALIBRATION PASSED!" waits for the sensor's echo of the write.
    return true;
}

SendCFResult SendCF()
{
    Ui::CalibPanel &c = calibUi();
    const uint16_t r = fieldValue(c.EditCFR), g = fieldValue(c.EditCFG), b = fieldValue(c.EditCFB);
    if (!FactorInRange(r) || !FactorInRange(g) || !FactorInRange(b)) {
        comecho = 0;
        message(calibtext::kAttentionTitle, calibtext::kOutOfRange);
        return SendCFResult::Refused;
    }
    cfrot = r;
    cfgruen = g;
    cfblau = b;
    FlushLink();
    return WriteCalibrationFactors() ? SendCFResult::Sent : SendCFResult::NoEcho;
}

void GetCF()
{
    run::poll = 0;
    FlushLink();
    std::array<uint16_t, 3> f{};
    if (!ReadCalibrationFactors(f)) {
        SetPopupTimeout();
        return;
    }
    cfrot = f[0];
    cfgruen = f[1];
    cfblau = f[2];
    showFactors();
}

void GetCalibData()
{
    FlushLink();
    run::poll = 1;
    while (run::poll == 1) {
        if (GetDataFrame())
            HandFrameToConsumers();
        else
            SetPopupTimeout();
        ProcessSystemEvents();
        PauseProcessingEvents(0.010);
    }
}
