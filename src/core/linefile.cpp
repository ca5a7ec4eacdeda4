/*
 * Writes sensor places as lines of kind, address and name parted by tabs, and reads them back
 * strictly. A line that does not parse to what it says, or repeats a name, is skipped and marks
 * the input as damaged. An unended line or one beyond the limit stops the reading, and the places
 * found until then are still returned.
 */
#include "core/linefile.h"

#include <QSet>
#include <QStringDecoder>

#include <optional>

namespace
{

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Tab passes because it parts the fields. The cast keeps bytes from 0x80 up, which UTF-8 needs,
// from comparing as negative where char is signed.
bool hasControlBytes(const QByteArray &line)
{
    for (const char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F)
            return true;
    }
    return false;
}

// One line as written, or nothing.
std::optional<SensorPlace> parseLine(const QByteArray &line)
{
    if (hasControlBytes(line))
        return std::nullopt;
    // Stateless makes a character cut off at the end of the line an error instead of bytes held
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(line);
    if (utf8.hasError())
        return std::nullopt;
    const QStringList fields = text.split(QLatin1Char('\t'));
    if (fields.size() != 3 || fields[2].isEmpty())
        return std::nullopt;
    PlaceParse parsed;
    if (fields[0] == QLatin1String("tcp"))
        parsed = parseTcpPlace(fields[1] + QLatin1Char('=') + fields[2]);
    else if (fields[0] == QLatin1String("serial"))
        parsed = parseSerialPlace(fields[1] + QLatin1Char('=') + fields[2], true);
    else
        return std::nullopt;
    // A device that holds "=" cannot be told from its name when parsed back.
    if (!parsed.ok() || parsed.place.name != fields[2] ||
        (parsed.place.kind == SensorPlace::Serial && parsed.place.device != fields[1]))
        return std::nullopt;
    return parsed.place;
}

} // namespace

QByteArray writeLineFile(const QList<SensorPlace> &places)
{
    QByteArray out;
    for (const SensorPlace &p : places) {
        out += p.kind == SensorPlace::Tcp ? "tcp\t" : "serial\t";
        out += p.where().toUtf8() + '\t' + p.name.toUtf8() + "\r\n";
    }
    return out;
}

QList<SensorPlace> readLineFile(const QByteArray &bytes, bool *damaged)
{
    QList<SensorPlace> places;
    QSet<QString> names;
    // Empty input counts as damaged.
    bool bad = bytes.isEmpty();
    qsizetype pos = bytes.startsWith(kByteOrderMark) ? 3 : 0;
    while (pos < bytes.size()) {
        qsizetype end = pos;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        // A last line without its end was cut somewhere: not trusted.
        if (end == bytes.size()) {
            bad = true;
            break;
        }
        const QByteArray line = bytes.mid(pos, end - pos);
        // Steps over CR LF as one line end, and over a lone CR or LF as well; the bounds check
        // comes before the look at the next byte.
        pos = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
        // Tested before parsing, so a full list is fine, but one more line of whatever content
        // marks damage.
        if (places.size() == kLineSensorsMax) {
            bad = true;
            break;
        }
        const std::optional<SensorPlace> place = parseLine(line);
        // Of two lines with the same name, the first one stays.
        if (!place || names.contains(place->name)) {
            bad = true;
            continue;
        }
        names.insert(place->name);
        places << *place;
    }
    if (damaged)
        *damaged = bad;
    return places;
}
