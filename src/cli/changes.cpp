#include "cli/changes.h"

#include "cli/sensors.h"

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

void ChangeJournal::setSensor(const SensorPlace &p)
{
    name_ = p.name;
    place_ = p.kind == SensorPlace::Tcp ? QStringLiteral("tcp:") + p.where() : p.device;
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
    // What the sensor gives back is what counts as held: a maxcolno above
    // 31 written where 31 was read changes nothing.
    const backup::Image now = backup::asReadBack(image);
    QList<changelog::Change> changes;
    for (size_t i = 0; i < image.size(); ++i) {
        if (before && (*before)[i] == now[i])
            continue;
        changelog::Change c;
        c.name = backup::wordName(static_cast<int>(i));
        if (before)
            c.old = QString::number((*before)[i]);
        c.now = QString::number(image[i]);
        changes << c;
    }
    return append(memory, changes);
}

qint64 ChangeJournal::startedFactors(const std::optional<backup::Factors> &before, const backup::Factors &factors)
{
    static const char *const names[] = {"red", "green", "blue"};
    QList<changelog::Change> changes;
    for (size_t i = 0; i < factors.size(); ++i) {
        if (before && (*before)[i] == factors[i])
            continue;
        changelog::Change c;
        c.name = QLatin1String(names[i]);
        if (before)
            c.old = QString::number((*before)[i]);
        c.now = QString::number(factors[i]);
        changes << c;
    }
    return append(QStringLiteral("factors"), changes);
}

void ChangeJournal::finished(qint64 id, const QString &outcome)
{
    if (id == 0)
        return;
    QString warning;
    log_.setOutcome(id, outcome, &warning);
    warn(warning);
}

QString stoppedOutcome(const TransferStop &stop, const QString &reason)
{
    QString where;
    switch (stop.step) {
    case TransferStop::None: where = QStringLiteral("the first frame"); break;
    case TransferStop::Load: where = QStringLiteral("the EEPROM load"); break;
    case TransferStop::General: where = QStringLiteral("the general parameters"); break;
    case TransferStop::Row: where = QStringLiteral("row %1").arg(stop.row); break;
    case TransferStop::Store: where = QStringLiteral("the EEPROM store"); break;
    case TransferStop::StopSending:
    case TransferStop::Version: where = QStringLiteral("the version request"); break;
    case TransferStop::Factors: where = QStringLiteral("the calibration factors"); break;
    case TransferStop::TableStart:
    case TransferStop::TableBlock: where = QStringLiteral("the cube-root table"); break;
    }
    return changelog::stoppedAt(where, reason);
}

QString readBackOutcome(const QStringList &differences)
{
    if (differences.isEmpty())
        return QLatin1String(changelog::kReadBackEqual);
    return QStringLiteral("read back different in %1 value%2")
        .arg(differences.size())
        .arg(differences.size() == 1 ? QString() : QStringLiteral("s"));
}

QDateTime parseSince(const QString &text)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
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
        if (r.changesDamaged)
            std::fprintf(stderr, "vantor-cli: warning: the values of record %lld are damaged; they are left out\n",
                         static_cast<long long>(r.id));
    }
    return o;
}

} // namespace cli
