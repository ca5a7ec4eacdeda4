// get, send, backup, restore and diff on a line of sensors at once: one job
// per sensor, each over a link of its own, each a chain of the core's
// asynchronous transactions, all of them on the one event loop, so that a
// slow or missing sensor holds up no other. Each sensor ends with one line,
// its name and its outcome; the command's status sums them up.
//
// The same jobs write only a part of a configuration (--only): the frames
// that carry the chosen items are read first, the items put in, only those
// frames written, then read back and compared.
#pragma once

#include "cli/backup.h"
#include "cli/sensors.h"
#include "core/attrfile.h"
#include "core/backupfile.h"
#include "core/onlyitems.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace cli
{

enum class LineCommand {
    Get,     // the RAM (or the EEPROM) kept as a parameter file
    Backup,  // everything readable kept as a backup
    Send,    // a configuration into the RAM (and stored), echo-checked
    Restore, // a configuration into the RAM (the EEPROM too), read back and compared
    Diff,    // the sensor against a configuration, nothing written
};

// A configuration to write or to compare with, read and checked before any
// sensor is opened.
struct LineConfiguration {
    QString shown;    // the file as named in messages ("<stdin>" for -)
    QByteArray bytes; // as read, for the lines of its values
    std::optional<backup::Backup> backup;
    backup::Image image{}; // a parameter file's
    const backup::Image &ram() const { return backup ? backup->ram : image; }
    const backup::Image &eeprom() const { return backup ? backup->eeprom : image; }
};

// A file as restore takes it, whole or refused: false with the line and the
// reason in *error ("FILE:LINE: REASON").
bool loadLineConfiguration(const QString &file, LineConfiguration &out, QString *error);

struct LineJob {
    LineCommand command = LineCommand::Restore;
    QString commandName = QStringLiteral("restore"); // for the change log
    bool eeprom = false;
    bool dryRun = false; // restore: say what would change, write nothing
    bool diffEeprom = false;
    bool sensorFirst = false; // diff: the sensor is the left side ("ram FILE")
    onlyitems::Words items = onlyitems::all();
    bool only = false; // items chosen with --only
    LineConfiguration config;
    // get, backup: where each sensor's configuration goes (get: the image
    // read is the backup's RAM); the text is the sensor's outcome, where
    // it went or why it did not (ok false).
    struct Kept {
        bool ok = true;
        QString text;
    };
    std::function<Kept(const SensorPlace &, const backup::Backup &)> keep;
    std::optional<attrfile::Attributes> attributes; // backup: the program's row names
    // The change log of the writes; none when `record` is off.
    bool record = true;
    QString changeLog;
    QString source; // the file as given, or "recipe NAME"
    bool sourceIsFile = true;
    std::function<int()> stopSignal; // the signal that asks to stop, 0 none
};

// The jobs run to their end; `out` holds each sensor's lines in the order
// the sensors were given, and `reason` one line for standard error when the
// status is not 0 and some sensor failed. Status: 0 every sensor succeeded
// (diff: all equal), 1 one failed (diff: one differs), 2 diff's trouble,
// 128 + N when signal N stopped them.
struct LineRun {
    Outcome outcome;
    // Per sensor, from the first read of its configuration to the end of
    // its last frame: the transfer without the connection and the version.
    QList<double> transferSeconds;
};
LineRun RunLineJob(const QList<SensorPlace> &places, const LineJob &job);

} // namespace cli
