/*
 * Keeps a log of what a command writes into a sensor and prints it again. setSensor() fixes the
 * name and place that later records carry, so it comes before started() or startedFactors(); these
 * store the changes ahead of the write and return an id, with which finished() adds the outcome.
 * Trouble with the log ends in warn() and is not passed on to the caller. Log() reads the records
 * back, picked by sensor and time.
 */
#include "cli/changes.h"

#include <QFileInfo>

#include <cstdio>

namespace cli
{

namespace
{

const QString kProgram = QStringLiteral("vantor-cli");

} // namespace

ChangeJournal::ChangeJournal(const QString &file, const QString &command, const QString &source)
    : log_(file), command_(command),
      // The path as the log's reader finds the file again, wherever the
      // command ran.
      source_(source == QLatin1String("-") ? QStringLiteral("<stdin>") : QFileInfo(source).absoluteFilePath())
{
}

void ChangeJournal::warn(const QString &warning)
{
    // A database that cannot be used says so once, not at every record.
    if (warning.isEmpty() || warned_.contains(warning))
        return;
    warned_.insert(warning);
    std::fprintf(stderr, "vantor-cli: warning: %s; the sensor is written all the same\n", qPrintable(warning));
}

void ChangeJournal::setSensor(bool tcp, const QString &host, int port, const QString &device)
{
    SensorPlace p;
    p.kind = tcp ? SensorPlace::Tcp : SensorPlace::Serial;
    p.host = host;
    p.port = port;
    p.device = device;
    p.name = p.where();
    setSensor(p);
}

// place_ is set first because the search for an unfinished write uses it as its key, and append()
// files new records under the same text. A search after started() could meet this command's own
// record, which has no outcome yet.
void ChangeJournal::setSensor(const SensorPlace &p)
{
    name_ = p.name;
    place_ = changelog::sensorPlace(p.kind == SensorPlace::Tcp, p.host, p.port, p.device);
    QString warning;
    if (const auto last = log_.unfinished(place_, &warning))
        std::fprintf(stderr, "vantor-cli: warning: %s\n", qPrintable(changelog::unfinishedText(*last)));
    warn(warning);
}

qint64 ChangeJournal::append(const QString &memory, const QList<changelog::Change> &changes)
{
    changelog::Record r;
    r.program = kProgram;
    r.command = command_;
    r.sensorName = name_;
    r.sensorPlace = place_;
    r.sensorVersion = version_;
    r.memory = memory;
    r.source = source_;
    r.changes = changes;
    QString warning;
    const auto id = log_.append(r, &warning);
    warn(warning);
    return id.value_or(0);
}

qint64 ChangeJournal::started(const QString &memory, const std::optional<backup::Image> &before,
                              const backup::Image &image)
{
    return append(memory, changelog::imageChanges(before, image));
}

qint64 ChangeJournal::startedFactors(const std::optional<backup::Factors> &before, const backup::Factors &factors)
{
    return append(QStringLiteral("factors"), changelog::factorChanges(before, factors));
}

void ChangeJournal::finished(qint64 id, const QString &outcome)
{
    // append() gives 0 when the log took no record, so a caller may pass the id on unchecked.
    if (id == 0)
        return;
    QString warning;
    log_.setOutcome(id, outcome, &warning);
    warn(warning);
}

QDateTime parseSince(const QString &text)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    // The length check keeps the time of day: a text longer than ten characters goes to the full
    // parse below even if its start reads as a date.
    if (day.isValid() && text.size() == 10)
        return day.startOfDay();
    QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    return t.isValid() ? t : QDateTime();
}

Outcome Log(const LogOptions &options)
{
    changelog::ChangeLog log(options.file);
    QString warning;
    const auto records = log.records({options.sensor, options.since}, &warning);
    Outcome o;
    if (!records) {
        o.status = 1;
        o.reason = warning;
        return o;
    }
    for (const changelog::Record &r : *records) {
        if (options.json)
            o.out += changelog::toJson(r) + '\n';
        else
            o.out += changelog::toText(r).toUtf8();
        // The record is in the output all the same. The warning goes to standard error, so the
        // JSON lines stay whole.
        if (r.changesDamaged)
            std::fprintf(stderr, "vantor-cli: warning: the values of record %lld are damaged; they are left out\n",
                         static_cast<long long>(r.id));
    }
    return o;
}

} // namespace cli
