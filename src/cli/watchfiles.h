// vantor-cli watch -o PATTERN: the frames into a record file instead of
// standard output, or with --split-minutes N / --split-mb N into a row of
// them, each named after PATTERN with its start time and each with its
// header, by the rule and the writer the recorder panel uses
// (core/splitfiles.h).
#pragma once

#include "core/recordfile.h"
#include "core/splitfiles.h"

#include <QDateTime>
#include <QString>

namespace cli
{

// --split-minutes or --split-mb as given: the N, or why it is no N.
struct SplitOption {
    int every = 0;
    QString problem;
};
SplitOption parseSplitEvery(const QString &option, const QString &text);

class WatchFiles
{
  public:
    // The first file (or the one file) is made now, with its header.
    // Empty, or why the file could not be made.
    QString open(const QString &pattern, const splitfiles::Rule &rule, int calcmode, const QDateTime &now);
    // One frame's line, into the file its stamp falls into. Empty, or why
    // it was not written (the files written stay as they are).
    QString write(const record::Values &values, const QDateTime &stamp);
    void close() { writer_.close(); }
    qint64 linesWritten() const { return writer_.linesWritten(); }

  private:
    QString failure() const;

    splitfiles::SplitWriter writer_;
    record::Format format_ = record::Format::Csv;
    QString pattern_;
};

} // namespace cli
