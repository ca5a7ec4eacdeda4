// vantor-cli's side of the change log: the records one command makes of its
// writes, and the log command that prints them. Trouble with the database
// is a warning on standard error, printed once, and never stops a write.
#pragma once

#include "cli/backup.h"
#include "cli/sensors.h"
#include "core/backupfile.h"
#include "core/changelog.h"
#include "core/changerecord.h"
#include "core/transactions.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <optional>

namespace cli
{

// How a record is built is the core's, shared with the program.
using changelog::kWrittenEchoChecked;
using changelog::kWrittenNotReadBack;
using changelog::readBackOutcome;
using changelog::stoppedOutcome;

class ChangeJournal
{
  public:
    // `file` empty: the per-user database. `command` "send" or "restore",
    // `source` the file as given ("-": standard input).
    ChangeJournal(const QString &file, const QString &command, const QString &source);

    // The sensor once its link is open; a single sensor is named by its
    // place. An earlier write to the same place that never finished is
    // warned about here, before anything is written.
    void setSensor(bool tcp, const QString &host, int port, const QString &device);
    // One sensor of several, named as the command line names it.
    void setSensor(const SensorPlace &place);
    void setVersion(const QString &version) { version_ = version; }
    // Where the values came from when it is not a file ("recipe NAME").
    void setSource(const QString &source) { source_ = source; }

    // Before a write of `image` into `memory` ("RAM", "EEPROM"): each value
    // it changes against `before`, every value when what the memory held is
    // not known. The record's id, 0 when none could be made.
    qint64 started(const QString &memory, const std::optional<backup::Image> &before, const backup::Image &image);
    // The calibration factors (red, green, blue), "factors".
    qint64 startedFactors(const std::optional<backup::Factors> &before, const backup::Factors &factors);
    void finished(qint64 id, const QString &outcome);

  private:
    qint64 append(const QString &memory, const QList<changelog::Change> &changes);
    void warn(const QString &warning);

    changelog::ChangeLog log_;
    QString command_, source_, name_, place_, version_;
    QSet<QString> warned_;
};

struct LogOptions {
    QString file;   // empty: the per-user database
    QString sensor; // a name or a place; empty: all
    QDateTime since;
    bool json = false;
};
// "2025-03-01" (from local midnight) or an ISO 8601 date and time, with or
// without its offset; invalid when the text is neither.
QDateTime parseSince(const QString &text);
// The records, oldest first: text, or one JSON object a line.
Outcome Log(const LogOptions &options);

} // namespace cli
