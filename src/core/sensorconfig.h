// The sensor's whole configuration as plain images, read and written with
// the parameter transactions but without disturbing the program's own
// parameter variables and tables: a backup, a compare or a restore is not
// a Get, and the panels keep what the operator had.
//
// Reading the EEPROM means loading it into the sensor's RAM (command 8):
// the running configuration is replaced until the RAM is written back, and
// the sensor evaluates with the EEPROM's meanwhile.
#pragma once

#include "core/backupfile.h"
#include "core/transactions.h"

#include <QString>
#include <functional>

class Sensor;

namespace sensorconfig
{

using backup::Image;

// Said wherever the write-back of the RAM did not happen.
inline constexpr char kRamHoldsEeprom[] =
    "the sensor's RAM now holds the EEPROM's configuration, not the one it ran with";
// Said where the write-back failed after a load whose echo never came.
inline constexpr char kRamMayHoldEeprom[] =
    "the sensor's RAM may now hold the EEPROM's configuration (the load was not confirmed), not the one it ran with";
// Said before the EEPROM is read.
inline constexpr char kEepromReadWarning[] =
    "reading the EEPROM loads it into the sensor's RAM; for some 2.4 s at 19200 baud the sensor evaluates with "
    "the EEPROM's configuration and its outputs may switch, then its RAM is written back";

// The parameter variables, the teach table, the group table and the image
// pp of the current sensor as they were when made, put back when it goes.
class VariablesKept
{
  public:
    VariablesKept();
    ~VariablesKept();
    VariablesKept(const VariablesKept &) = delete;
    VariablesKept &operator=(const VariablesKept &) = delete;

  private:
    Sensor &sensor_;
    Image vars_{};
    Image pp_{};
};

// The RAM's configuration; false when the read failed, and where it
// stopped in *stop when given.
bool ReadRam(Image &ram, TransferStop *stop = nullptr);
// The image into the sensor's RAM, and with `eeprom` stored in its EEPROM
// too (command 6), every frame echo-checked; where it stopped in *stop.
bool WriteImage(const Image &image, bool eeprom, TransferStop *stop = nullptr);

enum class Step { ReadRam, ReadEeprom, WriteRamBack };
struct Outcome {
    bool ok = true;
    Step failed = Step::ReadRam; // where it went wrong, when not ok
    bool ramHoldsEeprom = false; // the RAM could not be put back
    bool loaded = false;         // the sensor echoed the load (command 8)
    bool writtenBack = false;    // the RAM was written back as it was read
    TransferStop stop;           // where the failed step stopped
};
// The RAM first, then the EEPROM through command 8, then the RAM as it was
// read written back (echo-checked, not stored). When the EEPROM read fails
// the RAM is still written back, unless the load never went out, and a
// stop is put off while it is; `noteFailure` runs right after the failed
// exchange, before anything else goes over the link, so that the caller can
// tell why it failed.
Outcome ReadRamAndEeprom(Image &ram, Image &eeprom, const std::function<void(Step)> &noteFailure = {});

} // namespace sensorconfig
