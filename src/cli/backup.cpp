#include "cli/backup.h"

#include "core/attrfile.h"
#include "core/backupfile.h"
#include "core/base.h"
#include "core/calibration.h"
#include "core/checkedsave.h"
#include "core/cuberoot.h"
#include "core/factors.h"
#include "core/link.h"
#include "core/scan.h"
#include "core/sensorconfig.h"
#include "core/transactions.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <optional>

namespace cli {

namespace {

using backup::Image;
using sensorconfig::Step;

// Ends the command with a reason; caught where the command is run.
struct Stop {
    Outcome outcome;
};

[[noreturn]] void stop(int status, const QString &reason)
{
    throw Stop{{status, reason, {}}};
}

void warn(const QString &text)
{
    std::fprintf(stderr, "vantor-cli: warning: %s\n", qPrintable(text));
}

QString shownName(const QString &name) { return name == QLatin1String("-") ? QStringLiteral("<stdin>") : name; }

QByteArray readInput(const QString &name, int status)
{
    QFile file(name);
    const bool opened =
        name == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
    if (!opened)
        stop(status, QStringLiteral("cannot read %1: %2").arg(shownName(name), file.errorString()));
    // A backup is some ten kilobytes; a limit keeps a wrong name such as a
    // device from being read forever.
    constexpr qint64 kLimit = 1 << 20;
    const QByteArray bytes = file.read(kLimit + 1);
    if (bytes.size() > kLimit)
        stop(status, QStringLiteral("%1 is far too large to be a backup or parameter file").arg(shownName(name)));
    return bytes;
}

// A file as restore and diff take it: a backup, or a parameter file, which
// holds one configuration and nothing else.
struct Configuration {
    std::optional<backup::Backup> backup;
    Image image{}; // a parameter file's
};

Configuration loadConfiguration(const QString &name, int status, const QString &refusal)
{
    const QByteArray bytes = readInput(name, status);
    LineFault fault;
    Configuration c;
    if (backup::isParameterFile(bytes)) {
        const auto image = backup::parseParameterFile(bytes, &fault);
        if (image) {
            c.image = *image;
            return c;
        }
    } else {
        c.backup = backup::parse(bytes, &fault);
        if (c.backup)
            return c;
    }
    stop(status, QStringLiteral("%1:%2: %3%4").arg(shownName(name)).arg(fault.line).arg(fault.reason, refusal));
}

// A sensor left sending frames on trigger events would answer into the
// middle of an exchange.
void quietSensor()
{
    StopAutoSend();
    PauseProcessingEvents(0.1);
}

// RAM and EEPROM with the RAM put back; a failure says what the RAM holds.
void readBoth(const SensorAccess &sensor, Image &ram, Image &eeprom)
{
    warn(QLatin1String(sensorconfig::kEepromReadWarning));
    QString why;
    const sensorconfig::Outcome o =
        sensorconfig::ReadRamAndEeprom(ram, eeprom, [&](Step) { why = sensor.whyFailed(); });
    if (o.ok)
        return;
    if (o.ramHoldsEeprom)
        stop(1, QStringLiteral("%1; %2").arg(why, QLatin1String(sensorconfig::kRamHoldsEeprom)));
    if (o.failed == Step::ReadEeprom)
        stop(1, QStringLiteral("%1; the RAM was written back as it was").arg(why));
    stop(1, why);
}

void readRam(const SensorAccess &sensor, Image &ram)
{
    if (!sensorconfig::ReadRam(ram))
        stop(1, sensor.whyFailed());
}

backup::Factors readFactors(const SensorAccess &sensor)
{
    std::array<uint16_t, 3> f{};
    if (!ReadCalibrationFactors(f))
        stop(1, sensor.whyFailed());
    return f;
}

// The program's row names and colours, when it keeps a startup file.
std::optional<attrfile::Attributes> startupAttributes()
{
    SetProgramFiles();
    QFile file(Program().colorArrayStartup);
    if (!file.exists())
        return std::nullopt;
    attrfile::Attributes a;
    if (!file.open(QIODevice::ReadOnly) || !attrfile::decode(file.read(64 * 1024), &a).complete()) {
        warn(QStringLiteral("%1 is damaged or unreadable; the row names and colours are left out")
                 .arg(Program().colorArrayStartup));
        return std::nullopt;
    }
    return a;
}

// `troubleStatus`, when given, is the status of every failure.
template <class F> Outcome run(F f, int troubleStatus = 0)
{
    try {
        return f();
    } catch (const Stop &s) {
        Outcome o = s.outcome;
        if (troubleStatus != 0)
            o.status = troubleStatus;
        return o;
    }
}

} // namespace

Outcome Backup(const QString &output, const SensorAccess &sensor)
{
    return run([&] {
        backup::Backup b;
        b.attributes = startupAttributes();
        const QString where = sensor.open();
        // The version request stops the sensor's own sending first.
        if (!ReadVersion())
            stop(1, sensor.whyFailed());
        b.version = versionLine(CurrentLink().version, frame::kBytes);
        b.notes << QStringLiteral("made %1 by vantor-cli%2")
                       .arg(QDateTime::currentDateTime().toString(Qt::ISODate),
                            where.isEmpty() ? QString() : QStringLiteral(" from the sensor at ") + where);
        b.factors = readFactors(sensor);
        readBoth(sensor, b.ram, b.eeprom);

        Outcome o;
        const QByteArray bytes = backup::write(b);
        if (output.isEmpty()) {
            o.out = bytes;
        } else {
            QString error;
            if (!saveFileChecked(output, bytes, &error))
                stop(1, QStringLiteral("cannot write %1: %2").arg(output, error));
        }
        return o;
    });
}

Outcome Restore(const QString &file, bool eeprom, bool factors, const SensorAccess &sensor)
{
    return run([&] {
        const Configuration c = loadConfiguration(file, 1, QStringLiteral("; nothing was sent"));
        if (factors && !c.backup)
            stop(2, QStringLiteral("--factors wants a backup file; a parameter file holds no calibration factors "
                                   "(see vantor-cli --help)"));
        const Image ram = c.backup ? c.backup->ram : c.image;
        const Image stored = c.backup ? c.backup->eeprom : c.image;

        sensor.open();
        quietSensor();
        if (eeprom) {
            // Storing writes the RAM too, so the RAM's own section follows it.
            if (!sensorconfig::WriteImage(stored, true))
                stop(1, sensor.whyFailed() + QStringLiteral("; the EEPROM may hold part of the file"));
            if (c.backup && !sensorconfig::WriteImage(ram, false))
                stop(1, sensor.whyFailed() + QStringLiteral("; the EEPROM holds the file's, the RAM part of it"));
        } else if (!sensorconfig::WriteImage(ram, false)) {
            stop(1, sensor.whyFailed() + QStringLiteral("; the RAM may hold part of the file"));
        }
        if (factors) {
            CurrentSensor().cfrot = c.backup->factors[0];
            CurrentSensor().cfgruen = c.backup->factors[1];
            CurrentSensor().cfblau = c.backup->factors[2];
            // The cube-root table follows the factors, as after a calibration.
            if (!WriteCalibrationFactors() || !Send3rdRoot())
                stop(1, sensor.whyFailed());
        }

        Image readRamImage{}, readStored{};
        if (eeprom)
            readBoth(sensor, readRamImage, readStored);
        else
            readRam(sensor, readRamImage);
        Outcome o;
        QStringList differences = backup::diffImages(backup::asReadBack(ram), readRamImage, QStringLiteral("ram "));
        if (eeprom)
            differences << backup::diffImages(backup::asReadBack(stored), readStored, QStringLiteral("eeprom "));
        if (factors)
            differences << backup::diffFactors(c.backup->factors, readFactors(sensor), QStringLiteral("factors "));
        if (!differences.isEmpty()) {
            o.status = 1;
            o.out = (differences.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
            o.reason = QStringLiteral("read back, the sensor differs from the file in %1 value%2 (file -> sensor)")
                           .arg(differences.size())
                           .arg(differences.size() == 1 ? QString() : QStringLiteral("s"));
        }
        return o;
    });
}

Outcome Diff(const QString &a, const QString &b, const SensorAccess &sensor)
{
    return run([&] {
        enum Kind { File, Ram, Eeprom };
        const auto kind = [](const QString &s) {
            return s == QLatin1String("ram") ? Ram : s == QLatin1String("eeprom") ? Eeprom : File;
        };
        const Kind ka = kind(a), kb = kind(b);
        Configuration ca, cb;
        if (ka == File)
            ca = loadConfiguration(a, 2, {});
        if (kb == File)
            cb = loadConfiguration(b, 2, {});

        Image ram{}, eeprom{};
        if (ka != File || kb != File) {
            sensor.open();
            quietSensor();
            if (ka == Eeprom || kb == Eeprom)
                readBoth(sensor, ram, eeprom);
            else
                readRam(sensor, ram);
        }

        QStringList lines;
        if (ca.backup && cb.backup) {
            lines = backup::diffBackups(*ca.backup, *cb.backup);
        } else {
            // One configuration each: a backup gives the section that
            // matches the other side, its RAM against a file.
            const auto image = [&](Kind k, const Configuration &c, Kind other) -> Image {
                if (k == Ram)
                    return ram;
                if (k == Eeprom)
                    return eeprom;
                if (!c.backup)
                    return c.image;
                return other == Eeprom ? c.backup->eeprom : c.backup->ram;
            };
            lines = backup::diffImages(image(ka, ca, kb), image(kb, cb, ka));
        }
        Outcome o;
        o.status = lines.isEmpty() ? 0 : 1;
        if (!lines.isEmpty())
            o.out = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        return o;
    }, 2);
}

} // namespace cli
