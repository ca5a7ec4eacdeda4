#include "core/splitfiles.h"

#include "core/checkedsave.h"
#include "core/inputfile.h"

#include <QFileInfo>

#include <algorithm>

namespace splitfiles
{

Rule everyMinutes(int minutes)
{
    return Rule{minutes > 0 ? qint64{minutes} * 60 : 0, 0};
}

Rule everyMegabytes(int megabytes)
{
    return Rule{0, megabytes > 0 ? qint64{megabytes} * kMegabyte : 0};
}

QString nameFor(const QString &chosen, const QDateTime &start, int sequence)
{
    // The extension is that of the file's own name, not a dot in a folder's.
    const qsizetype slash = std::max(chosen.lastIndexOf(QLatin1Char('/')), chosen.lastIndexOf(QLatin1Char('\\')));
    qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot <= slash + 1)
        dot = chosen.size();
    // Hyphens, not colons, in the time: a colon is no part of a file name
    // on every system the files are copied to.
    QString stamp = QLatin1Char('_') + start.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss"));
    if (sequence > 1)
        stamp += QLatin1Char('_') + QString::number(sequence);
    return chosen.left(dot) + stamp + chosen.mid(dot);
}

bool switchBefore(const Rule &rule, const QDateTime &start, qint64 bytes, qint64 lines, const QDateTime &now,
                  qint64 lineBytes)
{
    if (!rule.on() || lines == 0)
        return false;
    if (rule.seconds > 0 && start.msecsTo(now) >= rule.seconds * 1000)
        return true;
    return rule.bytes > 0 && bytes + lineBytes > rule.bytes;
}

// ------------------------------------------------------------------ writer

bool SplitWriter::open(const QString &chosen, const Rule &rule, const QByteArray &header, const QDateTime &start)
{
    close();
    chosen_ = chosen;
    rule_ = rule;
    header_ = header;
    error_.clear();
    made_.clear();
    lines_ = 0;
    linesHere_ = 0;
    if (!rule_.on()) {
        current_ = chosen;
        return writer_.open(chosen);
    }
    return begin(start, true);
}

bool SplitWriter::begin(const QDateTime &start, bool first)
{
    if (!first) {
        // The file before is whole before the next one is begun.
        writer_.close();
        if (writer_.failed())
            return false;
    }
    const auto taken = [this](const QString &name) {
        return exists_ ? exists_(name) : QFileInfo::exists(name) || QFileInfo(name).isSymLink();
    };
    // A file that stands there already is someone's data: the next name.
    QString name;
    for (int sequence = 1; name.isEmpty() || taken(name); ++sequence)
        name = nameFor(chosen_, start, sequence);
    QString why = notRegularFileReason(name);
    if (why.isEmpty() && !saveFileChecked(name, header_, &why))
        why = why.isEmpty() ? QStringLiteral("the header could not be written") : why;
    if (!why.isEmpty()) {
        error_ = QStringLiteral("The next record file %1 could not be made: %2").arg(name, why);
        return false;
    }
    made_ << name;
    current_ = name;
    start_ = start;
    bytes_ = header_.size();
    linesHere_ = 0;
    if (!writer_.open(name)) {
        error_ = writer_.error();
        return false;
    }
    return true;
}

bool SplitWriter::append(const QByteArray &line, const QDateTime &stamp)
{
    if (failed())
        return false;
    if (switchBefore(rule_, start_, bytes_, linesHere_, stamp, line.size()) && !begin(stamp, false))
        return false;
    if (!writer_.append(line))
        return false;
    bytes_ += line.size();
    ++linesHere_;
    ++lines_;
    return true;
}

void SplitWriter::close()
{
    writer_.close();
}

} // namespace splitfiles
