#include "calib/callbacks.h"

#include "calib/calibration.h"
#include "core/base.h"
#include "core/cuberoot.h"
#include "core/transactions.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/toolkit.h"

namespace
{

// A write that stopped halfway leaves the sensor with new factors and part
// of a table: the operator must learn what it holds, as after any transfer
// that stopped. With the retries on the bar and the event log tell it.
void tellStopped(const QString &text)
{
    ShowNote(text);
    SetPopupTimeout();
    if (!ReconnectsByItself())
        MessagePopup(QString::fromLatin1(calibtext::kAttentionTitle), text);
}

// The factors and then the table, each echo-checked; any failure ends in
// the time-out handling and is told. True when both are in the sensor.
bool sendFactorsAndTable()
{
    const SendCFResult sent = SendCF();
    if (sent == SendCFResult::Refused)
        return false;
    if (sent == SendCFResult::NoEcho) {
        tellStopped(sendCFStoppedText(QStringLiteral("SEND CF"), sent));
        return false;
    }
    const CubeRootSent table = SendCubeRoot();
    if (!table.complete()) {
        tellStopped(sendCFStoppedText(QStringLiteral("SEND CF"), sent, table));
        return false;
    }
    NoteCalibFactors(QStringLiteral("sent"));
    return true;
}

// The calculate button's flow after the 100 frames.
void afterMeasurement(bool passed, bool timedOut, std::shared_ptr<void> use)
{
    // Only factors that were measured and passed their checks go to the
    // sensor; after "no", a failed check or a lost frame the sensor keeps
    // what it has.
    if (passed) {
        const SendCFResult sent = SendCF(QStringLiteral("calibrate"));
        // The sensor programs its EEPROM; it is not spoken to meanwhile.
        Delay(0.5);
        bool stored = false;
        if (sent == SendCFResult::NoEcho) {
            tellStopped(sendCFStoppedText(QStringLiteral("The calibration"), sent));
            timedOut = true;
        } else if (sent == SendCFResult::Sent) {
            const CubeRootSent table = SendCubeRoot(QStringLiteral("calibrate"));
            stored = table.complete();
            if (stored)
                NoteCalibFactors(QStringLiteral("sent"));
            if (!stored) {
                tellStopped(sendCFStoppedText(QStringLiteral("The calibration"), sent, table));
                timedOut = true;
            }
        }
        if (stored)
            MessagePopup(QString::fromLatin1(calibtext::kPassedTitle), QString::fromLatin1(calibtext::kPassed));
        Delay(0.5);
    }
    // The live raw values help the operator set the power for the next
    // try; after a time-out the link is known dead and the connection
    // panel is up instead.
    if (!timedOut)
        GetCalibData(std::move(use));
}

int CBF_ButtonCalibrate(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ShowChildPanel(NAV_CALIB);
    return 0;
}

int CBF_ButtonCalcCF(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    if (!ConfirmPopup(QString::fromLatin1(calibtext::kSendPowerTitle), QString::fromLatin1(calibtext::kSendPower)))
        return 0;
    // Held through the measurement, the sending and the panel's measuring
    // loop after it: the controls stay dimmed until that loop ends.
    auto use = std::make_shared<LinkUse>();
    if (!*use)
        return 0;
    StartCalcCF(use, afterMeasurement);
    return 0;
}

int CBF_ButtonSendCF(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    if (LinkUse use{})
        sendFactorsAndTable();
    return 0;
}

int CBF_ButtonGetCF(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    if (LinkUse use{})
        GetCF();
    return 0;
}

} // namespace

int CBF_CALIBP(int, int, void *, int, int)
{
    return 0;
}

void RegisterCalibCallbacks()
{
    static const CallbackEntry entries[] = {
        {"ButtonCalibrate", CBF_ButtonCalibrate},
        {"ButtonCalcCF", CBF_ButtonCalcCF},
        {"ButtonSendCF", CBF_ButtonSendCF},
        {"ButtonGetCF", CBF_ButtonGetCF},
    };
    RegisterCallbacks(entries);
}
