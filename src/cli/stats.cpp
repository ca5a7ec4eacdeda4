#include "cli/stats.h"

#include "core/checkedsave.h"
#include "core/recordfile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <vector>

namespace cli
{

namespace
{

struct Column {
    QString label;
    recordstats::Running running;
};

// The columns of a file in its own order and by its own labels: the
// eight of every form, and in the CSV of watch the group after the
// colour number and the trigger after the temperature.
std::vector<Column> columnsOf(const record::Recording &r)
{
    std::vector<Column> columns;
    for (int i = 0; i < record::kColumns; ++i) {
        columns.push_back({r.labels[static_cast<size_t>(i)], {}});
        if (r.extra && i == 6)
            columns.push_back({r.extraLabels[0], {}});
        if (r.extra && i == 7)
            columns.push_back({r.extraLabels[1], {}});
    }
    return columns;
}

struct Totals {
    // Per line: R, G, B, X, Y, INT, colour, group, temperature, trigger.
    std::array<recordstats::Running, record::kColumns + 2> running;
    std::map<int, qint64> colours;
    std::map<QString, qint64> names;
    qint64 selected = 0;
    std::optional<record::RecordLine> first, last;

    void add(const record::RecordLine &line)
    {
        ++selected;
        const auto stamp = [&] {
            record::RecordLine t;
            t.seconds = line.seconds;
            t.msec = line.msec;
            t.hasOffset = line.hasOffset;
            t.offsetSeconds = line.offsetSeconds;
            return t;
        };
        if (!first)
            first = stamp();
        last = stamp();
        for (int i = 0; i < record::kColumns; ++i)
            recordstats::add(running[static_cast<size_t>(i)], line.values[static_cast<size_t>(i)]);
        if (line.extra) {
            recordstats::add(running[record::kColumns], line.group);
            recordstats::add(running[record::kColumns + 1], line.trigger);
        }
        ++colours[line.values[6]];
        if (line.named)
            ++names[line.name];
    }
};

// The running values in the order of columnsOf().
std::vector<Column> filled(const record::Recording &r, const Totals &t)
{
    std::vector<Column> columns = columnsOf(r);
    size_t k = 0;
    for (int i = 0; i < record::kColumns; ++i) {
        columns[k++].running = t.running[static_cast<size_t>(i)];
        if (r.extra && i == 6)
            columns[k++].running = t.running[record::kColumns];
        if (r.extra && i == 7)
            columns[k++].running = t.running[record::kColumns + 1];
    }
    return columns;
}

QByteArray jsonOrNull(const std::optional<double> &x)
{
    return x ? recordstats::jsonNumber(*x) : QByteArrayLiteral("null");
}

QByteArray asJson(const record::Recording &r, const Totals &t)
{
    using recordstats::jsonString;
    const auto time = [](const std::optional<record::RecordLine> &l) {
        return l ? '"' + recordstats::isoTimeOf(*l) + '"' : QByteArrayLiteral("null");
    };
    QByteArray out = "{\"lines\": " + QByteArray::number(r.lines) + ", \"damaged\": " + QByteArray::number(r.damaged) +
                     ", \"from\": " + time(t.first) + ", \"to\": " + time(t.last) + ", \"columns\": {";
    bool comma = false;
    for (const Column &c : filled(r, t)) {
        const recordstats::Running &x = c.running;
        const bool any = x.count > 0;
        out += (comma ? ", " : "") + jsonString(c.label) + ": {\"count\": " + QByteArray::number(x.count) +
               ", \"mean\": " + jsonOrNull(any ? std::optional(x.mean) : std::nullopt) +
               ", \"min\": " + jsonOrNull(any ? std::optional(x.min) : std::nullopt) +
               ", \"max\": " + jsonOrNull(any ? std::optional(x.max) : std::nullopt) +
               ", \"sd\": " + jsonOrNull(recordstats::sampleSd(x)) + '}';
        comma = true;
    }
    out += "}, \"colours\": {";
    comma = false;
    for (const auto &[colour, n] : t.colours) {
        out += (comma ? ", \"" : "\"") + QByteArray::number(colour) + "\": " + QByteArray::number(n);
        comma = true;
    }
    out += '}';
    if (r.named) {
        out += ", \"names\": {";
        comma = false;
        for (const auto &[name, n] : t.names) {
            out += (comma ? ", " : "") + jsonString(name) + ": " + QByteArray::number(n);
            comma = true;
        }
        out += '}';
    }
    out += "}\n";
    return out;
}

QByteArray asText(const record::Recording &r, const Totals &t)
{
    const auto number = [](const std::optional<double> &x) {
        return x ? QString::number(*x, 'g', 6) : QStringLiteral("-");
    };
    QString out;
    out += QStringLiteral("lines     %1 read, %2\n")
               .arg(r.lines)
               .arg(r.damaged ? record::damageSummary(r) : QStringLiteral("no damaged lines"));
    out += QStringLiteral("records   %1 in the window\n").arg(t.selected);
    out += QStringLiteral("from      %1\nto        %2\n")
               .arg(t.first ? QString::fromLatin1(recordstats::isoTimeOf(*t.first)) : QStringLiteral("-"),
                    t.last ? QString::fromLatin1(recordstats::isoTimeOf(*t.last)) : QStringLiteral("-"));
    out += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
               .arg(QStringLiteral("column"), -12)
               .arg(QStringLiteral("count"), 10)
               .arg(QStringLiteral("mean"), 12)
               .arg(QStringLiteral("min"), 8)
               .arg(QStringLiteral("max"), 8)
               .arg(QStringLiteral("sd"), 12);
    for (const Column &c : filled(r, t)) {
        const recordstats::Running &x = c.running;
        const bool any = x.count > 0;
        out += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                   .arg(c.label, -12)
                   .arg(x.count, 10)
                   .arg(number(any ? std::optional(x.mean) : std::nullopt), 12)
                   .arg(number(any ? std::optional(x.min) : std::nullopt), 8)
                   .arg(number(any ? std::optional(x.max) : std::nullopt), 8)
                   .arg(number(recordstats::sampleSd(x)), 12);
    }
    QStringList colours;
    for (const auto &[colour, n] : t.colours)
        colours << QStringLiteral("%1: %2").arg(colour).arg(n);
    out += QStringLiteral("colours   %1\n")
               .arg(colours.isEmpty() ? QStringLiteral("-") : colours.join(QStringLiteral(", ")));
    if (r.named) {
        QStringList names;
        for (const auto &[name, n] : t.names)
            names << QStringLiteral("\"%1\": %2").arg(name).arg(n);
        out += QStringLiteral("names     %1\n")
                   .arg(names.isEmpty() ? QStringLiteral("-") : names.join(QStringLiteral(", ")));
    }
    return out.toUtf8();
}

} // namespace

Outcome Stats(const StatsOptions &options)
{
    Totals totals;
    record::Recording r;
    QString error;
    Outcome o;
    const bool read = record::readRecordLines(
        options.file,
        [&](const record::RecordLine &line) {
            if (recordstats::inWindow(line, options.window.from, options.window.to))
                totals.add(line);
        },
        &r, &error);
    if (!read) {
        o.status = 1;
        o.reason = QStringLiteral("cannot read %1: %2").arg(options.file, error);
        return o;
    }
    if (!r.recognised) {
        o.status = 1;
        o.reason =
            QStringLiteral("%1 is no record file: it has neither a record header nor a record line").arg(options.file);
        return o;
    }
    if (r.changed)
        std::fprintf(stderr, "vantor-cli: warning: %s\n", qPrintable(record::changeSummary(r)));
    o.out = options.json ? asJson(r, totals) : asText(r, totals);
    return o;
}

namespace
{

// The columns after the time, as csvHeader() names them in the X/Y/INT
// modes; --columns takes these or the s/i mode's names or the file's own
// labels, in any case.
const char *const kCsvColumns[] = {"R", "G", "B", "X", "Y", "INT", "colour", "group", "temperature", "trigger", "name"};
constexpr int kCsvColumnCount = 11;

// The s/i modes carry s, i and M in the words of X, Y and INT: a file
// whose labels say so keeps them.
int calcmodeOf(const record::Recording &r)
{
    return r.labels[3] == QLatin1String("s") && r.labels[4] == QLatin1String("i") && r.labels[5] == QLatin1String("M")
               ? 1
               : 0;
}

// The index of a name in kCsvColumns, -1 for none.
int columnIndex(const QString &name, const record::Recording &r)
{
    static const char *const siNames[] = {"s", "i", "M"};
    for (int i = 0; i < kCsvColumnCount; ++i)
        if (name.compare(QLatin1String(kCsvColumns[i]), Qt::CaseInsensitive) == 0)
            return i;
    for (int i = 0; i < 3; ++i)
        if (name.compare(QLatin1String(siNames[i]), Qt::CaseInsensitive) == 0)
            return 3 + i;
    for (int i = 0; i < record::kColumns; ++i)
        if (name.compare(r.labels[static_cast<size_t>(i)], Qt::CaseInsensitive) == 0)
            return i == 7 ? 8 : i; // the temperature comes after the group
    if (r.extra) {
        if (name.compare(r.extraLabels[0], Qt::CaseInsensitive) == 0)
            return 7;
        if (name.compare(r.extraLabels[1], Qt::CaseInsensitive) == 0)
            return 9;
    }
    return -1;
}

// Where the CSV goes: piece by piece, and only whole.
class Output
{
  public:
    explicit Output(const QString &fileName) : name_(fileName) {}

    bool open(QString *error)
    {
        QString refusal;
        switch (checkedsave::targetOf(name_, &refusal)) {
        case checkedsave::Target::Refused: *error = refusal; return false;
        case checkedsave::Target::InPlace: inPlace_ = true; return true;
        case checkedsave::Target::Replace: break;
        }
        file_ = std::make_unique<QSaveFile>(name_);
        if (!file_->open(QIODevice::WriteOnly)) {
            *error = file_->errorString();
            return false;
        }
        filtered_ = checkedsave::filterDevice(file_.get());
        return true;
    }

    // Bytes kept until a piece is full, then handed on in one write.
    bool write(const QByteArray &bytes)
    {
        pending_ += bytes;
        return inPlace_ || pending_.size() < record::kReadPiece || flushPending();
    }

    bool commit(QString *error)
    {
        if (inPlace_)
            return saveFileChecked(name_, pending_, error);
        if (!flushPending()) {
            *error = error_;
            return false;
        }
        filtered_.reset();
        // Some file systems tell of a full disk only when the data is forced out.
        if (!file_->flush() || ::fsync(file_->handle()) != 0) {
            *error = file_->errorString();
            file_->cancelWriting();
            file_->commit();
            return false;
        }
        if (!file_->commit()) {
            *error = file_->errorString();
            return false;
        }
        return true;
    }

    QString error() const { return error_; }

  private:
    bool flushPending()
    {
        if (!error_.isEmpty())
            return false;
        QIODevice *out = filtered_ ? filtered_.get() : static_cast<QIODevice *>(file_.get());
        const qint64 written = out->write(pending_);
        if (written != pending_.size()) {
            error_ = written < 0 ? out->errorString()
                                 : QStringLiteral("only %1 of %2 bytes were written").arg(written).arg(pending_.size());
            file_->cancelWriting();
            return false;
        }
        pending_.clear();
        return true;
    }

    QString name_;
    bool inPlace_ = false; // a pipe or a device: kept whole and written as it is
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<QIODevice> filtered_;
    QByteArray pending_;
    QString error_;
};

QByteArray exportTime(const record::RecordLine &line)
{
    return recordstats::isoTimeOf(line);
}

} // namespace

QStringList exportColumnNames()
{
    QStringList names;
    for (const char *n : kCsvColumns)
        names << QLatin1String(n);
    return names;
}

Outcome Export(const ExportOptions &options)
{
    Outcome o;
    const auto failed = [&](int status, const QString &reason) {
        o.status = status;
        o.reason = reason;
        return o;
    };
    // The labels are known only once the header is read: the header goes
    // out with the first line, or at the end for a window without lines.
    std::unique_ptr<Output> out;
    QString error;
    std::vector<int> chosen;
    bool headerDone = false, writeFailed = false;
    record::Recording r;
    const auto header = [&](const record::Recording &labels) {
        if (options.columns.isEmpty())
            return record::csvHeader(calcmodeOf(labels));
        const QList<QByteArray> names = record::csvHeader(calcmodeOf(labels)).trimmed().split(',');
        QByteArray h = "time";
        for (int i : chosen)
            h += ',' + names[i + 1];
        return h + '\n';
    };
    // Column names are checked against the labels of the file's header,
    // which the reader has taken before the first record line.
    QString unknown;
    const auto choose = [&](const record::Recording &labels) {
        for (const QString &name : options.columns) {
            const int i = columnIndex(name.trimmed(), labels);
            if (i < 0 && unknown.isEmpty())
                unknown = name;
            if (i >= 0 && std::find(chosen.begin(), chosen.end(), i) == chosen.end())
                chosen.push_back(i);
        }
    };
    out = std::make_unique<Output>(options.output);
    if (!out->open(&error))
        return failed(1, QStringLiteral("cannot write %1: %2").arg(options.output, error));
    const record::Recording *live = nullptr;
    const auto sink = [&](const record::RecordLine &line) {
        if (writeFailed || !unknown.isEmpty() || !recordstats::inWindow(line, options.window.from, options.window.to))
            return;
        if (!headerDone) {
            choose(*live);
            if (!unknown.isEmpty())
                return;
            headerDone = true;
            writeFailed = !out->write(header(*live));
        }
        const record::Values v{line.values[0], line.values[1], line.values[2], line.values[3], line.values[4],
                               line.values[5], line.values[6], line.values[7], line.group,     line.trigger};
        QByteArray text = record::csvLine(exportTime(line), v, line.name);
        if (!options.columns.isEmpty()) {
            const QByteArray time = exportTime(line);
            const uint16_t numbers[] = {v.r, v.g, v.b, v.x, v.y, v.intensity, v.colour, v.group, v.temp, v.trigger};
            text = time;
            for (int i : chosen)
                text += ',' + (i == 10 ? record::csvField(line.name) : QByteArray::number(numbers[i]));
            text += '\n';
        }
        writeFailed = !out->write(text);
    };
    live = &r;
    if (!record::readRecordLines(options.file, sink, &r, &error))
        return failed(1, QStringLiteral("cannot read %1: %2").arg(options.file, error));
    if (!r.recognised)
        return failed(
            1,
            QStringLiteral("%1 is no record file: it has neither a record header nor a record line").arg(options.file));
    if (!headerDone && unknown.isEmpty()) {
        choose(r);
        if (unknown.isEmpty())
            writeFailed = !out->write(header(r));
    }
    if (!unknown.isEmpty())
        return failed(2, QStringLiteral("--columns: no column \"%1\"; the columns are %2")
                             .arg(unknown, exportColumnNames().join(QLatin1Char(','))));
    if (writeFailed || !out->commit(&error))
        return failed(1, QStringLiteral("cannot write %1: %2; it is left as it was")
                             .arg(options.output, writeFailed ? out->error() : error));
    if (r.changed)
        std::fprintf(stderr, "vantor-cli: warning: %s\n", qPrintable(record::changeSummary(r)));
    if (r.damaged)
        std::fprintf(stderr, "vantor-cli: warning: %s\n", qPrintable(record::damageSummary(r)));
    return o;
}

} // namespace cli
