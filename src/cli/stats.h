// vantor-cli's commands on record files: stats sums a file up in one pass,
// export writes a window of it as CSV. Both read the file in pieces and
// keep no more than one line of it.
#pragma once

#include "cli/backup.h"
#include "core/recordstats.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace cli
{

struct RecordWindow {
    std::optional<recordstats::TimeBound> from, to;
};

struct StatsOptions {
    QString file;
    RecordWindow window;
    bool json = false;
};
// Lines, damaged lines, the first and last time, each column's count,
// mean, min, max and sample standard deviation, the lines per colour
// number and per row name: a table, or one JSON object.
Outcome Stats(const StatsOptions &options);

struct ExportOptions {
    QString file, output;
    RecordWindow window;
    QStringList columns; // empty: all of the CSV's
};
// The lines of the window as vantor-cli's CSV. A regular file is written
// piece by piece beside OUT and renamed over it only when every byte
// reached the disk; a pipe or a device is written as it is.
Outcome Export(const ExportOptions &options);
// The CSV's column names that --columns takes, in the CSV's order.
QStringList exportColumnNames();

} // namespace cli
