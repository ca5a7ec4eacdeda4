#include "core/recordreader.h"

#include "core/inputfile.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace record {

namespace {

enum class Fault { None, NotRecord, Date, Time, Count, Value, Name, OtherForm, Cut };

QString faultText(Fault f, Format form)
{
    switch (f) {
    case Fault::NotRecord: return QStringLiteral("not a record line");
    case Fault::Date:
        return form == Format::Csv ? QStringLiteral("not a date YYYY-MM-DD") : QStringLiteral("not a date MM-DD-YYYY");
    case Fault::Time: return QStringLiteral("not a time HH:MM:SS");
    case Fault::Count: return QStringLiteral("not eight values");
    case Fault::Value: return QStringLiteral("a value that is not a number in 0..65535");
    case Fault::Name: return QStringLiteral("a row name that is not one CSV field");
    case Fault::OtherForm:
        return form == Format::Csv ? QStringLiteral("a .dat line in a CSV file") : QStringLiteral("a CSV line in a .dat file");
    case Fault::Cut: return QStringLiteral("the file ends inside this line");
    case Fault::None: break;
    }
    return {};
}

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int daysInMonth(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

bool digits(const char *p, int n, int &out)
{
    out = 0;
    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// A field of `width` characters followed by nothing but the zero bytes
// that fill it up.
bool fixedField(const char *b, const char *e, int width)
{
    if (e - b < width)
        return false;
    for (const char *p = b + width; p < e; ++p)
        if (*p != '\0')
            return false;
    return true;
}

Fault parseDate(const char *b, const char *e, Format form, int64_t &days)
{
    int y, m, d;
    bool ok = fixedField(b, e, 10);
    if (ok && form == Format::Dat)
        ok = b[2] == '-' && b[5] == '-' && digits(b, 2, m) && digits(b + 3, 2, d) && digits(b + 6, 4, y);
    else if (ok)
        ok = e - b == 10 && b[4] == '-' && b[7] == '-' && digits(b, 4, y) && digits(b + 5, 2, m) && digits(b + 8, 2, d);
    if (!ok || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return Fault::Date;
    days = daysFromCivil(y, m, d);
    return Fault::None;
}

Fault parseTime(const char *b, const char *e, Format form, int &seconds)
{
    int h, m, s;
    const bool ok = fixedField(b, e, 8) && (form == Format::Dat || e - b == 8) && b[2] == ':' && b[5] == ':' &&
                    digits(b, 2, h) && digits(b + 3, 2, m) && digits(b + 6, 2, s);
    if (!ok || h > 23 || m > 59 || s > 59)
        return Fault::Time;
    seconds = h * 3600 + m * 60 + s;
    return Fault::None;
}

// One CSV field that ends the line: plain (no quote, no comma) or quoted
// with doubled quotes inside.
bool lastCsvField(const char *p, const char *e)
{
    if (p == e || *p != '"')
        return std::find_if(p, e, [](char c) { return c == ',' || c == '"'; }) == e;
    for (++p; p < e; ++p) {
        if (*p != '"')
            continue;
        if (p + 1 == e)
            return true;
        if (p[1] != '"')
            return false;
        ++p;
    }
    return false; // the closing quote is missing
}

// DATE sep TIME sep eight numbers, each separated by one sep, then the
// row's name when the file is `named`, nothing after.
Fault parseRecord(const char *b, const char *e, Format form, double &t, uint16_t (&v)[kColumns], bool named = false)
{
    const char sep = form == Format::Csv ? ',' : '\t';
    const char *dateEnd = static_cast<const char *>(std::memchr(b, sep, static_cast<size_t>(e - b)));
    if (!dateEnd)
        return Fault::NotRecord;
    int64_t days = 0;
    if (const Fault f = parseDate(b, dateEnd, form, days); f != Fault::None)
        return f;
    const char *timeBegin = dateEnd + 1;
    const char *timeEnd = static_cast<const char *>(std::memchr(timeBegin, sep, static_cast<size_t>(e - timeBegin)));
    if (!timeEnd)
        return Fault::Count;
    int seconds = 0;
    if (const Fault f = parseTime(timeBegin, timeEnd, form, seconds); f != Fault::None)
        return f;
    const char *p = timeEnd + 1;
    for (int i = 0; i < kColumns; ++i) {
        if (i > 0) {
            if (p == e)
                return Fault::Count;
            if (*p != sep)
                return Fault::Value;
            ++p;
        }
        const char *start = p;
        uint32_t n = 0;
        while (p < e && *p >= '0' && *p <= '9' && p - start < 6)
            n = n * 10 + static_cast<uint32_t>(*p++ - '0');
        if (p == start || p - start > 5 || n > 0xFFFF)
            return p == start && (p == e || *p == sep) ? Fault::Count : Fault::Value;
        v[i] = static_cast<uint16_t>(n);
    }
    if (named && form == Format::Csv) {
        if (p == e || *p != ',')
            return Fault::Count;
        if (!lastCsvField(p + 1, e))
            return Fault::Name;
        p = e;
    }
    if (p != e)
        return *p == sep ? Fault::Count : Fault::Value;
    t = static_cast<double>(days) * 86400.0 + seconds;
    return Fault::None;
}

bool isHeader(const char *b, const char *e, char sep)
{
    return e - b >= 5 && std::memcmp(b, "DATE", 4) == 0 && b[4] == sep;
}

// The labels of a header that names the ten columns (and in CSV perhaps
// the name after them); none otherwise.
bool headerLabels(const char *b, const char *e, char sep, std::array<QString, kColumns> &labels, bool *named)
{
    QList<QByteArray> fields = QByteArray(b, e - b).replace('\0', "").split(sep);
    while (!fields.isEmpty() && fields.last().trimmed().isEmpty())
        fields.removeLast();
    *named = sep == ',' && fields.size() == kColumns + 3 && fields.last().trimmed() == "NAME";
    if (*named)
        fields.removeLast();
    if (fields.size() != kColumns + 2)
        return false;
    for (int i = 0; i < kColumns; ++i)
        labels[static_cast<size_t>(i)] = QString::fromLatin1(fields[i + 2].trimmed());
    return true;
}

} // namespace

const std::array<QString, kColumns> &defaultLabels()
{
    static const std::array<QString, kColumns> labels = {
        QStringLiteral("RED"), QStringLiteral("GREEN"), QStringLiteral("BLUE"),  QStringLiteral("X s"),
        QStringLiteral("Y i"), QStringLiteral("INT M"), QStringLiteral("COLOR"), QStringLiteral("TEMP"),
    };
    return labels;
}

Recording parseRecording(const char *data, qint64 size)
{
    Recording r;
    r.labels = defaultLabels();
    const char *const end = data + size;
    // Every line end is counted, so the columns are reserved once.
    qint64 ends = 1;
    for (const char *p = data; p < end; ++p)
        ends += *p == '\n' || *p == '\r';
    r.time.reserve(static_cast<size_t>(ends));
    for (auto &column : r.values)
        column.reserve(static_cast<size_t>(ends));

    bool formKnown = false;
    bool labelsTaken = false;
    const char *p = data;
    if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    uint16_t v[kColumns];
    while (p < end) {
        const char *lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;
        const bool ended = lineEnd < end;
        const char *b = p;
        p = lineEnd + (ended && *lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n' ? 2 : 1);
        ++r.lines;

        const char *e = lineEnd;
        if (std::all_of(b, e, [](char c) { return c == ' ' || c == '\t'; }))
            continue;
        Fault fault = Fault::None;
        Format faultForm = r.format;
        double t = 0;
        if (!ended) {
            fault = Fault::Cut;
        } else if (isHeader(b, e, '\t') || isHeader(b, e, ',')) {
            const Format form = b[4] == ',' ? Format::Csv : Format::Dat;
            if (!formKnown) {
                r.format = form;
                formKnown = true;
            }
            if (form != r.format)
                fault = Fault::OtherForm;
            else if (!labelsTaken)
                labelsTaken = headerLabels(b, e, form == Format::Csv ? ',' : '\t', r.labels, &r.named);
            if (fault == Fault::None)
                continue;
        } else if (formKnown) {
            fault = parseRecord(b, e, r.format, t, v, r.named);
            if (fault != Fault::None && parseRecord(b, e, r.format == Format::Csv ? Format::Dat : Format::Csv, t, v) ==
                                            Fault::None)
                fault = Fault::OtherForm;
        } else {
            // The first record line settles the form when no header did,
            // and in CSV whether the lines end with a row's name.
            const Format form = std::memchr(b, '\t', static_cast<size_t>(e - b)) ? Format::Dat : Format::Csv;
            fault = parseRecord(b, e, form, t, v);
            if (fault != Fault::None && form == Format::Csv && parseRecord(b, e, form, t, v, true) == Fault::None) {
                fault = Fault::None;
                r.named = true;
            }
            faultForm = form;
            if (fault == Fault::None) {
                r.format = form;
                formKnown = true;
            }
        }
        if (fault != Fault::None) {
            ++r.damaged;
            if (r.damage.size() < static_cast<size_t>(kDamageShown))
                r.damage.push_back({static_cast<int>(std::min<qint64>(r.lines, INT32_MAX)), faultText(fault, faultForm)});
            continue;
        }
        r.time.push_back(t);
        for (int i = 0; i < kColumns; ++i)
            r.values[static_cast<size_t>(i)].push_back(v[i]);
    }
    return r;
}

bool readRecording(const QString &fileName, Recording *out, QString *error)
{
    QFile file;
    QString why;
    if (!openInputFile(file, fileName, &why)) {
        if (error)
            *error = why;
        return false;
    }
    const qint64 size = file.size();
    if (size == 0) {
        *out = parseRecording(nullptr, 0);
        return true;
    }
    if (const uchar *mapped = file.map(0, size)) {
        *out = parseRecording(reinterpret_cast<const char *>(mapped), size);
        file.unmap(const_cast<uchar *>(mapped));
        return true;
    }
    // Not every file can be mapped (a pipe, some file systems).
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    *out = parseRecording(bytes.constData(), bytes.size());
    return true;
}

QString damageSummary(const Recording &r)
{
    if (r.damaged == 0)
        return {};
    const LineFault &first = r.damage.front();
    return QStringLiteral("%1 damaged line%2 skipped (line %3: %4%5)")
        .arg(r.damaged)
        .arg(r.damaged == 1 ? QString() : QStringLiteral("s"))
        .arg(first.line)
        .arg(first.reason)
        .arg(r.damaged > 1 ? QStringLiteral(", ...") : QString());
}

} // namespace record
