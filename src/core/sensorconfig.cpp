#include "core/sensorconfig.h"

#include "core/image.h"
#include "core/pendingrestore.h"
#include "core/transactions.h"

#include <algorithm>
#include <optional>

namespace sensorconfig
{

namespace
{

Image currentVariables(Sensor &s)
{
    CopyVarsToPP(s);
    Image image;
    std::copy(s.pp, s.pp + frame::kParaWords, image.begin());
    return image;
}

// The read goes into the variables and the tables, so they are kept aside
// around it and the image taken from them.
bool readInto(bool eeprom, Image &out, TransferStop *stop)
{
    Sensor &s = CurrentSensor();
    VariablesKept kept;
    if (!ReadParameters(s, eeprom, stop))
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

bool ReadRam(Image &ram, TransferStop *stop)
{
    return readInto(false, ram, stop);
}

bool WriteImage(const Image &image, bool eeprom, TransferStop *stop)
{
    Sensor &s = CurrentSensor();
    VariablesKept kept;
    std::copy(image.begin(), image.end(), s.pp);
    return WriteParameters(s, eeprom, stop);
}

Outcome ReadRamAndEeprom(Image &ram, Image &eeprom, const std::function<void(Step)> &noteFailure)
{
    Outcome o;
    const auto failed = [&](Step step, bool ramHoldsEeprom) {
        o.ok = false;
        o.failed = step;
        o.ramHoldsEeprom = ramHoldsEeprom;
        return o;
    };
    const auto note = [&](Step step) {
        if (noteFailure)
            noteFailure(step);
    };
    std::optional<restore::PendingRestore> ramBack;
    const auto writeBack = [&] {
        const TransferStopHeld held;
        TransferStop stop;
        const bool written = WriteImage(ram, false, &stop);
        if (!written && o.stop.step == TransferStop::None)
            o.stop = stop;
        o.writtenBack = written;
        if (written)
            ramBack->done();
        return written;
    };
    if (!ReadRam(ram, &o.stop)) {
        note(Step::ReadRam);
        return failed(Step::ReadRam, false);
    }
    // From the load on the RAM is not what the sensor ran with until it is
    // written back: a close meanwhile finishes that first.
    ramBack.emplace(QStringLiteral("Putting the sensor's RAM back"), QLatin1String(kRamMayHoldEeprom),
                    [ram] { return WriteImage(ram, false); });
    if (!readInto(true, eeprom, &o.stop)) {
        note(Step::ReadEeprom);
        o.loaded = o.stop.step != TransferStop::Load;
        if (o.loaded)
            ramBack->setIfNot(QLatin1String(kRamHoldsEeprom));
        // A load that never went out changed nothing. Whether one happened
        // is not known when its echo went missing; the RAM goes back then.
        const ExchangeFailure f = CurrentLink().lastFailure();
        if (!o.loaded && (o.stop.interrupted || f == ExchangeFailure::NotOpen || f == ExchangeFailure::NotSent)) {
            ramBack->done();
            return failed(Step::ReadEeprom, false);
        }
        return failed(Step::ReadEeprom, !writeBack());
    }
    o.loaded = true;
    ramBack->setIfNot(QLatin1String(kRamHoldsEeprom));
    if (!writeBack()) {
        note(Step::WriteRamBack);
        return failed(Step::WriteRamBack, true);
    }
    return o;
}

} // namespace sensorconfig
