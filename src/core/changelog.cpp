/*
 * Keeps one row per sensor write in an SQLite table and turns rows back into Record values, JSON
 * or text. The database is reached through open(), which connects on first use and keeps either
 * the connection in db_ or the reason for the failure in openFailure_. append() inserts a row and
 * gives its id, setOutcome() updates the row with that id, and unfinished() and records() build
 * their results with recordAt(). The changed values go in through changesJson() and come out
 * through parseChanges(), so those two must agree on the format.
 */
#include "core/changelog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QSysInfo>

#include <sqlite3.h>

#include <limits>

#include <pwd.h>
#include <unistd.h>

namespace changelog
{

namespace
{

// Another process appending holds the write lock for a few milliseconds;
// one that is stuck is not waited for past this.
constexpr int kBusyTimeoutMs = 10000;

// The values as one JSON array in the record's own row: they are written and
// read only with their record, so a record stays one row, its append one
// INSERT and its outcome one UPDATE, and the sqlite3 shell shows a record
// whole. json_each() still reaches each value from SQL.
constexpr char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS changes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    time TEXT NOT NULL,
    utc_ms INTEGER NOT NULL,
    user TEXT NOT NULL,
    host TEXT NOT NULL,
    program TEXT NOT NULL,
    command TEXT NOT NULL,
    sensor_name TEXT NOT NULL,
    sensor_place TEXT NOT NULL,
    sensor_version TEXT NOT NULL,
    memory TEXT NOT NULL,
    source TEXT NOT NULL,
    changes TEXT NOT NULL,
    outcome TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS changes_by_place ON changes (sensor_place, id);
)";

// recordAt() reads these columns by position, 0 to 12, so a change of order here needs the same
// change there. utc_ms is left out because it serves only to filter by time.
constexpr char kColumns[] = "id, time, user, host, program, command, sensor_name, sensor_place, sensor_version, "
                            "memory, source, changes, outcome";

// One prepared statement, finalized when it goes.
class Statement
{
  public:
    Statement(sqlite3 *db, const char *sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    // Finalizing a null statement does nothing, so a failed prepare needs no case of its own.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
    // Parameters count from 1, while the columns of text() and integer() count from 0.
    // SQLITE_TRANSIENT makes SQLite take its own copy, which it needs because utf8 is gone when
    // bind() returns. A null QString is bound as empty text, not as NULL, and so passes the NOT
    // NULL columns.
    void bind(int i, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt_, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 value) { sqlite3_bind_int64(stmt_, i, value); }
    int step() { return sqlite3_step(stmt_); }
    QString text(int column) const
    {
        // The text is fetched before its length, because sqlite3_column_text() may convert the
        // value and the byte count must be that of the converted text.
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(stmt_, column)) : QString();
    }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }

  private:
    sqlite3_stmt *stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

QString thisUser()
{
    // The account entry of the real user id comes first; the environment variable is used only
    // when there is no such entry.
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QByteArray changesJson(const QList<Change> &changes)
{
    QJsonArray array;
    for (const Change &c : changes) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), c.name);
        // An unknown old value is stored as JSON null, which keeps it apart from an old value that
        // was empty text. A change of power from 777 to 654 is stored as
        // [{"name":"power","new":"654","old":"777"}].
        o.insert(QStringLiteral("old"), c.old ? QJsonValue(*c.old) : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("new"), c.now);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The stored text back as values; nullopt when it is not the list this
// program writes.
std::optional<QList<Change>> parseChanges(const QString &text)
{
    // Text that is not JSON gives a null document, which is no array and so is refused. An empty
    // array is a valid list without changes.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return std::nullopt;
    QList<Change> changes;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        if (!v.isObject() || !o.value(QLatin1String("name")).isString() || !o.value(QLatin1String("new")).isString())
            return std::nullopt;
        Change c;
        c.name = o.value(QLatin1String("name")).toString();
        c.now = o.value(QLatin1String("new")).toString();
        // "old" must be there, as a string or as null. A missing key reads as undefined, which is
        // neither, and one bad entry refuses the whole list.
        const QJsonValue old = o.value(QLatin1String("old"));
        if (old.isString())
            c.old = old.toString();
        else if (!old.isNull())
            return std::nullopt;
        changes << c;
    }
    return changes;
}

// A row as selected with kColumns.
Record recordAt(const Statement &s)
{
    Record r;
    r.id = s.integer(0);
    r.time = QDateTime::fromString(s.text(1), Qt::ISODate);
    r.user = s.text(2);
    r.host = s.text(3);
    r.program = s.text(4);
    r.command = s.text(5);
    r.sensorName = s.text(6);
    r.sensorPlace = s.text(7);
    r.sensorVersion = s.text(8);
    r.memory = s.text(9);
    r.source = s.text(10);
    const auto changes = parseChanges(s.text(11));
    r.changes = changes.value_or(QList<Change>());
    r.changesDamaged = !changes;
    r.outcome = s.text(12);
    return r;
}

// The switch to WAL takes the whole file for a moment and is refused at once,
// not waited for, while another process is making the same new file; it
// is tried again as the busy timeout would.
bool setWal(sqlite3 *db)
{
    // Only the pauses are counted: 10000 ms in steps of 5 ms allow 2000 pauses before the last
    // try.
    constexpr int kPauseMs = 5;
    for (int waited = 0;; waited += kPauseMs) {
        Statement wal(db, "PRAGMA journal_mode=WAL");
        const int rc = wal.ok() ? wal.step() : sqlite3_errcode(db);
        // A row means that SQLite answered with the mode now in force, which need not be WAL. That
        // is why a file system without WAL still counts as success.
        if (rc == SQLITE_ROW)
            return true;
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited >= kBusyTimeoutMs)
            return false;
        sqlite3_sleep(kPauseMs);
    }
}

QString isoTime(const QDateTime &t)
{
    return t.toString(Qt::ISODate);
}

} // namespace

QString stoppedAt(const QString &where, const QString &reason)
{
    return QStringLiteral("stopped at %1: %2").arg(where, reason);
}

ChangeLog::ChangeLog(const QString &file) : file_(file.isEmpty() ? defaultFile() : file) {}

ChangeLog::~ChangeLog()
{
    // Statements are locals of the calls that use them, so none is left open here; closing a null
    // handle does nothing.
    sqlite3_close(db_);
}

QString ChangeLog::defaultFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/VANTOR-Scope/changes.sqlite");
}

QString ChangeLog::failure(const QString &what) const
{
    return QStringLiteral("change log %1: %2: %3")
        .arg(file_, what, db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("not open"));
}

bool ChangeLog::open(bool create, QString *warning)
{
    if (db_)
        return true;
    // A failed open is not tried again by this object. Otherwise a locked database could cost the
    // full busy timeout at every call.
    if (!openFailure_.isEmpty()) {
        *warning = openFailure_;
        return false;
    }
    // SQLite can make the file but not the directories above it.
    if (create) {
        const QString dir = QFileInfo(file_).absolutePath();
        if (!QDir().mkpath(dir)) {
            *warning = openFailure_ = QStringLiteral("change log %1: cannot make the directory %2").arg(file_, dir);
            return false;
        }
    }
    // Without SQLITE_OPEN_CREATE a missing file is an error, so reading does not leave an empty
    // database behind.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(QFile::encodeName(file_).constData(), &db_, flags, nullptr);
    QString step;
    if (rc != SQLITE_OK) {
        step = QStringLiteral("cannot open it");
    } else {
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // WAL lets readers go on while another process appends; a file
        // system without it keeps the rollback journal, which only waits more.
        if (!setWal(db_))
            step = QStringLiteral("cannot set its journal mode");
        else if (create && sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
            step = QStringLiteral("cannot make its table");
    }
    if (step.isEmpty())
        return true;
    *warning = openFailure_ = failure(step);
    // The handle is closed only after failure() has read its error message, which belongs to the
    // connection. SQLite can hand out a handle even when opening fails, so it is released here in
    // that case too. With db_ null again, later calls meet openFailure_.
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
}

std::optional<qint64> ChangeLog::append(const Record &record, QString *warning)
{
    if (!open(true, warning))
        return std::nullopt;
    QDateTime time = record.time.isValid() ? record.time : QDateTime::currentDateTime();
    // The offset is kept with the time, as the operator's clock read it.
    time = time.toOffsetFromUtc(time.offsetFromUtc());
    Statement s(db_, "INSERT INTO changes (time, utc_ms, user, host, program, command, sensor_name, sensor_place, "
                     "sensor_version, memory, source, changes, outcome) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!s.ok()) {
        *warning = failure(QStringLiteral("cannot add a record"));
        return std::nullopt;
    }
    // The text keeps the local reading and utc_ms the instant, and only the instant compares
    // across offsets: 14:00+02:00 is earlier than 13:00+00:00, though its text sorts later.
    s.bind(1, isoTime(time));
    s.bind(2, time.toMSecsSinceEpoch());
    s.bind(3, record.user.isEmpty() ? thisUser() : record.user);
    s.bind(4, record.host.isEmpty() ? QSysInfo::machineHostName() : record.host);
    s.bind(5, record.program);
    s.bind(6, record.command);
    s.bind(7, record.sensorName);
    s.bind(8, record.sensorPlace);
    s.bind(9, record.sensorVersion);
    s.bind(10, record.memory);
    s.bind(11, record.source);
    s.bind(12, QString::fromUtf8(changesJson(record.changes)));
    s.bind(13, record.outcome);
    // One statement outside a transaction is a transaction of its own.
    if (s.step() != SQLITE_DONE) {
        *warning = failure(QStringLiteral("cannot add a record"));
        return std::nullopt;
    }
    // The id column is the table's rowid, so this is the record's id. SQLite keeps the value per
    // connection, so an insert by another process cannot show up here.
    return sqlite3_last_insert_rowid(db_);
}

bool ChangeLog::setOutcome(qint64 id, const QString &outcome, QString *warning)
{
    if (!open(true, warning))
        return false;
    Statement s(db_, "UPDATE changes SET outcome = ? WHERE id = ?");
    if (!s.ok()) {
        *warning = failure(QStringLiteral("cannot set an outcome"));
        return false;
    }
    s.bind(1, outcome);
    s.bind(2, id);
    if (s.step() != SQLITE_DONE) {
        *warning = failure(QStringLiteral("cannot set an outcome"));
        return false;
    }
    // An UPDATE that matches no row also ends with SQLITE_DONE, so only the count of changed rows
    // shows that the record exists.
    if (sqlite3_changes(db_) != 1) {
        *warning = QStringLiteral("change log %1: record %2 is gone").arg(file_).arg(id);
        return false;
    }
    return true;
}

std::optional<Record> ChangeLog::unfinished(const QString &place, QString *warning)
{
    if (!open(true, warning))
        return std::nullopt;
    // The newest row is the one with the highest id, not the latest time, so a clock set back does
    // not alter the choice. The index on (sensor_place, id) serves this lookup.
    const QByteArray sql =
        QByteArray("SELECT ") + kColumns + " FROM changes WHERE sensor_place = ? ORDER BY id DESC LIMIT 1";
    Statement s(db_, sql.constData());
    if (!s.ok()) {
        *warning = failure(QStringLiteral("cannot read the records"));
        return std::nullopt;
    }
    s.bind(1, place);
    const int rc = s.step();
    // Only the newest row counts: a "started" record followed by a finished one for the same place
    // is not reported. The result is nullopt both when nothing is unfinished and when reading
    // failed; only the latter sets *warning.
    if (rc == SQLITE_ROW) {
        Record r = recordAt(s);
        if (r.outcome == QLatin1String(kStarted))
            return r;
    } else if (rc != SQLITE_DONE) {
        *warning = failure(QStringLiteral("cannot read the records"));
    }
    return std::nullopt;
}

std::optional<QList<Record>> ChangeLog::records(const Filter &filter, QString *warning)
{
    // An earlier failure to open skips this shortcut, so that open() can repeat its warning
    // instead of an empty list hiding it.
    if (!db_ && openFailure_.isEmpty() && !QFileInfo::exists(file_))
        return QList<Record>();
    if (!open(false, warning))
        return std::nullopt;
    const QByteArray sql = QByteArray("SELECT ") + kColumns +
                           " FROM changes WHERE (?1 = '' OR sensor_name = ?1 OR sensor_place = ?1)"
                           " AND utc_ms >= ?2 ORDER BY id";
    Statement s(db_, sql.constData());
    if (!s.ok()) {
        *warning = failure(QStringLiteral("cannot read the records"));
        return std::nullopt;
    }
    // ?1 stands three times in the query but is bound once; empty text lifts the condition on the
    // sensor. The smallest qint64 does the same for the time.
    s.bind(1, filter.sensor);
    s.bind(2, filter.since.isValid() ? filter.since.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
    QList<Record> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        list << recordAt(s);
    // The loop also ends on an error, and the rows read until then are dropped rather than passed
    // off as the whole list.
    if (rc != SQLITE_DONE) {
        *warning = failure(QStringLiteral("cannot read the records"));
        return std::nullopt;
    }
    return list;
}

QString ChangeLog::journalMode(QString *warning)
{
    // Unlike records(), this makes the database when it is not there.
    if (!open(true, warning))
        return {};
    Statement s(db_, "PRAGMA journal_mode");
    return s.ok() && s.step() == SQLITE_ROW ? s.text(0) : QString();
}

QString unfinishedText(const Record &r, const QDate &today)
{
    // The record's date is taken in its own stored offset, not converted to the reader's time
    // zone.
    const QString when = r.time.date() == today ? r.time.toString(QStringLiteral("HH:mm:ss"))
                                                : r.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A path is cut to its file name, while a source without a slash, such as "panel", stays as it
    // is.
    const QString source = r.source.contains(QLatin1Char('/')) ? QFileInfo(r.source).fileName() : r.source;
    return QStringLiteral("the last %1 to %2 at %3 did not finish: the sensor may hold part of %4")
        .arg(r.command, r.sensorName, when, source);
}

QByteArray toJson(const Record &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), r.id);
    o.insert(QStringLiteral("time"), isoTime(r.time));
    o.insert(QStringLiteral("user"), r.user);
    o.insert(QStringLiteral("host"), r.host);
    o.insert(QStringLiteral("program"), r.program);
    o.insert(QStringLiteral("command"), r.command);
    o.insert(QStringLiteral("sensor"), r.sensorName);
    o.insert(QStringLiteral("place"), r.sensorPlace);
    o.insert(QStringLiteral("version"), r.sensorVersion);
    o.insert(QStringLiteral("memory"), r.memory);
    o.insert(QStringLiteral("source"), r.source);
    // The JSON text is parsed again so that the values nest as an array, not as a quoted string.
    // Damaged values become null, which a reader can tell from the empty array of a record without
    // changes.
    o.insert(QStringLiteral("changes"),
             r.changesDamaged ? QJsonValue(QJsonValue::Null) : QJsonDocument::fromJson(changesJson(r.changes)).array());
    o.insert(QStringLiteral("outcome"), r.outcome);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString toText(const Record &r)
{
    QString sensor = r.sensorName;
    // A single sensor is named by its place.
    if (r.sensorPlace != r.sensorName && r.sensorPlace != QStringLiteral("tcp:") + r.sensorName)
        sensor += QStringLiteral(" at ") + r.sensorPlace;
    if (!r.sensorVersion.isEmpty())
        sensor += QStringLiteral(" (") + r.sensorVersion + QLatin1Char(')');
    // One arg() call fills all the places in a single pass, so a "%1" inside a path or an outcome
    // is left as text.
    QString text =
        QStringLiteral("%1 %2 %3 %4 from %5, by %6@%7 with %8: %9\n")
            .arg(isoTime(r.time), r.command, sensor, r.memory, r.source, r.user, r.host, r.program, r.outcome);
    if (r.changesDamaged)
        text += QStringLiteral("  (the values of this record are damaged and cannot be shown)\n");
    for (const Change &c : r.changes)
        text += QStringLiteral("  %1: %2 -> %3\n").arg(c.name, c.old.value_or(QStringLiteral("?")), c.now);
    return text;
}

} // namespace changelog
