/*
 * Folds values one at a time into a Running, from which sampleSd takes the spread without the
 * values being kept. The time half turns a bound's text into a TimeBound, which inWindow tests
 * against a record line through compareToBound. Times are compared as milliseconds since 1970,
 * with wall-clock times treated as if they were UTC. The last functions write times, numbers and
 * strings as text.
 */
#include "core/recordstats.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace recordstats
{

void add(Running &r, double x)
{
    ++r.count;
    // The first value sets min and max outright; the zeros of a fresh Running would otherwise
    // count as data.
    if (r.count == 1) {
        r.mean = r.min = r.max = x;
        r.m2 = 0;
        return;
    }
    const double delta = x - r.mean;
    r.mean += delta / static_cast<double>(r.count);
    // One factor uses the old mean, the other the new. For 2, 4, 9 the mean goes 2, 3, 5 and m2
    // goes 0, 2, 26, so sampleSd gives sqrt(26 / 2), about 3.61.
    r.m2 += delta * (x - r.mean);
    r.min = std::min(r.min, x);
    r.max = std::max(r.max, x);
}

std::optional<double> sampleSd(const Running &r)
{
    if (r.count < 2)
        return std::nullopt;
    // Rounding can leave a hair below zero for equal values.
    return std::sqrt(std::max(r.m2, 0.0) / static_cast<double>(r.count - 1));
}

std::optional<TimeBound> parseTimeBound(const QString &text)
{
    // Qt takes more than ISO 8601 (a date alone, a blank for T, hours
    // without minutes); what a record file writes is what is taken.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,3}))?)?"
                       "(Z|[+-]\\d{2}:\\d{2})?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QString fraction = m.captured(7);
    // Digits are padded on the right to make milliseconds: "5" becomes 500 and "05" becomes 50. No
    // fraction stays empty and reads as 0.
    while (!fraction.isEmpty() && fraction.size() < 3)
        fraction += QLatin1Char('0');
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), fraction.toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    TimeBound b;
    b.wallMsec = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return b;
    int offset = 0;
    if (zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt(), minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (zone.front() == QLatin1Char('-') ? -1 : 1) * (hours * 3600 + minutes * 60);
    }
    b.hasOffset = true;
    // Local time minus offset gives UTC: 12:00+01:00 is the instant 11:00.
    b.utcMsec = b.wallMsec - qint64(offset) * 1000;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(b.utcMsec).toLocalTime();
    b.localMsec = QDateTime(local.date(), local.time(), QTimeZone::utc()).toMSecsSinceEpoch();
    return b;
}

int compareToBound(const record::RecordLine &line, const TimeBound &bound)
{
    const qint64 wall = line.seconds * 1000 + std::max(line.msec, 0);
    qint64 mine = wall, theirs = bound.wallMsec;
    // Instants are compared only when both sides have an offset: a line at 14:00+02:00 equals a
    // bound of 13:00+01:00.
    if (bound.hasOffset && line.hasOffset) {
        mine = wall - qint64(line.offsetSeconds) * 1000;
        theirs = bound.utcMsec;
    } else if (bound.hasOffset) {
        theirs = bound.localMsec;
    }
    return mine < theirs ? -1 : mine > theirs ? 1 : 0;
}

bool inWindow(const record::RecordLine &line, const std::optional<TimeBound> &from, const std::optional<TimeBound> &to)
{
    // Both ends belong to the window, to the millisecond: an end of 14:05:09 leaves out a line at
    // 14:05:09.250.
    return (!from || compareToBound(line, *from) >= 0) && (!to || compareToBound(line, *to) <= 0);
}

QByteArray isoTimeOf(const record::RecordLine &line)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(line.seconds, QTimeZone::utc());
    QByteArray out = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
    if (line.msec >= 0) {
        char ms[16];
        std::snprintf(ms, sizeof ms, ".%03d", line.msec);
        out += ms;
    }
    if (line.hasOffset) {
        // The sign is written separately because abs drops it: -1800 s gives "-00:30".
        const int minutes = std::abs(line.offsetSeconds) / 60;
        char zone[16];
        std::snprintf(zone, sizeof zone, "%c%02d:%02d", line.offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
        out += zone;
    }
    return out;
}

QByteArray jsonNumber(double x)
{
    if (!std::isfinite(x))
        return QByteArrayLiteral("null");
    return QByteArray::number(x, 'g', QLocale::FloatingPointShortest);
}

QByteArray jsonString(const QString &text)
{
    // The text is wrapped in an array, so Qt does the escaping; then the two brackets are cut off.
    QByteArray a = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

} // namespace recordstats
