/*
 * Turns frames into record lines and hands them to one SplitWriter. open sets the pattern and
 * format that write and failure rely on, so it has to come first. Errors go back as text, and an
 * empty string means success.
 */
#include "cli/watchfiles.h"

#include "core/checkedsave.h"
#include "core/inputfile.h"

namespace cli
{

SplitOption parseSplitEvery(const QString &option, const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    // toInt clears ok on overflow too, so a huge number gets this message as well, and every comes
    // back as 0.
    if (!ok || n < 1 || n > splitfiles::kMostEvery)
        return {0, QStringLiteral("--%1 wants a whole number from 1 to %2, not \"%3\"")
                       .arg(option)
                       .arg(splitfiles::kMostEvery)
                       .arg(text)};
    return {n, {}};
}

QString WatchFiles::failure() const
{
    const qint64 n = writer_.linesWritten();
    // With no current file in the writer, the pattern stands in for its name.
    return QStringLiteral("cannot write %1: %2; %3 written before")
        .arg(writer_.currentFile().isEmpty() ? pattern_ : writer_.currentFile(), writer_.error(),
             n == 1 ? QStringLiteral("1 line was") : QStringLiteral("%1 lines were").arg(n));
}

QString WatchFiles::open(const QString &pattern, const splitfiles::Rule &rule, int calcmode, const QDateTime &now)
{
    pattern_ = pattern;
    format_ = record::formatFor(pattern);
    const QByteArray header = record::header(format_, calcmode);
    // One file: it is begun afresh with its header, as the recorder's
    // SELECT FILE does; a row of files makes each of its own.
    if (!rule.on()) {
        // A reason found here skips the save, so no header is written to that path.
        QString why = notRegularFileReason(pattern);
        if (why.isEmpty() && !saveFileChecked(pattern, header, &why))
            why = why.isEmpty() ? QStringLiteral("the header could not be written") : why;
        if (!why.isEmpty())
            return QStringLiteral("cannot write %1: %2").arg(pattern, why);
    }
    if (!writer_.open(pattern, rule, header, now))
        return failure();
    return {};
}

QString WatchFiles::write(const record::Values &values, const QDateTime &stamp)
{
    if (writer_.append(record::line(values, stamp, format_), stamp))
        return {};
    return failure();
}

} // namespace cli
