/*
 * Copies a sensor's configuration into a backup file, writes a file back into the sensor, and
 * compares any two of file, RAM and EEPROM. Each command runs inside run(): helpers that meet a
 * failure or a stop signal throw a Stop, and run() turns it into the Outcome the caller gets, so
 * the command bodies read as straight sequences. Input files are read and checked before the
 * sensor is opened, so a bad file costs no traffic. Reading the EEPROM passes through the sensor's
 * RAM, which is why the texts keep track of what the RAM holds at every point where a command can
 * end.
 */
#include "cli/backup.h"

#include "cli/changes.h"
#include "cli/stopsignals.h"
#include "core/attrfile.h"
#include "core/backupfile.h"
#include "core/base.h"
#include "core/calibration.h"
#include "core/checkedsave.h"
#include "core/cuberoot.h"
#include "core/factors.h"
#include "core/inputfile.h"
#include "core/link.h"
#include "core/scan.h"
#include "core/sensorconfig.h"
#include "core/transactions.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <optional>

namespace cli
{

namespace
{

using backup::Image;
using sensorconfig::Step;

// Ends the command with a reason; caught where the command is run.
struct Stop {
    // Handed out by run() as the command's result; only the status may still be changed there.
    Outcome outcome;
};

// Never returns, so callers can use a value after a check without an else branch. It may be called
// only below run(), which holds the matching catch.
[[noreturn]] void stop(int status, const QString &reason)
{
    throw Stop{{status, reason, {}}};
}

// Goes to stderr, which keeps warnings out of a backup that is handed on as output.
void warn(const QString &text)
{
    std::fprintf(stderr, "vantor-cli: warning: %s\n", qPrintable(text));
}

QString shownName(const QString &name)
{
    return name == QLatin1String("-") ? QStringLiteral("<stdin>") : name;
}

// Reads a whole input into memory, with "-" meaning standard input. The caller chooses the exit
// status for a failure, since restore and diff use different ones.
QByteArray readInput(const QString &name, int status)
{
    QFile file;
    QString why;
    const bool opened =
        name == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly) : openInputFile(file, name, &why);
    // `why` stays empty when standard input was opened, or when the opener gave no reason; the
    // file's own error text stands in then.
    if (!opened)
        stop(status,
             QStringLiteral("cannot read %1: %2").arg(shownName(name), why.isEmpty() ? file.errorString() : why));
    // A backup is some ten kilobytes; a limit keeps a wrong name such as a
    // device from being read forever.
    constexpr qint64 kLimit = 1 << 20;
    // One byte more than the limit is asked for, so that an input of exactly 1048576 bytes passes
    // while a longer one shows itself by its size, without being read to its end.
    const QByteArray bytes = file.read(kLimit + 1);
    if (bytes.size() > kLimit)
        stop(status, QStringLiteral("%1 is far too large to be a backup or parameter file").arg(shownName(name)));
    return bytes;
}

// A file as restore and diff take it: a backup, or a parameter file, which
// holds one configuration and nothing else.
struct Configuration {
    // Empty for a parameter file; the rest of the code tests this to tell the two kinds apart, and
    // `image` has a meaning only then.
    std::optional<backup::Backup> backup;
    Image image{}; // a parameter file's
};

// Returns only a configuration that parsed. Otherwise the command ends with the name, the line and
// the reason of the fault, followed by `refusal`, with which restore adds that nothing was sent.
Configuration loadConfiguration(const QString &name, int status, const QString &refusal)
{
    const QByteArray bytes = readInput(name, status);
    LineFault fault;
    Configuration c;
    // The kind is decided by the content, not by the file's name. Both parsers fill the same
    // `fault`, so one message below serves either.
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

// Ends the command when a signal asked for it, saying what the sensor holds.
void checkStop(const SensorAccess &sensor, const QString &held)
{
    // A missing stopSignal function and a result of 0 both mean that no stop was asked for, and
    // the call returns. `held` must describe the sensor at this very moment, because it becomes
    // part of the final message.
    if (const int signal = sensor.stopSignal ? sensor.stopSignal() : 0)
        throw Stop{stoppedOutcome(signal, held)};
}

// Leaves out the separator when either side is empty, so optional parts can be passed without a
// check.
QString joined(const QString &a, const QString &b)
{
    return a.isEmpty() ? b : b.isEmpty() ? a : a + QStringLiteral("; ") + b;
}

const QString kUnchanged = QStringLiteral("the sensor was not changed");

// RAM and EEPROM with the RAM put back; a failure or a stop says what the
// RAM holds. `before` is what the sensor held before the read, when it was
// not as it came.
void readBoth(const SensorAccess &sensor, Image &ram, Image &eeprom, const QString &before = {})
{
    // Warned before the read, because loading the EEPROM changes what the RAM holds while the
    // command runs.
    warn(QLatin1String(sensorconfig::kEepromReadWarning));
    QString why;
    // The reason is fetched inside the callback, at the failing step; asked for afterwards, it
    // could be that of the write-back that follows.
    const sensorconfig::Outcome o =
        sensorconfig::ReadRamAndEeprom(ram, eeprom, [&](Step) { why = sensor.whyFailed(nullptr); });
    // Only the write-back can have failed last.
    const QString writeBackWhy = o.ramHoldsEeprom ? sensor.whyFailed(nullptr) : QString();
    // "Holds" is claimed only when the load is known to have happened; otherwise the text says
    // "may hold".
    const QString holds = QLatin1String(o.loaded ? sensorconfig::kRamHoldsEeprom : sensorconfig::kRamMayHoldEeprom);
    const QString writtenBack =
        QStringLiteral("the EEPROM's configuration %1 into the RAM, and the RAM was written back as it was")
            .arg(o.loaded ? QStringLiteral("was loaded") : QStringLiteral("may have been loaded"));
    // A stop is handled before success or failure, so a signal ends the command even when both
    // reads went through. If the write-back failed, the message must say so, since the RAM is then
    // not as it was.
    if (sensor.stopSignal && sensor.stopSignal() != 0) {
        if (o.ramHoldsEeprom)
            checkStop(sensor, QStringLiteral("writing the RAM back failed: %1; %2").arg(writeBackWhy, holds));
        // Three cases: a RAM written back is told together with `before`; without a load, `before`
        // alone holds; and with no `before` either, the sensor is unchanged.
        checkStop(sensor, o.writtenBack ? joined(before, writtenBack) : before.isEmpty() ? kUnchanged : before);
    }
    if (o.ok)
        return;
    // The RAM is read first, so a failure here means the EEPROM was not yet loaded and nothing
    // needs to be said about the RAM.
    if (o.failed == Step::ReadRam)
        stop(1, sensor.whyFailed(&o.stop));
    // The order of these checks matters: a RAM left with the EEPROM's configuration is the worst
    // outcome and must not be reported as one of the milder cases below.
    if (o.ramHoldsEeprom)
        stop(1, QStringLiteral("%1; %2").arg(why, holds));
    if (o.writtenBack)
        stop(1, QStringLiteral("%1; the RAM was written back as it was").arg(why));
    stop(1, QStringLiteral("%1; the EEPROM was not loaded, the RAM is as it was").arg(why));
}

// Reads the RAM alone, without the EEPROM load that readBoth() needs. On failure a stop signal is
// looked at first, so an interrupted read is reported as stopped, with `held`, and not as a fault
// of the link.
void readRam(const SensorAccess &sensor, Image &ram, const QString &held = kUnchanged)
{
    TransferStop s;
    if (sensorconfig::ReadRam(ram, &s))
        return;
    checkStop(sensor, held);
    stop(1, sensor.whyFailed(&s));
}

// The values come in the order red, green, blue, the order in which Restore() puts them back.
backup::Factors readFactors(const SensorAccess &sensor)
{
    std::array<uint16_t, 3> f{};
    if (!ReadCalibrationFactors(f))
        stop(1, sensor.whyFailed(nullptr));
    return f;
}

// The program's row names and colours, when it keeps a startup file.
std::optional<attrfile::Attributes> startupAttributes()
{
    // Must come before Program() is asked for the name of the startup file.
    SetProgramFiles();
    QFile file;
    // A program without a startup file is an ordinary case and gives no warning; only a file that
    // exists and cannot be read or decoded does.
    if (!QFile::exists(Program().colorArrayStartup))
        return std::nullopt;
    attrfile::Attributes a;
    // At most 65536 bytes are decoded, and a partly decoded file counts as damaged: the attributes
    // are taken whole or not at all.
    if (!openInputFile(file, Program().colorArrayStartup, nullptr) ||
        !attrfile::decode(file.read(64 * 1024), &a).complete()) {
        warn(QStringLiteral("%1 is damaged or unreadable; the row names and colours are left out")
                 .arg(Program().colorArrayStartup));
        return std::nullopt;
    }
    return a;
}

// `troubleStatus`, when given, is the status of every failure.
template <class F> Outcome run(F f, int troubleStatus = 0)
{
    // Only Stop is caught; any other exception passes through.
    try {
        return f();
    } catch (const Stop &s) {
        Outcome o = s.outcome;
        // Statuses from kStoppedStatus up tell which signal ended the command and are kept. With a
        // troubleStatus of 2, a failure thrown with status 1 becomes 2, while a stop by signal 15
        // stays kStoppedStatus + 15.
        if (troubleStatus != 0 && o.status < kStoppedStatus)
            o.status = troubleStatus;
        return o;
    }
}

} // namespace

std::optional<attrfile::Attributes> StartupAttributes()
{
    return startupAttributes();
}

// Adding the signal's number to the base gives each signal a status of its own.
Outcome stoppedOutcome(int signal, const QString &held)
{
    return {kStoppedStatus + signal, QStringLiteral("stopped by %1; %2").arg(StopSignals::name(signal), held), {}};
}

// Puts into words what a write that ended at `s` has left in the sensor. `interrupted` means the
// write was broken off before the step was sent, so that step's data cannot have arrived; without
// it the step went unconfirmed and may have. `store` tells whether the EEPROM was to be written as
// well.
QString writeStoppedText(const TransferStop &s, bool store, const QString &what)
{
    const QString notStored = store ? QStringLiteral("; nothing was stored in the EEPROM") : QString();
    switch (s.step) {
    case TransferStop::None:
        return store ? QStringLiteral("the RAM and the EEPROM hold %1").arg(what)
                     : QStringLiteral("the RAM holds %1").arg(what);
    case TransferStop::Load:
    case TransferStop::General:
        if (s.interrupted)
            return QStringLiteral("nothing of %1 was written; %2").arg(what, kUnchanged);
        return QStringLiteral("no frame of %1 was confirmed; the sensor's RAM may hold its general parameters%2")
            .arg(what, notStored);
    // Rows go out in ascending order after the general parameters. A failure at row 5 gives rows 0
    // to 4 confirmed, row 5 in doubt and rows from 6 on as they were; an interruption at row 5
    // leaves row 5 itself as it was.
    case TransferStop::Row: {
        const QString confirmed = s.row == 0 ? QStringLiteral("the general parameters")
                                             : QStringLiteral("the general parameters and rows 0 to %1").arg(s.row - 1);
        QString text = QStringLiteral("%1 of %2 were written into the RAM and confirmed").arg(confirmed, what);
        const int firstAsBefore = s.interrupted ? s.row : s.row + 1;
        if (!s.interrupted)
            text += QStringLiteral(", row %1 may have reached it").arg(s.row);
        // After a failure at the last row no untouched rows are left, and the clause is dropped.
        if (firstAsBefore < frame::kRows)
            text += QStringLiteral("; rows %1 to %2 are as they were").arg(firstAsBefore).arg(frame::kRows - 1);
        return text + notStored;
    }
    // Every row is in the RAM by now, so only the EEPROM is in doubt, and not even that when the
    // store was never sent.
    case TransferStop::Store:
        return QStringLiteral("the RAM holds %1, written and confirmed; %2")
            .arg(what, s.interrupted ? QStringLiteral("nothing was stored in the EEPROM")
                                     : QStringLiteral("the EEPROM may hold it or what it held before"));
    // Listed one by one instead of under a default, so that a compiler can point out a step added
    // later.
    case TransferStop::StopSending: // not steps of a parameter write
    case TransferStop::Version:
    case TransferStop::Factors:
    case TransferStop::TableStart:
    case TransferStop::TableBlock: break;
    }
    return {};
}

// Reads everything before it writes anything to disk, so a failed or stopped read leaves an
// existing output file alone. An empty `output` returns the backup's bytes in the Outcome instead.
Outcome Backup(const QString &output, const SensorAccess &sensor)
{
    return run([&] {
        backup::Backup b;
        b.attributes = startupAttributes();
        const QString where = sensor.open();
        // The version request stops the sensor's own sending first.
        if (!ReadVersion())
            stop(1, sensor.whyFailed(nullptr));
        // A reply that does not fit this program's frame size ends the command here, before any
        // configuration is read with the wrong layout.
        const QString problem = versionReplyProblem(CurrentLink().version, frame::kBytes);
        if (!problem.isEmpty())
            stop(1, problem);
        checkStop(sensor, kUnchanged);
        b.version = versionLine(CurrentLink().version, frame::kBytes);
        b.notes << QStringLiteral("made %1 by vantor-cli%2")
                       .arg(QDateTime::currentDateTime().toString(Qt::ISODate),
                            where.isEmpty() ? QString() : QStringLiteral(" from the sensor at ") + where);
        // Read ahead of the memories, so a failure here comes before the EEPROM has been loaded
        // into the RAM.
        b.factors = readFactors(sensor);
        readBoth(sensor, b.ram, b.eeprom);
        // What the sensor holds is backed up as it is, even a value that the
        // program's controls cannot show; restore asks for --force to write it.
        for (const QString &value : backup::outOfRangeValues(b))
            warn(QStringLiteral("%1; backed up as the sensor holds it").arg(value));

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

// The RAM is read along with it and then dropped, because its content is needed to put the RAM
// back after the load. The sensor is not opened here; the caller does that first.
Outcome ReadEepromConfiguration(Image &eeprom, const SensorAccess &sensor)
{
    return run([&] {
        Image ram{};
        readBoth(sensor, ram, eeprom);
        return Outcome{};
    });
}

// Runs in a fixed order: check the file, open the sensor, record what it holds, write, then read
// back and compare. Success means that the values read back match the file. The texts in `after`
// grow with each finished write, so that a later failure or stop can name what is already in the
// sensor.
Outcome Restore(const QString &file, bool eeprom, bool factors, bool force, const SensorAccess &sensor)
{
    return run([&] {
        const Configuration c = loadConfiguration(file, 1, QStringLiteral("; nothing was sent"));
        // Only the sections that are written count: the EEPROM's only with --eeprom.
        if (c.backup) {
            for (const LineFault &bad : c.backup->outOfRange) {
                // The section is recognised by the prefix of the fault's reason, so this depends
                // on the parser's wording.
                if (!eeprom && bad.reason.startsWith(QLatin1String("[eeprom]")))
                    continue;
                if (!force)
                    stop(1, QStringLiteral("%1:%2: %3; nothing was sent (--force writes it as it stands)")
                                .arg(shownName(file))
                                .arg(bad.line)
                                .arg(bad.reason));
                warn(QStringLiteral("%1:%2: %3; written as it stands (--force)")
                         .arg(shownName(file))
                         .arg(bad.line)
                         .arg(bad.reason));
            }
        }
        // Also guards the later uses of c.backup->factors, which would otherwise read an empty
        // optional.
        if (factors && !c.backup)
            stop(2, QStringLiteral("--factors wants a backup file; a parameter file holds no calibration factors "
                                   "(see vantor-cli --help)"));
        // A parameter file has one configuration, so both names then stand for the same image and
        // the comparison at the end works unchanged.
        const Image ram = c.backup ? c.backup->ram : c.image;
        const Image stored = c.backup ? c.backup->eeprom : c.image;

        sensor.open();
        quietSensor();
        // The change log's view of the sensor before anything is written:
        // its version, and what a memory written on its own held. The
        // EEPROM can be read only by loading it into the RAM, which would
        // switch the outputs before the write does, so what it held is
        // left unknown.
        ChangeJournal *const journal = sensor.changes;
        // Empty means unknown to the change log, not an empty memory.
        std::optional<Image> ramBefore;
        std::optional<backup::Factors> factorsBefore;
        if (journal) {
            if (!ReadVersion())
                stop(1, sensor.whyFailed(nullptr));
            checkStop(sensor, kUnchanged);
            // An unfitting version reply does not end a restore; the log just gets no version.
            if (versionReplyProblem(CurrentLink().version, frame::kBytes).isEmpty())
                journal->setVersion(versionLine(CurrentLink().version, frame::kBytes));
            // With the EEPROM written too, the first write is recorded without a known state
            // before it, so this read would serve nothing.
            if (!eeprom) {
                Image held{};
                readRam(sensor, held);
                ramBefore = held;
            }
            if (factors)
                factorsBefore = readFactors(sensor);
        }
        // A write with its record: "started" before, and how it ended after.
        const auto write = [&](const Image &image, bool store, const std::optional<Image> &before, TransferStop *ws,
                               qint64 *id) {
            // Recorded before the first byte goes out, so a write that is cut off still leaves its
            // trace in the log.
            if (journal)
                *id = journal->started(store ? QStringLiteral("EEPROM") : QStringLiteral("RAM"), before, image);
            const bool ok = sensorconfig::WriteImage(image, store, ws);
            if (journal) {
                const int signal = sensor.stopSignal ? sensor.stopSignal() : 0;
                // A first verdict only: a successful write is marked as not read back, and the
                // same id is finished again after the comparison. If the command ends in between,
                // this one stands.
                journal->finished(
                    *id, ok ? QString::fromLatin1(kWrittenNotReadBack)
                            : cli::stoppedOutcome(*ws, signal ? StopSignals::name(signal) : sensor.whyFailed(nullptr)));
            }
            return ok;
        };
        qint64 ramId = 0, eepromId = 0, factorsId = 0;
        // What a write left behind, for a failure and for a stop alike.
        const auto written = [&](bool ok, const TransferStop &ws, bool store, const QString &what,
                                 const QString &before) {
            // `ws` comes in by reference, so it shows what the write left in it even though both
            // are arguments of the same call.
            if (ok)
                return;
            const QString held = joined(writeStoppedText(ws, store, what), before);
            checkStop(sensor, held);
            stop(1, sensor.whyFailed(nullptr) + QStringLiteral("; ") + held);
        };
        TransferStop ws;
        QString after; // what the sensor holds once the file is in
        if (eeprom) {
            // Storing writes the RAM too, so the RAM's own section follows it.
            const QString section = c.backup ? QStringLiteral("the file's EEPROM section") : QStringLiteral("the file");
            // The EEPROM section has to go first: written after the RAM section, it would
            // overwrite it.
            written(write(stored, true, std::nullopt, &ws, &eepromId), ws, true, section, {});
            after = c.backup ? QStringLiteral("the EEPROM holds the file's EEPROM section")
                             : QStringLiteral("the RAM and the EEPROM hold the file");
            // A parameter file is done after the single store, which filled both memories, and
            // ramId stays 0.
            if (c.backup) {
                // The RAM holds the EEPROM section, written and confirmed.
                written(
                    write(ram, false, backup::asReadBack(stored), &ws, &ramId), ws, false,
                    QStringLiteral("the file's RAM section"),
                    QStringLiteral("the EEPROM holds the file's EEPROM section, and so do the RAM's rows not written"));
                after = QStringLiteral("the RAM holds the file's RAM section, the EEPROM its EEPROM section");
            }
        } else {
            written(write(ram, false, ramBefore, &ws, &ramId), ws, false,
                    c.backup ? QStringLiteral("the file's RAM section") : QStringLiteral("the file"), {});
            after = c.backup ? QStringLiteral("the RAM holds the file's RAM section")
                             : QStringLiteral("the RAM holds the file");
        }
        checkStop(sensor, after + QStringLiteral("; nothing was read back"));
        if (factors) {
            // The calls that send the factors take no arguments, so the values must stand in the
            // current sensor first.
            CurrentSensor().cfrot = c.backup->factors[0];
            CurrentSensor().cfgruen = c.backup->factors[1];
            CurrentSensor().cfblau = c.backup->factors[2];
            // The log gets a record of its own for the factors, separate from those of the
            // memories.
            if (journal)
                factorsId = journal->startedFactors(factorsBefore, c.backup->factors);
            // The cube-root table follows the factors, as after a calibration.
            if (!WriteCalibrationFactors() || !Send3rdRoot()) {
                // The table is not sent when the factors failed, so the message leaves open which
                // of the two is incomplete.
                const QString why = sensor.whyFailed(nullptr);
                if (journal)
                    journal->finished(factorsId, changelog::stoppedAt(QStringLiteral("the calibration factors or "
                                                                                     "the cube-root table"),
                                                                      why));
                stop(1, why + QStringLiteral("; ") + after +
                            QStringLiteral(", the calibration factors and the cube-root table may be part-written"));
            }
            if (journal)
                journal->finished(factorsId, QString::fromLatin1(kWrittenNotReadBack));
            after += QStringLiteral(", and the calibration factors are written");
            checkStop(sensor, after + QStringLiteral("; nothing was read back"));
        }

        // From here on the writes are complete; a failure while reading must still say what was
        // written, and that it is unconfirmed.
        const QString unread = after + QStringLiteral("; it was not read back");
        Image readRamImage{}, readStored{};
        if (eeprom)
            readBoth(sensor, readRamImage, readStored, unread);
        else
            readRam(sensor, readRamImage, unread);
        Outcome o;
        // The file's image is first brought into the form a read returns, so that values the
        // sensor gives back in another form do not count as differences.
        const QStringList ramDifferences =
            backup::diffImages(backup::asReadBack(ram), readRamImage, QStringLiteral("ram "));
        const QStringList eepromDifferences =
            eeprom ? backup::diffImages(backup::asReadBack(stored), readStored, QStringLiteral("eeprom "))
                   : QStringList();
        const QStringList factorDifferences =
            factors ? backup::diffFactors(c.backup->factors, readFactors(sensor), QStringLiteral("factors "))
                    : QStringList();
        if (journal) {
            // Two writes were recorded, so each gets the outcome of its own memory.
            if (eeprom && c.backup) {
                journal->finished(eepromId, readBackOutcome(eepromDifferences));
                journal->finished(ramId, readBackOutcome(ramDifferences));
            } else if (eeprom) {
                // One write went into both memories.
                journal->finished(eepromId, readBackOutcome(ramDifferences + eepromDifferences));
            } else {
                journal->finished(ramId, readBackOutcome(ramDifferences));
            }
            if (factors)
                journal->finished(factorsId, readBackOutcome(factorDifferences));
        }
        // Already empty lists for the parts that were not restored, so they add nothing to the
        // count.
        const QStringList differences = ramDifferences + eepromDifferences + factorDifferences;
        if (!differences.isEmpty()) {
            // The write itself went through, yet the command fails: one differing value gives "in
            // 1 value", three give "in 3 values".
            o.status = 1;
            o.out = (differences.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
            o.reason = QStringLiteral("read back, the sensor differs from the file in %1 value%2 (file -> sensor)")
                           .arg(differences.size())
                           .arg(differences.size() == 1 ? QString() : QStringLiteral("s"));
        }
        return o;
    });
}

// Ends with 0 for no differences, 1 for differences and 2 for trouble, so that a script can tell a
// difference from a failed comparison.
Outcome Diff(const QString &a, const QString &b, const SensorAccess &sensor)
{
    return run(
        [&] {
            enum Kind { File, Ram, Eeprom };
            const auto kind = [](const QString &s) {
                // Only these exact lower-case words name the sensor's memories; a file called ram
                // has to be given with a path, as ./ram.
                return s == QLatin1String("ram") ? Ram : s == QLatin1String("eeprom") ? Eeprom : File;
            };
            const Kind ka = kind(a), kb = kind(b);
            Configuration ca, cb;
            if (ka == File)
                ca = loadConfiguration(a, 2, {});
            if (kb == File)
                cb = loadConfiguration(b, 2, {});

            Image ram{}, eeprom{};
            // Two files are compared without a sensor.
            if (ka != File || kb != File) {
                sensor.open();
                quietSensor();
                // The EEPROM is read only when one side asks for it, since that goes through the
                // RAM; a comparison with the RAM alone leaves the sensor's memories as they are.
                if (ka == Eeprom || kb == Eeprom)
                    readBoth(sensor, ram, eeprom);
                else
                    readRam(sensor, ram);
            }

            QStringList lines;
            // Two backups are compared as wholes and not by a single section.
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
                    // With a backup against "eeprom" this picks the backup's EEPROM section;
                    // against "ram" or a parameter file it picks the RAM section.
                    return other == Eeprom ? c.backup->eeprom : c.backup->ram;
                };
                lines = backup::diffImages(image(ka, ca, kb), image(kb, cb, ka));
            }
            Outcome o;
            o.status = lines.isEmpty() ? 0 : 1;
            if (!lines.isEmpty())
                o.out = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
            return o;
        },
        2);
}

} // namespace cli
