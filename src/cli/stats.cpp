/*
 * Sums up a record file or writes part of it as CSV, in both cases taking only the lines inside
 * the caller's time window. For the summary, the reader hands over one parsed line at a time, the
 * lines in the window are folded into running totals, and the totals are laid out as JSON or a
 * text table once the read has ended. The layout needs both the totals and the file's description,
 * which holds its labels and its line and damage counts. The export leaves reading and writing to
 * recordexport and supplies the window as a filter. Both commands report through an Outcome, while
 * warnings go straight to stderr.
 */
#include "cli/stats.h"

#include "core/recordexport.h"
#include "core/recordfile.h"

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
    // With the extra columns the order is 0 to 6, group, 7, trigger, ten in all. filled() walks
    // the same order by position, so a change here must be made there too.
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

// What one pass gathers, so memory grows with the number of different colours and names, not with
// the number of lines. `running` keeps group and trigger at the end, at kColumns and kColumns + 1;
// only filled() puts them in the file's order.
struct Totals {
    // Per line: R, G, B, X, Y, INT, colour, group, temperature, trigger.
    std::array<recordstats::Running, record::kColumns + 2> running;
    // Sorted by key, which gives both reports their order: colours by ascending number, names by
    // string comparison.
    std::map<int, qint64> colours;
    std::map<QString, qint64> names;
    qint64 selected = 0;
    // The first and last selected lines in file order, not the earliest and latest time: if the
    // clock was set back during recording, `first` can be later than `last`.
    std::optional<record::RecordLine> first, last;

    void add(const record::RecordLine &line)
    {
        ++selected;
        // Copies only the time fields; the name and the values of `first` and `last` stay at their
        // defaults and must not be read from there.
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
        // A line without the extra fields adds nothing here, so group and trigger can have a lower
        // count than the other columns.
        if (line.extra) {
            recordstats::add(running[record::kColumns], line.group);
            recordstats::add(running[record::kColumns + 1], line.trigger);
        }
        // Index 6 is the colour number. A colour seen for the first time starts at 0 through
        // operator[].
        ++colours[line.values[6]];
        // Lines without a name are left out, so the name counts can add up to less than
        // `selected`.
        if (line.named)
            ++names[line.name];
    }
};

// The running values in the order of columnsOf().
std::vector<Column> filled(const record::Recording &r, const Totals &t)
{
    std::vector<Column> columns = columnsOf(r);
    // `k` is the place in the output, `i` the place in the line. With the extra columns they part
    // after the group: i = 6 fills 6, the group 7, i = 7 fills 8 and the trigger 9.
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

// JSON has no number for a missing statistic, so it becomes null and the key stays in place.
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
    // "lines" and "damaged" describe the whole file, everything after them only the window.
    QByteArray out = "{\"lines\": " + QByteArray::number(r.lines) + ", \"damaged\": " + QByteArray::number(r.damaged) +
                     ", \"from\": " + time(t.first) + ", \"to\": " + time(t.last) + ", \"columns\": {";
    bool comma = false;
    for (const Column &c : filled(r, t)) {
        const recordstats::Running &x = c.running;
        // With no value counted, mean, min and max have no meaning and are given as null;
        // sampleSd() decides by itself whether there is a deviation.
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
        // JSON keys must be strings, so the colour number is quoted: 12 lines of colour 3 give
        // "3": 12.
        out += (comma ? ", \"" : "\"") + QByteArray::number(colour) + "\": " + QByteArray::number(n);
        comma = true;
    }
    out += '}';
    // Depends on the file, not the window: a file with names but no named line in the window still
    // gets an empty object.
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
        // Six significant digits, so 1234567 shows as 1.23457e+06.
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
    // A negative width aligns to the left, a positive one to the right. The rows below use the
    // same widths; a longer text is not cut but pushes the rest of its row along.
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
    // The callback runs during the read, whereas `r` is looked at only afterwards, when the whole
    // file has been gone through.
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
    // Readable, but not a record file. A recognised file with nothing in the window is no error:
    // its counts are 0 and its statistics null or "-".
    if (!r.recognised) {
        o.status = 1;
        o.reason =
            QStringLiteral("%1 is no record file: it has neither a record header nor a record line").arg(options.file);
        return o;
    }
    // Goes to stderr so that it cannot end up inside the JSON or the table in `o.out`.
    if (r.changed)
        std::fprintf(stderr, "vantor-cli: warning: %s\n", qPrintable(record::changeSummary(r)));
    o.out = options.json ? asJson(r, totals) : asText(r, totals);
    return o;
}

QStringList exportColumnNames()
{
    return recordexport::columnNames();
}

Outcome Export(const ExportOptions &options)
{
    recordexport::Options e;
    e.file = options.file;
    e.output = options.output;
    e.columns = options.columns;
    // The same window test as in Stats(), so equal bounds pick the same lines for both commands.
    e.filter = [&](const record::RecordLine &line, qint64) {
        return recordstats::inWindow(line, options.window.from, options.window.to) ? recordexport::Take::Write
                                                                                   : recordexport::Take::Skip;
    };
    const recordexport::Result r = recordexport::exportCsv(e);
    Outcome o;
    o.status = r.status;
    // Status 2 is taken as a fault in the column list, hence the option's name before the reason;
    // the status itself is passed on unchanged.
    o.reason = r.status == 2 ? QStringLiteral("--columns: ") + r.reason : r.reason;
    if (r.status != 0)
        return o;
    if (r.summary.changed)
        std::fprintf(stderr, "vantor-cli: warning: %s\n", qPrintable(record::changeSummary(r.summary)));
    // Damaged lines do not make the export fail. Stats() counts them in its report; here a warning
    // is the only place to tell of them.
    if (r.summary.damaged)
        std::fprintf(stderr, "vantor-cli: warning: %s\n", qPrintable(record::damageSummary(r.summary)));
    return o;
}

} // namespace cli
