// Recording into a row of files, each begun after N minutes or before it
// would grow past N MB, named after the chosen file with the time its
// first line was stamped: "record.dat" begun at 2026-03-01 06:00:00 is
// "record_2026-03-01T06-00-00.dat". The recorder panel and vantor-cli
// watch share the rule and the writer that follows it.
#pragma once

#include "core/recordfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace splitfiles
{

inline constexpr qint64 kMegabyte = 1000 * 1000;
// The largest N either setting takes: 10 000 minutes is about a week.
inline constexpr int kMostEvery = 10000;

struct Rule {
    qint64 seconds = 0; // a new file once the current one is this old; 0: never by time
    qint64 bytes = 0;   // a new file before a line that would take it past this size; 0: never by size
    bool on() const { return seconds > 0 || bytes > 0; }
};
Rule everyMinutes(int minutes);
Rule everyMegabytes(int megabytes);

// The name of the file begun at `start`: the chosen name with
// "_yyyy-MM-ddTHH-mm-ss" before its extension (after the whole name when
// it has none), and "_2", "_3" ... after that for the second and later
// files begun within the same second.
QString nameFor(const QString &chosen, const QDateTime &start, int sequence = 1);

// Whether the line of `lineBytes` stamped `now` opens a new file, after a
// file begun at `start` that holds `bytes` bytes (its header included) and
// `lines` record lines. A file without a line keeps the next one, however
// old, so that no file is only a header.
bool switchBefore(const Rule &rule, const QDateTime &start, qint64 bytes, qint64 lines, const QDateTime &now,
                  qint64 lineBytes);

// Appends record lines to the chosen file or, with a rule, to the row of
// files it gives, each made with `header` first. A line goes to exactly
// one file: the switch comes before it. A new file that cannot be made
// fails the writer with the reason; the files written stay as they are.
class SplitWriter
{
  public:
    // Without a rule the lines go to `chosen`, which has its header
    // already; with one the first file is made now, begun at `start`.
    bool open(const QString &chosen, const Rule &rule, const QByteArray &header, const QDateTime &start);
    bool append(const QByteArray &line, const QDateTime &stamp);
    void close();

    bool failed() const { return !error_.isEmpty() || writer_.failed(); }
    QString error() const { return error_.isEmpty() ? writer_.error() : error_; }
    qint64 linesWritten() const { return lines_; }
    // The file being written (or last written), and every file made so far.
    QString currentFile() const { return current_; }
    const QStringList &filesMade() const { return made_; }
    bool splitting() const { return rule_.on(); }

    // For tests: whether a name is taken (unset: a file or anything else
    // stands there).
    void setExists(std::function<bool(const QString &)> exists) { exists_ = std::move(exists); }

  private:
    bool begin(const QDateTime &start, bool first);

    record::Writer writer_;
    Rule rule_;
    QString chosen_, current_, error_;
    QByteArray header_;
    QStringList made_;
    QDateTime start_;
    qint64 bytes_ = 0, lines_ = 0, linesHere_ = 0;
    std::function<bool(const QString &)> exists_;
};

} // namespace splitfiles
