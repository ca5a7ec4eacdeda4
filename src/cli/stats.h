// vantor-cli's commands on record files: stats sums a file up in one pass,
// export writes a window of it as CSV. Both read the file in pieces and
// keep no more than one line of it.
#pragma once

#include "cli/backup.h"
#include "core/recordstats.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace cli {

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

} // namespace cli
