// get, send, backup, restore and diff over several sensors at once, the
// part of a configuration chosen with --only, restore --dry-run, and the
// recipes: named backups in one folder, saved from a sensor, applied to
// every sensor given, compared with each. Everything the command line or a
// file gets wrong is refused before any sensor is opened.
#pragma once

#include "cli/backup.h"
#include "cli/sensors.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace cli
{

struct LineArgs {
    QString command;    // get, send, backup, restore, diff, recipe
    QString recipeVerb; // list, save, apply, diff
    QString recipeName;
    QString recipesFolder; // empty: the per-user one
    QList<SensorPlace> places;
    bool eeprom = false, factors = false, force = false, dryRun = false;
    std::optional<QString> only;
    QString output, file, other, changeLog;
    std::function<int()> stopSignal;
};

// Status 2 with the reason for a command line that cannot mean anything
// here; otherwise as RunLineJob.
Outcome RunLineCommand(const LineArgs &args);

// "DEVICE" or "DEVICE=NAME", as --tcp takes HOST:PORT=NAME.
PlaceParse parseNamedSerialPlace(const QString &text);

} // namespace cli
