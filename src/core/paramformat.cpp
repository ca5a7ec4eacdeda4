/*
 * Turns a parameter image into a text column and back, and checks its general words against what
 * their controls can show. Reading and range checking are separate steps: readNumberColumn takes
 * 0..65535 for any word, and parameterImageFaults then compares the general words with a table
 * indexed by word number. Nothing is kept between calls.
 */
#include "core/paramformat.h"

#include "core/frame.h"

#include <QList>

#include <iterator>

QByteArray writeNumberColumn(const uint16_t *values, int count)
{
    QByteArray out;
    out.reserve(count * 12);
    // Five digits at most fit the ten places, so a line is 12 bytes with its CR LF, which
    // reserve() counts on: 500 becomes seven blanks and "500".
    for (int i = 0; i < count; ++i)
        out += QByteArray::number(values[i]).rightJustified(10, ' ') + "\r\n";
    return out;
}

namespace
{

// The general parameters in image order, with what their controls hold.
constexpr ParameterRange kGeneralRanges[] = {
    {"power", 0, 1000, false},
    {"pmode", 0, 1, true},
    {"average", 1, 255, false},
    {"evalmode", 0, 3, true},
    {"hold", 0, 65535, false},
    {"intlim", 0, 4095, false},
    // A larger maxcolno loads as 31, the last row; files with 50 always have.
    {"maxcolno", 0, 65535, false},
    {"outmode", 0, 2, true},
    {"trigger", 0, 5, true},
    {"exteach", 0, 3, true},
    {"calcmode", 0, 3, true},
    {"dynwinlo", 0, 4095, false},
    {"dynwinhi", 0, 4095, false},
    {"colorgroup", 0, 1, true},
    {"frei15", 0, 65535, false},
    {"frei16", 0, 65535, false},
};
// The table is indexed by word number, so a missing row would send the lookups past its end.
static_assert(std::size(kGeneralRanges) == frame::kGeneralWords);

// What a refused line held, short and printable, for the message.
QString shown(const QByteArray &text)
{
    QByteArray t = text.left(20);
    for (char &c : t)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return QString::fromLatin1(t) + (text.size() > 20 ? QStringLiteral("...") : QString());
}

} // namespace

std::optional<std::vector<uint16_t>> readNumberColumn(const QByteArray &bytes, int count, LineFault *fault,
                                                      std::vector<int> *lineOf)
{
    const auto refuse = [&](int line, const QString &reason) {
        if (fault)
            *fault = {line, reason};
        return std::nullopt;
    };
    QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    // CR LF goes first; replacing lone CRs before it would turn one line end into two and put the
    // counted line numbers out.
    text.replace("\r\n", "\n").replace('\r', '\n');
    std::vector<uint16_t> values;
    values.reserve(static_cast<size_t>(count));
    std::vector<int> lines;
    int line = 0;
    for (const QByteArray &raw : text.split('\n')) {
        if (static_cast<int>(values.size()) == count)
            break;
        // Counted before blank lines are skipped, so a fault names the line an editor shows.
        ++line;
        const QByteArray t = raw.trimmed();
        if (t.isEmpty())
            continue;
        bool ok = false;
        const uint v = t.toUInt(&ok);
        if (!ok || v > 0xFFFF)
            return refuse(line, QStringLiteral("\"%1\" is not a number in 0..65535").arg(shown(t)));
        values.push_back(static_cast<uint16_t>(v));
        lines.push_back(line);
    }
    if (static_cast<int>(values.size()) != count)
        return refuse(
            lines.empty() ? 1 : lines.back() + 1,
            QStringLiteral("the file ends after %1 numbers; a parameter file holds %2").arg(values.size()).arg(count));
    if (lineOf)
        *lineOf = std::move(lines);
    return values;
}

// The caller keeps word within 0..15; it indexes the table directly.
const ParameterRange &generalParameterRange(int word)
{
    return kGeneralRanges[word];
}

std::vector<LineFault> parameterImageFaults(const uint16_t *image)
{
    // Only the general parameters have narrower controls; teach-table and
    // group cells hold any word.
    std::vector<LineFault> faults;
    for (int i = 0; i < frame::kGeneralWords; ++i) {
        const ParameterRange &r = kGeneralRanges[i];
        const uint16_t v = image[i];
        if (v >= r.lo && v <= r.hi)
            continue;
        const QString reason =
            r.choice ? QStringLiteral("%1 %2 is not one of %3..%4") : QStringLiteral("%1 %2 is outside %3..%4");
        faults.push_back(LineFault{i + 1, reason.arg(QLatin1String(r.name)).arg(v).arg(r.lo).arg(r.hi)});
    }
    return faults;
}

std::optional<LineFault> checkParameterImage(const uint16_t *image)
{
    const std::vector<LineFault> faults = parameterImageFaults(image);
    if (faults.empty())
        return std::nullopt;
    return faults.front();
}
