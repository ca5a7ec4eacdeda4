// The change log: every write to a sensor, by this program or vantor-cli,
// in one SQLite database per user that any number of processes append to at
// once. A record is made before the write ("started") and its outcome set
// when the write is over, so a write that a crash or a kill cut short is
// still there, "started", for the next one to report.
//
// A database that cannot be opened or written never stops a write: every
// call gives back a warning for the caller to show and carries on.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct sqlite3;

namespace changelog
{

// One value a write changed. `old` is what the sensor held, read before the
// write or known from the last confirmed read; empty when it is not known.
struct Change {
    QString name;
    std::optional<QString> old;
    QString now;

    bool operator==(const Change &) const = default;
};

inline constexpr char kStarted[] = "started";
inline constexpr char kReadBackEqual[] = "read back equal";

// "stopped at row 5: time-out: no reply to writing row 5".
QString stoppedAt(const QString &where, const QString &reason);

struct Record {
    qint64 id = 0;      // given by append()
    QDateTime time;     // with its offset from UTC; now when left invalid
    QString user, host; // this process's when left empty
    QString program;    // "vantor-cli", "vantor-scope"
    QString command;    // "send", "restore", what the operator did
    QString sensorName;
    QString sensorPlace;   // "tcp:HOST:PORT" or the serial device
    QString sensorVersion; // the sensor's version text
    QString memory;        // "RAM" or "EEPROM"
    QString source;        // the file or recipe path, or "panel"
    QList<Change> changes;
    QString outcome = QLatin1String(kStarted);
    // Set on reading when the stored values could not be read back as a
    // list; `changes` is then empty.
    bool changesDamaged = false;

    bool operator==(const Record &) const = default;
};

struct Filter {
    QString sensor;  // a sensor's name or place; empty: every sensor
    QDateTime since; // invalid: from the first record
};

class ChangeLog
{
  public:
    // `file` empty: defaultFile(). Nothing is opened before the first call.
    explicit ChangeLog(const QString &file = {});
    ~ChangeLog();
    ChangeLog(const ChangeLog &) = delete;
    ChangeLog &operator=(const ChangeLog &) = delete;

    // $XDG_DATA_HOME/VANTOR-Scope/changes.sqlite.
    static QString defaultFile();
    QString file() const { return file_; }

    // Each call gives a one-line reason in *warning when the database could
    // not be used, and then does nothing else.
    // The record as one transaction; its id, or nullopt.
    std::optional<qint64> append(const Record &record, QString *warning);
    bool setOutcome(qint64 id, const QString &outcome, QString *warning);
    // The newest record of the sensor at `place` when it is still "started".
    std::optional<Record> unfinished(const QString &place, QString *warning);
    // The records that pass the filter, oldest first. A database that is
    // not there holds no records; it is not made for reading.
    std::optional<QList<Record>> records(const Filter &filter, QString *warning);

    // The journal mode the database is in ("wal"); empty when it cannot be
    // opened.
    QString journalMode(QString *warning);

  private:
    bool open(bool create, QString *warning);
    QString failure(const QString &what) const;

    QString file_;
    sqlite3 *db_ = nullptr;
    QString openFailure_; // once opening failed, every call says so
};

// What a command says when the sensor's last write never finished: "the
// last restore to inlet at 14:03:07 did not finish: the sensor may hold part
// of recipe.txt". The date is added when the record is not from `today`.
QString unfinishedText(const Record &record, const QDate &today = QDate::currentDate());

// One line of JSON, without its line end.
QByteArray toJson(const Record &record);
// For a person: the record's line, then one indented line per value
// ("  power: 777 -> 654", "?" for an old value not known).
QString toText(const Record &record);

} // namespace changelog
