/*
 * Keeps the program's change log and wraps a sensor write in two steps: started() appends a record
 * and returns its id, and finished() sets the outcome under that id. Both reach the database
 * through changeLog(), which makes the log object at its first use from the file chosen with
 * setFile(). Trouble with the database goes to warn() and the write carries on.
 */
#include "ui/changejournal.h"

#include "core/changerecord.h"
#include "core/frame.h"
#include "core/scan.h"
#include "core/sensor.h"
#include "core/transport.h"
#include "ui/changesview.h"
#include "ui/linkbar.h"

#include <QSet>

#include <cstdio>
#include <memory>

namespace changejournal
{

namespace
{

// One database for the whole program: every sensor's records go into it,
// each naming its sensor.
struct Journal {
    QString file; // empty: the per-user database
    std::unique_ptr<changelog::ChangeLog> log;
    QSet<QString> warned;
};

Journal &journal()
{
    static Journal j;
    return j;
}

// The reference is good only until the next setFile(), which deletes the object behind it.
changelog::ChangeLog &changeLog()
{
    Journal &j = journal();
    if (!j.log)
        j.log = std::make_unique<changelog::ChangeLog>(j.file);
    return *j.log;
}

void warn(const QString &warning)
{
    // A database that cannot be used says so once, not at every write.
    if (warning.isEmpty() || journal().warned.contains(warning))
        return;
    journal().warned.insert(warning);
    const QString text = QStringLiteral("Warning: %1; the sensor is written all the same").arg(warning);
    std::fprintf(stderr, "vantor-scope: %s\n", qPrintable(text));
    LogEvent(text);
}

struct Place {
    QString name, place;
};

std::function<QString(const Sensor &)> &sensorNames()
{
    static std::function<QString(const Sensor &)> nameOf;
    return nameOf;
}

Place placeOf(const SensorLink &link)
{
    const bool tcp = link.comprotocol == PROTOCOL_TCP;
    // A path in `comportPath` goes before the numbered port.
    const QString device = link.comportPath.isEmpty() ? serialDeviceForPort(link.comport) : link.comportPath;
    return {changelog::sensorName(tcp, link.ipBuf, link.portNum, device),
            changelog::sensorPlace(tcp, link.ipBuf, link.portNum, device)};
}

} // namespace

void setSensorNames(std::function<QString(const Sensor &)> nameOf)
{
    sensorNames() = std::move(nameOf);
}

void setFile(const QString &file)
{
    Journal &j = journal();
    j.file = file;
    // Dropping the log makes the next changeLog() open the new file. Clearing `warned` lets that
    // database report a reason the former one had already given.
    j.log.reset();
    j.warned.clear();
}

QString file()
{
    return changeLog().file();
}

qint64 started(Sensor &sensor, const QString &command, const QString &memory, const QString &source,
               const QList<changelog::Change> &changes)
{
    const SensorLink &link = sensor.link();
    const Place p = placeOf(link);
    changelog::ChangeLog &log = changeLog();
    QString warning;
    // A write that a crash cut short left its record "started": the
    // operator learns what the sensor may hold before it is written again.
    if (const auto last = log.unfinished(p.place, &warning))
        LogEvent(QStringLiteral("Warning: %1").arg(changelog::unfinishedText(*last)));
    warn(warning);
    changelog::Record r;
    r.program = QLatin1String(kProgram);
    r.command = command;
    r.sensorName = p.name;
    if (sensorNames())
        if (const QString name = sensorNames()(sensor); !name.isEmpty())
            r.sensorName = name;
    r.sensorPlace = p.place;
    // A version reply with a problem is left out of the record instead of being stored as a
    // version.
    if (versionReplyProblem(link.version, frame::kBytes).isEmpty())
        r.sensorVersion = versionLine(link.version, frame::kBytes);
    r.memory = memory;
    r.source = source;
    r.changes = changes;
    // Cleared so that a reason from unfinished() is not taken for one from append().
    warning.clear();
    // Appended only after unfinished() has looked, or this record would itself be found as a write
    // cut short.
    const auto id = log.append(r, &warning);
    warn(warning);
    RefreshChangesView();
    return id.value_or(0);
}

void finished(qint64 id, const QString &outcome)
{
    // started() gave 0 because no record was made, so there is no outcome to set.
    if (id == 0)
        return;
    QString warning;
    changeLog().setOutcome(id, outcome, &warning);
    warn(warning);
    RefreshChangesView();
}

QString variablesSource(const Sensor &sensor)
{
    return sensor.variablesSource.isEmpty() ? QLatin1String(kPanel) : sensor.variablesSource;
}

std::optional<QList<changelog::Record>> records(QString *warning)
{
    return changeLog().records({}, warning);
}

} // namespace changejournal
