/*
 * Carries a sensor's reply from raw words to the text that is passed on. The two reply checks look
 * at the first two words, frameValues() reduces a data reply to the values kept, and these then
 * become a CSV row or a JSON object beside a timestamp made separately. The calculation mode read
 * from the general parameters later picks the JSON key names. Only isoTimestampNow() keeps
 * anything between calls.
 */
#include "cli/payloads.h"

#include "core/dataframe.h"
#include "core/frame.h"
#include "core/recordfile.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

// The second word of a reply repeats the command it answers, so a reply to another request is told
// apart here. frameValues() makes no such check itself; ask this first.
bool isDataReply(const uint8_t *reply)
{
    return frame::getWord(reply, 0) == frame::kReplyStart && frame::getWord(reply, 1) == frame::kDataRequest;
}

FrameValues frameValues(const uint8_t *reply)
{
    return frameValues(decodeDataReply(reply));
}

FrameValues frameValues(const DataValues &d)
{
    // The raw signals stay out of the CSV.
    FrameValues v;
    v.r = d.dataR;
    v.g = d.dataG;
    v.b = d.dataB;
    v.x = d.dataX;
    v.y = d.dataY;
    v.intensity = d.dataINT;
    v.colour = d.dataCOL;
    v.temperature = d.dataTemp;
    v.group = d.dataGroup;
    v.trigger = d.dataTrigger;
    return v;
}

QByteArray isoTimestamp(const QDateTime &when)
{
    return record::isoTime(when);
}

// Only the milliseconds are formatted on each call; the rest is rebuilt when the second changes.
// The cache is plain static data without a lock, so callers must share one thread.
QByteArray isoTimestampNow()
{
    static qint64 second = std::numeric_limits<qint64>::min();
    static QByteArray head, offset; // "2025-03-01T14:05:09." and "+01:00"
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Rounds down before 1970 too: ms = -1 gives s = -1 and 999 milliseconds, where plain division
    // would give 0 and -1.
    const qint64 s = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (s != second) {
        const QByteArray whole = isoTimestamp(QDateTime::fromMSecsSinceEpoch(s * 1000));
        // The first 20 characters end with the dot, the next three are the milliseconds replaced
        // below, and the offset starts at 23.
        head = whole.left(20);
        offset = whole.mid(23);
        second = s;
    }
    char millis[8];
    std::snprintf(millis, sizeof millis, "%03d", static_cast<int>(ms - s * 1000));
    return head + millis + offset;
}

QByteArray csvValues(const FrameValues &v)
{
    char row[96];
    const int n = std::snprintf(row, sizeof row, "%u,%u,%u,%u,%u,%u,%u,%u,%u,%u", v.r, v.g, v.b, v.x, v.y, v.intensity,
                                v.colour, v.group, v.temperature, v.trigger);
    return QByteArray(row, n);
}

QByteArray csvRow(const QByteArray &time, const FrameValues &v)
{
    // The list goes by position: temperature stands before group here, the reverse of csvValues().
    const record::Values values{v.r, v.g, v.b, v.x, v.y, v.intensity, v.colour, v.temperature, v.group, v.trigger};
    return record::csvLine(time, values, {});
}

int calcModeFromGeneralReply(const uint8_t *reply)
{
    if (frame::getWord(reply, 0) != frame::kReplyStart || frame::getWord(reply, 1) != frame::kReadGeneral)
        return -1;
    return frame::getWord(reply, frame::GeneralWord::kReplyOffset + frame::GeneralWord::Calcmode);
}

namespace
{

// The s/i modes (1 and 3) carry s, i and M in the X, Y and INT words.
bool siMode(int calcmode)
{
    return calcmode == 1 || calcmode == 3;
}

QByteArray jsonString(const QString &text)
{
    QByteArray out = "\"";
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        auto u = static_cast<unsigned char>(c);
        // The C1 controls (U+0080 to U+009F, in UTF-8 0xC2 0x80..0x9F) too:
        // U+009B starts an escape sequence in a terminal that shows them.
        const bool c1 = u == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
        if (c1)
            u = static_cast<unsigned char>(utf8[++i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F || c1) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

} // namespace

QString calcModeName(int calcmode)
{
    switch (calcmode) {
    case 0: return QStringLiteral("X/Y INT");
    case 1: return QStringLiteral("s/i M");
    case 2: return QStringLiteral("X/Y/INT");
    case 3: return QStringLiteral("s/i/M");
    default: return QString::number(calcmode);
    }
}

QByteArray frameJson(const QByteArray &time, const FrameValues &v, int calcmode, qint64 seq, bool historical)
{
    const bool si = siMode(calcmode);
    char body[256];
    // The text begins with a comma and ends with the closing brace, so the optional seq and
    // historical keys fit in between. A negative seq leaves its key out.
    const int n = std::snprintf(body, sizeof body,
                                ",\"R\":%u,\"G\":%u,\"B\":%u,\"%s\":%u,\"%s\":%u,\"%s\":%u,\"colour\":%u,\"group\":%u,"
                                "\"temperature\":%u,\"trigger\":%u}",
                                v.r, v.g, v.b, si ? "s" : "X", v.x, si ? "i" : "Y", v.y, si ? "M" : "INT", v.intensity,
                                v.colour, v.group, v.temperature, v.trigger);
    QByteArray counted = seq >= 0 ? ",\"seq\":" + QByteArray::number(seq) : QByteArray();
    if (historical)
        counted += ",\"historical\":true";
    return "{\"time\":\"" + time + '"' + counted + QByteArray(body, n);
}

QByteArray statusJson(const SensorStatus &status)
{
    QByteArray out = "{\"state\":";
    switch (status.kind) {
    case SensorStatus::Online:
        out += jsonString(QStringLiteral("online")) + ",\"version\":" + jsonString(status.version) +
               ",\"calcmode\":" + jsonString(calcModeName(status.calcmode));
        break;
    case SensorStatus::Lost: out += jsonString(QStringLiteral("lost: ") + status.reason); break;
    case SensorStatus::Offline: out += jsonString(QStringLiteral("offline")); break;
    }
    out += ",\"dropped\":" + QByteArray::number(status.dropped);
    if (status.stray > 0)
        out += ",\"stray\":" + QByteArray::number(status.stray);
    // A queue length of 0 is still written and only a negative one is left out, unlike the
    // counters around it, which are dropped at 0.
    if (status.queued >= 0)
        out += ",\"queued\":" + QByteArray::number(status.queued);
    if (status.full > 0)
        out += ",\"queuefull\":" + QByteArray::number(status.full);
    if (status.damaged > 0)
        out += ",\"damaged\":" + QByteArray::number(status.damaged);
    return out + '}';
}

// Has no "dropped" key, which statusJson() writes even when offline.
QByteArray willJson()
{
    return "{\"state\":\"offline\"}";
}
