// The operations of the white-light calibration panel.
#pragma once

#include "core/cuberoot.h"

#include <QString>
#include <QTime>
#include <cstdint>

#include <functional>
#include <memory>

class Sensor;

// Texts the panel shows, exact as the operator knows them.
namespace calibtext
{
inline constexpr const char *kSendPowerTitle = "SEND POWER";
inline constexpr const char *kSendPower =
    " Make sure, that the sensor shines on a WHITE target! \n Select a proper POWER value that the RAW DATAS are "
    "within the dynamic range.  \n Repeat as long as the intensity for the RAW DATAS is NOT OK.";
inline constexpr const char *kConfirmTitle = "CONFIRM CALCULATION!";
inline constexpr const char *kConfirm = " Are you sure, that you have selected \n the right calibration parameters? ";
inline constexpr const char *kInfoTitle = "INFO!";
inline constexpr const char *kInsertValues =
    "Please insert the right values and press \n CALCULATE CALIBRATION FACTORS again.";
inline constexpr const char *kAttentionTitle = "ATTENTION!";
inline constexpr const char *kSpreadTooHigh =
    " The maximum delta of the raw data values RED,GREEN and BLUE is to high. \n Calibration is not possible. \n "
    "Verify, that the sensor shines on a WHITE target! \n Increase MAXIMUM DELTA OF RAW DATAS! ";
inline constexpr const char *kOutOfRange =
    " One of the calibration factor is out of range. \n Calibration is not possible. \n Verify, that the senor "
    "shines on a WHITE target! \n Choose a proper POWER value. ";
inline constexpr const char *kPassedTitle = "CALIBRATION PASSED!";
inline constexpr const char *kPassed = " Calibration successful! \n Calibration factors were sent to the EEPROM of "
                                       "the sensor. \n GO mode will be activated. ";
// A measurement that lost frames is no measurement of the target.
inline constexpr const char *kMeasurementLost =
    " The sensor did not answer during the measurement. \n Calibration is not possible. \n The calibration "
    "factors were not changed. ";
} // namespace calibtext

inline constexpr int kCalcButtonBlink = 0xFF0000;
inline constexpr int kCalcButtonRest = 0xE0E0E0;

// Per-frame update of the panel: raw bars, calibrated bars, raw spread.
void SetPanelCalibData(Sensor &sensor);
void SetPanelCalibData(); // on CurrentSensor()
// The 100-frame measurement and, at its end, SetCF, as a loop on the event
// loop: starts it and returns. `done` follows once: `passed` when new
// factors were computed, passed their checks and stand in the fields,
// `timedOut` when the sensor stopped answering (the time-out handling ran;
// `hold` was given back before it), otherwise `hold` handed on. `hold`
// holds the link meanwhile (the press's LinkUse); without one the loop
// takes the link. False (and no `done`) when the loop could not start.
using CalcCFDone = std::function<void(bool passed, bool timedOut, std::shared_ptr<void> hold)>;
bool StartCalcCF(std::shared_ptr<void> hold, CalcCFDone done);
// The same, waited for, for those that have nothing else to do meanwhile.
bool CalcCF(bool *timedOut = nullptr);
// Computes, checks, stores and shows the factors from meanR..meanD; false
// (after its message) when a check fails, the factors unchanged.
bool SetCF();
// The three factor fields into the sensor; refuses factors outside the
// accepted range with the out-of-range message and sends nothing. Sets
// comecho. A write is recorded in the change log as `command`.
enum class SendCFResult { Sent, Refused, NoEcho };
SendCFResult SendCF(const QString &command = QStringLiteral("send cf"));
// The cube-root table into the sensor (SendCubeRootTable), recorded in the
// change log as `command`.
CubeRootSent SendCubeRoot(const QString &command = QStringLiteral("send cf"));
// What a write of the factors and the table that stopped has left in the
// sensor, for the bar, the event log and the popup. `what` names the
// operation ("SEND CF"); `factors` is what the factor write did, and
// `table` counts only after factors that were sent.
QString sendCFStoppedText(const QString &what, SendCFResult factors, const CubeRootSent &table = {});
// The bar's line for factors sent, read or calculated (`what`):
// "Calibration factors sent: R 994, G 1068, B 921 12:03:07".
QString calibFactorsNote(const QString &what, uint16_t r, uint16_t g, uint16_t b, const QTime &at);
// The same for the factors in the variables now.
void NoteCalibFactors(const QString &what);
// The sensor's factors into the variables and fields; time-out handling
// on a missing or wrong reply.
void GetCF();
// The panel's measuring loop, the same as GO's: starts it and returns
// (`hold` as for StartCalcCF).
bool GetCalibData(std::shared_ptr<void> hold = {});
