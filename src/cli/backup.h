// vantor-cli's backup, restore and diff: the glue between the backup file,
// the files given and the sensor. Opening the link and telling why a frame
// exchange failed stay with the program around them.
#pragma once

#include "core/attrfile.h"
#include "core/transactions.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace cli
{

class ChangeJournal;

struct SensorAccess {
    // Opens the link and says where the sensor is (for the backup's
    // notes); throws the program's own failure when it cannot.
    std::function<QString()> open;
    // Why the last frame exchange failed; the transfer's own record, when
    // given, names the step that failed first.
    std::function<QString(const TransferStop *)> whyFailed;
    std::function<int()> stopSignal; // the signal that asks to stop, 0 none
    // Where restore records each write it makes; none when null.
    ChangeJournal *changes = nullptr;
};

struct Outcome {
    int status = 0; // the exit status
    QString reason; // one line for standard error when the status is not 0
    QByteArray out; // for standard output
};

// A command a signal stopped exits 128 + the signal's number, as a shell
// reports a program the signal ended.
inline constexpr int kStoppedStatus = 128;
// "stopped by SIGINT; " and what the sensor holds.
Outcome stoppedOutcome(int signal, const QString &held);
// What the sensor's memories hold of `what` ("the file") after a write
// into the RAM, with `store` to be stored, ended at `stop`: which frames
// were written and confirmed, which may have reached the sensor.
QString writeStoppedText(const TransferStop &stop, bool store, const QString &what);

// The EEPROM's configuration, read as backup reads it: said before, and
// the RAM written back as it was after it.
Outcome ReadEepromConfiguration(std::array<uint16_t, frame::kParaWords> &eeprom, const SensorAccess &sensor);

// Version text, factors, RAM and EEPROM into a backup file (standard output
// when `output` is empty); the RAM is written back after the EEPROM read.
Outcome Backup(const QString &output, const SensorAccess &sensor);
// A backup or parameter file into the sensor, read back and compared. A
// value of a section to be written that its control cannot show is
// refused, naming it, unless `force`.
Outcome Restore(const QString &file, bool eeprom, bool factors, bool force, const SensorAccess &sensor);
// VANTOR-Scope's row names and colours, when it keeps a startup file (a
// damaged one is a warning and left out).
std::optional<attrfile::Attributes> StartupAttributes();

// Two configurations, each a file or "ram" / "eeprom", compared by name.
// Status 0 equal, 1 different, 2 trouble.
Outcome Diff(const QString &a, const QString &b, const SensorAccess &sensor);

} // namespace cli
