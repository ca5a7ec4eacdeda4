#include "core/sensorconfig.h"

#include "core/image.h"
#include "core/transactions.h"

#include <algorithm>

namespace sensorconfig {

namespace {

Image currentVariables(Sensor &s)
{
    CopyVarsToPP(s);
    Image image;
    std::copy(s.pp, s.pp + frame::kParaWords, image.begin());
    return image;
}

// The read goes into the variables and the tables, so they are kept aside
// around it and the image taken from them.
bool readInto(bool eeprom, Image &out)
{
    Sensor &s = CurrentSensor();
    VariablesKept kept;
    if (!ReadParameters(s, eeprom))
        return false;
    out = currentVariables(s);
    return true;
}

} // namespace

VariablesKept::VariablesKept() : sensor_(CurrentSensor())
{
    std::copy(sensor_.pp, sensor_.pp + frame::kParaWords, pp_.begin());
    vars_ = currentVariables(sensor_);
}

VariablesKept::~VariablesKept()
{
    std::copy(vars_.begin(), vars_.end(), sensor_.pp);
    CopyFileParatoVars(sensor_);
    std::copy(pp_.begin(), pp_.end(), sensor_.pp);
}

bool ReadRam(Image &ram) { return readInto(false, ram); }

bool WriteImage(const Image &image, bool eeprom)
{
    Sensor &s = CurrentSensor();
    VariablesKept kept;
    std::copy(image.begin(), image.end(), s.pp);
    return WriteParameters(s, eeprom);
}

Outcome ReadRamAndEeprom(Image &ram, Image &eeprom, const std::function<void(Step)> &noteFailure)
{
    const auto failed = [&](Step step, bool ramHoldsEeprom) {
        return Outcome{false, step, ramHoldsEeprom};
    };
    const auto note = [&](Step step) {
        if (noteFailure)
            noteFailure(step);
    };
    if (!ReadRam(ram)) {
        note(Step::ReadRam);
        return failed(Step::ReadRam, false);
    }
    if (!readInto(true, eeprom)) {
        note(Step::ReadEeprom);
        // Whether the load happened is not known when its echo went
        // missing; the RAM goes back either way.
        return failed(Step::ReadEeprom, !WriteImage(ram, false));
    }
    if (!WriteImage(ram, false)) {
        note(Step::WriteRamBack);
        return failed(Step::WriteRamBack, true);
    }
    return {};
}

} // namespace sensorconfig
