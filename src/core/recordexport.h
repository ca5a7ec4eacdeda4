// A record file's lines as the CSV of vantor-cli watch (header
// time,R,G,B,X,Y,INT,colour,group,temperature,trigger,name; s,i,M where the
// file's labels say so), the time as the file writes it: with
// milliseconds and offset from a CSV, without either from a .dat. The file
// is read in pieces and the CSV written in pieces to a temporary file
// beside the output, forced to the disk and only then renamed over it, so
// the output holds the whole export or stays as it was; a pipe or a device
// is written as it is. vantor-cli export and the viewer's EXPORT RANGE are
// this one code. Qt Core only.
#pragma once

#include "core/recordreader.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace recordexport
{

// What becomes of a record line: written, passed over, or the end of the
// export without a file (the line is not what the caller expected).
enum class Take { Skip, Write, Stop };
// `index` counts the good record lines from 0, as Recording holds them.
using LineFilter = std::function<Take(const record::RecordLine &line, qint64 index)>;

struct Options {
    QString file, output;
    QStringList columns; // empty: all of the CSV's, in its order
    LineFilter filter;   // empty: every line
    // Asked with the lines written, before the file replaces the old one:
    // a reason not to, or empty.
    std::function<QString(qint64 written)> check;
};

struct Result {
    // 0 written; 1 a file could not be read or written, or no record
    // file; 2 a column that does not exist.
    int status = 0;
    QString reason;
    bool stopped = false;      // the filter stopped it
    qint64 written = 0;        // record lines written
    record::Recording summary; // the lines read, damaged lines, a file changed meanwhile
};
Result exportCsv(const Options &options);

// The CSV's column names that `columns` takes, in the CSV's order.
QStringList columnNames();

} // namespace recordexport
