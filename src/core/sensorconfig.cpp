#include "core/sensorconfig.h"

#include "core/image.h"
#include "core/transactions.h"

#include <algorithm>

namespace sensorconfig {

namespace {

Image currentVariables()
{
    CopyVarsToPP();
    Image image;
    std::copy(pp, pp + frame::kParaWords, image.begin());
    return image;
}

// The read goes into the variables and the tables, so they are kept aside
// around it and the image taken from them.
bool readInto(bool eeprom, Image &out)
{
    VariablesKept kept;
    if (!ReadParameters(eeprom))
        return false;
    out = currentVariables();
    return true;
}

} // namespace

VariablesKept::VariablesKept()
{
    std::copy(pp, pp + frame::kParaWords, pp_.begin());
    vars_ = currentVariables();
}

VariablesKept::~VariablesKept()
{
    std::copy(vars_.begin(), vars_.end(), pp);
    CopyFileParatoVars();
    std::copy(pp_.begin(), pp_.end(), pp);
}

bool ReadRam(Image &ram) { return readInto(false, ram); }

bool WriteImage(const Image &image, bool eeprom)
{
    VariablesKept kept;
    std::copy(image.begin(), image.end(), pp);
    return WriteParameters(eeprom);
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
