// What goes into a change-log record, built the same way by every program
// that writes to a sensor: the values a write changes against what the
// sensor held, where a sensor is, and how a write ended. Pure functions.
#pragma once

#include "core/backupfile.h"
#include "core/changelog.h"
#include "core/transactions.h"
#include "core/unsent.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace changelog
{

inline constexpr char kWrittenNotReadBack[] = "written, not read back";
inline constexpr char kWrittenEchoChecked[] = "written, every frame echo-checked";

// Each value of `image` that differs from what the memory held (`before`),
// by its backup name; every value, its old one not known, when `before` is
// not known. What the sensor gives back is what counts as held: a maxcolno
// above 31 written where 31 was read changes nothing.
QList<Change> imageChanges(const std::optional<backup::Image> &before, const backup::Image &image);
// The same against what the sensor was last confirmed to hold: a word
// known to be equal is left out, a word not known is listed with its old
// value not known.
QList<Change> imageChanges(const unsent::SensorCopy &held, const backup::Image &image);
// The calibration factors (red, green, blue).
QList<Change> factorChanges(const std::optional<backup::Factors> &before, const backup::Factors &factors);

// How the sensor at a place is named in a record: "host:port" (an IPv6
// address in brackets) or the device, and its place, "tcp:host:port" or
// the device. The place is what finds a sensor's earlier records again.
QString sensorName(bool tcp, const QString &host, int port, const QString &device);
QString sensorPlace(bool tcp, const QString &host, int port, const QString &device);

// The outcome of a write that ended at `stop`: "stopped at row 5: REASON".
QString stoppedOutcome(const TransferStop &stop, const QString &reason);
// "read back equal", or how many values differ.
QString readBackOutcome(const QStringList &differences);

} // namespace changelog
