#include "core/recordreader.h"

#include "core/inputfile.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace record
{

namespace
{

enum class Fault { None, NotRecord, Date, Time, Stamp, Count, IsoCount, Value, Name, OtherForm, Cut };

QString faultText(Fault f, Format form)
{
    switch (f) {
    case Fault::NotRecord: return QStringLiteral("not a record line");
    case Fault::Date:
        return form == Format::Csv ? QStringLiteral("not a date YYYY-MM-DD") : QStringLiteral("not a date MM-DD-YYYY");
    case Fault::Time: return QStringLiteral("not a time HH:MM:SS");
    case Fault::Stamp: return QStringLiteral("not a time YYYY-MM-DDTHH:MM:SS.mmm+HH:MM");
    case Fault::Count: return QStringLiteral("not eight values");
    case Fault::IsoCount: return QStringLiteral("not ten values and a name");
    case Fault::Value: return QStringLiteral("a value that is not a number in 0..65535");
    case Fault::Name: return QStringLiteral("a row name that is not one CSV field");
    case Fault::OtherForm:
        return form == Format::Csv ? QStringLiteral("a .dat line in a CSV file")
                                   : QStringLiteral("a CSV line in a .dat file");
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
QString unquotedCsvField(const char *b, const char *e)
{
    if (b == e || *b != '"')
        return QString::fromUtf8(b, e - b);
    QByteArray out(b + 1, e - b - 2);
    out.replace("\"\"", "\"");
    return QString::fromUtf8(out);
}

Fault parseRecord(const char *b, const char *e, Format form, double &t, uint16_t (&v)[kColumns], bool named = false,
                  RecordLine *line = nullptr)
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
        if (line) {
            line->named = true;
            line->name = unquotedCsvField(p + 1, e);
        }
        p = e;
    }
    if (p != e)
        return *p == sep ? Fault::Count : Fault::Value;
    t = static_cast<double>(days) * 86400.0 + seconds;
    if (line)
        line->seconds = days * 86400 + seconds;
    return Fault::None;
}

// The CSV form shared with vantor-cli watch: an ISO 8601 time, ten numbers
// (R, G, B, X/s, Y/i, INT/M, colour, group, temperature, trigger), the
// row's name. The time is taken as written, its offset read over.
constexpr int kIsoNumbers = 10;

Fault parseIsoRecord(const char *b, const char *e, double &t, uint16_t (&v)[kColumns], uint16_t (&groupTrigger)[2],
                     RecordLine *line = nullptr)
{
    const char *stampEnd = static_cast<const char *>(std::memchr(b, ',', static_cast<size_t>(e - b)));
    if (!stampEnd)
        return Fault::NotRecord;
    int y, mo, d, h, mi, s, ms = 0;
    const qint64 n = stampEnd - b;
    bool ok = n >= 19 && b[4] == '-' && b[7] == '-' && b[10] == 'T' && b[13] == ':' && b[16] == ':' &&
              digits(b, 4, y) && digits(b + 5, 2, mo) && digits(b + 8, 2, d) && digits(b + 11, 2, h) &&
              digits(b + 14, 2, mi) && digits(b + 17, 2, s);
    const char *p = b + 19;
    if (ok && p < stampEnd && *p == '.') {
        ok = stampEnd - p >= 4 && digits(p + 1, 3, ms);
        p += 4;
    }
    const bool hasMsec = p > b + 19;
    int oh = 0, om = 0;
    const bool hasOffset = p < stampEnd;
    const int offsetSign = hasOffset && *p == '-' ? -1 : 1;
    if (ok && p < stampEnd) {
        if (*p == 'Z')
            ok = p + 1 == stampEnd;
        else
            ok = (*p == '+' || *p == '-') && stampEnd - p == 6 && p[3] == ':' && digits(p + 1, 2, oh) &&
                 digits(p + 4, 2, om) && oh <= 23 && om <= 59;
    }
    if (!ok || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59)
        return Fault::Stamp;
    uint16_t numbers[kIsoNumbers];
    p = stampEnd;
    for (int i = 0; i < kIsoNumbers; ++i) {
        if (p == e)
            return Fault::IsoCount;
        if (*p != ',')
            return Fault::Value;
        const char *start = ++p;
        uint32_t x = 0;
        while (p < e && *p >= '0' && *p <= '9' && p - start < 6)
            x = x * 10 + static_cast<uint32_t>(*p++ - '0');
        if (p == start || p - start > 5 || x > 0xFFFF)
            return p == start && (p == e || *p == ',') ? Fault::IsoCount : Fault::Value;
        numbers[i] = static_cast<uint16_t>(x);
    }
    if (p == e || *p != ',')
        return p == e ? Fault::IsoCount : Fault::Value;
    if (!lastCsvField(p + 1, e))
        return Fault::Name;
    for (int i = 0; i < 7; ++i)
        v[i] = numbers[i];
    v[7] = numbers[8]; // the temperature; group and trigger are not drawn
    groupTrigger[0] = numbers[7];
    groupTrigger[1] = numbers[9];
    t = static_cast<double>(daysFromCivil(y, mo, d)) * 86400.0 + h * 3600 + mi * 60 + s + ms / 1000.0;
    if (line) {
        line->seconds = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
        line->msec = hasMsec ? ms : -1;
        line->hasOffset = hasOffset;
        line->offsetSeconds = offsetSign * (oh * 3600 + om * 60);
        line->extra = true;
        line->group = numbers[7];
        line->trigger = numbers[9];
        line->named = true;
        line->name = unquotedCsvField(p + 1, e);
    }
    return Fault::None;
}

bool isIsoHeader(const char *b, const char *e)
{
    return e - b >= 5 && std::memcmp(b, "time,", 5) == 0;
}

bool looksIso(const char *b, const char *e)
{
    return e - b >= 11 && b[4] == '-' && b[10] == 'T';
}

// The labels of the shared CSV's header: all twelve columns, named as the
// calculation mode names them.
bool isoHeaderLabels(const char *b, const char *e, std::array<QString, kColumns> &labels,
                     std::array<QString, 2> *extraLabels = nullptr)
{
    const QList<QByteArray> fields = QByteArray(b, e - b).split(',');
    if (fields.size() != kIsoNumbers + 2)
        return false;
    for (int i = 0; i < 7; ++i)
        labels[static_cast<size_t>(i)] = QString::fromUtf8(fields[i + 1].trimmed());
    labels[7] = QString::fromUtf8(fields[9].trimmed());
    if (extraLabels) {
        (*extraLabels)[0] = QString::fromUtf8(fields[8].trimmed());
        (*extraLabels)[1] = QString::fromUtf8(fields[10].trimmed());
    }
    return true;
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

namespace
{

// Takes a file's bytes piece by piece: whole lines are parsed as they come,
// the rest of a piece waits for the next one.
class Parser
{
  public:
    Parser() { r.labels = defaultLabels(); }

    // Room for `lines` more samples; grown by half at least, so a file read
    // in pieces does not move its columns once per piece.
    void reserve(qint64 lines)
    {
        const size_t needed = r.time.size() + static_cast<size_t>(std::max<qint64>(lines, 0));
        if (needed <= r.time.capacity())
            return;
        const size_t to = std::max(needed, r.time.capacity() + r.time.capacity() / 2);
        r.time.reserve(to);
        for (auto &column : r.values)
            column.reserve(to);
        if (iso) {
            r.group.reserve(to);
            r.trigger.reserve(to);
        }
    }

    // Parses the whole lines of [data, data + size) and returns the bytes
    // used; a line without its end (or a CR that may yet have its LF) is
    // left for the next call, unless `atEnd`.
    size_t feed(const char *data, size_t size, bool atEnd);

    Recording r;
    // Set: each good line goes here and the columns are not kept.
    LineSink sink;

  private:
    void line(const char *b, const char *e, bool ended);

    RecordLine current;

    bool started = false; // the byte order mark has been looked for
    bool formKnown = false;
    bool iso = false; // the CSV form shared with vantor-cli watch
    bool labelsTaken = false;
};

size_t Parser::feed(const char *data, size_t size, bool atEnd)
{
    const char *const end = data + size;
    const char *p = data;
    if (!started) {
        if (size < 3 && !atEnd)
            return 0;
        started = true;
        if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
            p += 3;
    }
    while (p < end) {
        const char *lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;
        if (!atEnd && (lineEnd == end || (*lineEnd == '\r' && lineEnd + 1 == end)))
            break;
        const bool ended = lineEnd < end;
        const char *b = p;
        p = lineEnd + (ended && *lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n' ? 2 : 1);
        line(b, lineEnd, ended);
    }
    return static_cast<size_t>(std::min(p, end) - data);
}

void Parser::line(const char *b, const char *e, bool ended)
{
    ++r.lines;
    if (std::all_of(b, e, [](char c) { return c == ' ' || c == '\t'; }))
        return;
    Fault fault = Fault::None;
    Format faultForm = r.format;
    double t = 0;
    uint16_t v[kColumns];
    uint16_t gt[2] = {0, 0};
    RecordLine *const out = sink ? &current : nullptr;
    if (out)
        current = RecordLine{};
    if (!ended) {
        fault = Fault::Cut;
    } else if (isIsoHeader(b, e)) {
        if (!formKnown) {
            r.format = Format::Csv;
            r.named = r.extra = r.recognised = true;
            formKnown = iso = true;
        }
        if (!iso)
            fault = Fault::OtherForm;
        else if (!labelsTaken)
            labelsTaken = isoHeaderLabels(b, e, r.labels, &r.extraLabels);
        if (fault == Fault::None)
            return;
    } else if (formKnown && iso) {
        fault = parseIsoRecord(b, e, t, v, gt, out);
        if (fault != Fault::None && (parseRecord(b, e, Format::Dat, t, v) == Fault::None ||
                                     parseRecord(b, e, Format::Csv, t, v, true) == Fault::None))
            fault = Fault::OtherForm;
    } else if (!formKnown && looksIso(b, e)) {
        fault = parseIsoRecord(b, e, t, v, gt, out);
        faultForm = Format::Csv;
        if (fault == Fault::None) {
            r.format = Format::Csv;
            r.named = r.extra = r.recognised = true;
            formKnown = iso = true;
        }
    } else if (isHeader(b, e, '\t') || isHeader(b, e, ',')) {
        const Format form = b[4] == ',' ? Format::Csv : Format::Dat;
        if (!formKnown) {
            r.format = form;
            formKnown = r.recognised = true;
        }
        if (form != r.format || iso)
            fault = Fault::OtherForm;
        else if (!labelsTaken)
            labelsTaken = headerLabels(b, e, form == Format::Csv ? ',' : '\t', r.labels, &r.named);
        if (fault == Fault::None)
            return;
    } else if (formKnown) {
        fault = parseRecord(b, e, r.format, t, v, r.named, out);
        if (fault != Fault::None &&
            parseRecord(b, e, r.format == Format::Csv ? Format::Dat : Format::Csv, t, v) == Fault::None)
            fault = Fault::OtherForm;
    } else {
        // The first record line settles the form when no header did,
        // and in CSV whether the lines end with a row's name.
        const Format form = std::memchr(b, '\t', static_cast<size_t>(e - b)) ? Format::Dat : Format::Csv;
        fault = parseRecord(b, e, form, t, v, false, out);
        if (fault != Fault::None && form == Format::Csv && parseRecord(b, e, form, t, v, true, out) == Fault::None) {
            fault = Fault::None;
            r.named = true;
        }
        faultForm = form;
        if (fault == Fault::None) {
            r.format = form;
            formKnown = r.recognised = true;
        }
    }
    if (fault != Fault::None) {
        ++r.damaged;
        if (r.damage.size() < static_cast<size_t>(kDamageShown))
            r.damage.push_back({static_cast<int>(std::min<qint64>(r.lines, INT32_MAX)), faultText(fault, faultForm)});
        return;
    }
    if (sink) {
        for (int i = 0; i < kColumns; ++i)
            current.values[static_cast<size_t>(i)] = v[i];
        sink(current);
        return;
    }
    r.time.push_back(t);
    for (int i = 0; i < kColumns; ++i)
        r.values[static_cast<size_t>(i)].push_back(v[i]);
    if (iso) {
        r.group.push_back(gt[0]);
        r.trigger.push_back(gt[1]);
    }
}

qint64 lineEnds(const char *data, size_t size)
{
    qint64 ends = 0;
    for (const char *p = data, *end = data + size; p < end; ++p)
        ends += *p == '\n' || *p == '\r';
    return ends;
}

} // namespace

Recording parseRecording(const char *data, qint64 size)
{
    Parser parser;
    if (size <= 0)
        return std::move(parser.r);
    // Every line end is counted, so the columns are reserved once.
    parser.reserve(lineEnds(data, static_cast<size_t>(size)) + 1);
    parser.feed(data, static_cast<size_t>(size), true);
    return std::move(parser.r);
}

bool readRecording(const QString &fileName, Recording *out, QString *error)
{
    return readRecording(fileName, out, error, kReadPiece, {});
}

// The file is read, not mapped: a mapped file that shrinks under the reader
// (a recording cut short, a file replaced) kills the process at its first
// touch of a page that is gone, and the viewer runs inside the program.
namespace
{

bool readPieces(const QString &fileName, Recording *out, QString *error, qint64 pieceBytes,
                const std::function<void(qint64)> &afterPiece, const LineSink &sink)
{
    QFile file;
    QString why;
    if (!openInputFile(file, fileName, &why)) {
        if (error)
            *error = why;
        return false;
    }
    const qint64 sizeAtOpen = file.size();
    const qint64 piece = std::max<qint64>(pieceBytes, 64);
    Parser parser;
    parser.sink = sink;
    // A line longer than a piece grows the buffer; whole lines never are.
    QByteArray buffer(piece, Qt::Uninitialized);
    qint64 kept = 0, total = 0;
    bool first = true;
    for (;;) {
        if (buffer.size() - kept < piece)
            buffer.resize(kept + piece);
        const qint64 n = file.read(buffer.data() + kept, piece);
        if (n < 0) {
            if (error)
                *error = file.errorString();
            return false;
        }
        total += n;
        const qint64 held = kept + n;
        const qint64 ends = lineEnds(buffer.constData() + kept, static_cast<size_t>(n));
        // The first piece tells how long a line is; the file's size, how
        // many there are.
        if (!sink)
            parser.reserve(first && n > 0 && sizeAtOpen > n ? ends * (sizeAtOpen / n + 1) : ends + 1);
        first = false;
        const size_t used = parser.feed(buffer.constData(), static_cast<size_t>(held), n == 0);
        kept = held - static_cast<qint64>(used);
        if (kept > 0 && used > 0)
            std::memmove(buffer.data(), buffer.constData() + used, static_cast<size_t>(kept));
        if (n == 0)
            break;
        if (afterPiece)
            afterPiece(total);
    }
    parser.r.sizeAtOpen = sizeAtOpen;
    parser.r.bytesRead = total;
    // Shorter than it was at the start, or than what was read of it: it was
    // cut or replaced while it was read, and what was read may hold parts
    // of both. Lines appended meanwhile are only lines more.
    const qint64 sizeNow = file.size();
    parser.r.changed = total < sizeAtOpen || sizeNow < total;
    parser.r.sizeAtEnd = sizeNow;
    *out = std::move(parser.r);
    return true;
}

} // namespace

bool readRecording(const QString &fileName, Recording *out, QString *error, qint64 pieceBytes,
                   const std::function<void(qint64)> &afterPiece)
{
    return readPieces(fileName, out, error, pieceBytes, afterPiece, {});
}

bool readRecordLines(const QString &fileName, const LineSink &sink, Recording *summary, QString *error,
                     qint64 pieceBytes)
{
    return readPieces(fileName, summary, error, pieceBytes, {}, sink);
}

QString changeSummary(const Recording &r)
{
    if (!r.changed)
        return {};
    return QStringLiteral("the file changed while it was read (%1 bytes at the start, %2 read, %3 now): "
                          "what is shown may be incomplete; open it again")
        .arg(r.sizeAtOpen)
        .arg(r.bytesRead)
        .arg(r.sizeAtEnd);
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
