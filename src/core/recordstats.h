// Statistics over the lines of a record file, taken in one pass: the
// running mean and spread of a column (Welford's method, which stays
// exact where summing squares would cancel), and the time window a
// line must fall in. Qt Core only.
#pragma once

#include "core/recordreader.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace recordstats
{

struct Running {
    qint64 count = 0;
    double mean = 0, m2 = 0, min = 0, max = 0;
};
void add(Running &r, double x);
// The sample standard deviation; none for fewer than two values.
std::optional<double> sampleSd(const Running &r);

// One end of a time window: a date and a time, with or without an offset
// from UTC. Without one it is a time as the file writes it (local).
struct TimeBound {
    qint64 wallMsec = 0; // as written, taken as UTC
    bool hasOffset = false;
    qint64 utcMsec = 0;   // the instant, with an offset
    qint64 localMsec = 0; // that instant on this computer's clock, taken as UTC
};
// "2024-03-07T14:05:09", "...09.250", "...09+01:00", "...09Z"; none for
// anything else, a date alone too.
std::optional<TimeBound> parseTimeBound(const QString &text);

// A line's time against a bound: an instant against a line with an
// offset, otherwise the clock as written (a bound with an offset read on
// this computer's clock, where the file without offsets was written).
// Negative, 0 or positive as the line is before, at or after the bound.
int compareToBound(const record::RecordLine &line, const TimeBound &bound);
bool inWindow(const record::RecordLine &line, const std::optional<TimeBound> &from, const std::optional<TimeBound> &to);

// The line's time in ISO 8601, with the milliseconds and the offset where
// the line has them: 2024-03-07T14:05:09, 2026-03-01T06:00:00.123+01:00.
QByteArray isoTimeOf(const record::RecordLine &line);

// A number as JSON writes it: the shortest text that reads back the same.
QByteArray jsonNumber(double x);
// A string as a JSON string, quotes included.
QByteArray jsonString(const QString &text);

} // namespace recordstats
