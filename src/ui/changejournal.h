// The program's side of the change log (core/changelog.h): each write to a
// sensor appends a record before it begins and sets its outcome when it is
// over. A database that cannot be used is a warning in the event log and
// on standard error, once for each reason, and never stops a write.
#pragma once

#include "core/changelog.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class Sensor;

namespace changejournal
{

inline constexpr char kProgram[] = "vantor-scope";
// The source of values that the operator set on the panels.
inline constexpr char kPanel[] = "panel";

// The database the program appends to and the CHANGES view reads: the
// per-user one, or `file` (empty: the per-user one again).
void setFile(const QString &file);
QString file();

// A write of `changes` into `memory` ("RAM", "EEPROM", "factors", "cube-root
// table") of `sensor` begins; `command` is what the operator did ("send",
// "send cf"), `source` where the values came from. The sensor is named by
// its place and version text. The record's id, 0 when none could be made.
// The name a sensor goes by in the window (its name on the LINE panel);
// without one, or when it gives an empty name, a sensor is named by its
// place.
void setSensorNames(std::function<QString(const Sensor &)> nameOf);

qint64 started(Sensor &sensor, const QString &command, const QString &memory, const QString &source,
               const QList<changelog::Change> &changes);
// The write's outcome: "read back equal", "written, every frame
// echo-checked", "stopped at row 5: TIMEOUT". Nothing for id 0.
void finished(qint64 id, const QString &outcome);

// Where the values the sensor's parameter variables hold came from: the
// file or recipe last loaded onto the panels, or "panel".
QString variablesSource(const Sensor &sensor);

// Every record, oldest first; nullopt with *warning when the database could
// not be read (one that is not there holds none).
std::optional<QList<changelog::Record>> records(QString *warning);

} // namespace changejournal
