#include "core/connfiles.h"

#include "core/link.h"
#include "core/port.h"

#include <algorithm>
#include <optional>

namespace
{

constexpr int kHistoryRecord = 100; // bytes of one address record
constexpr int kHistoryMax = 10;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The lines of a text file written on any platform: CR LF, LF and CR each end
// a line, and a leading UTF-8 byte-order mark is not part of the first line.
// At most `maxLines` lines are taken; `more` tells whether anything follows.
struct TextLines {
    QList<QByteArray> lines;
    bool unterminated = false; // the last line taken has no line end
    bool more = false;
};

TextLines splitLines(const QByteArray &bytes, int maxLines)
{
    TextLines t;
    qsizetype pos = bytes.startsWith(kByteOrderMark) ? 3 : 0;
    while (pos < bytes.size()) {
        if (t.lines.size() == maxLines) {
            t.more = true;
            break;
        }
        qsizetype end = pos;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        t.lines << bytes.mid(pos, end - pos);
        if (end == bytes.size()) {
            t.unterminated = true;
            break;
        }
        pos = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
    }
    return t;
}

// Printable Latin-1: what the address and port fields can hold. Anything
// else in a field means the file is not one we wrote.
bool isFieldText(const QByteArray &text, int maxLength)
{
    if (text.size() > maxLength)
        return false;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0))
            return false;
    }
    return true;
}

// A line that holds one decimal number in lo..hi and nothing else but spaces.
std::optional<uint16_t> numberLine(const QByteArray &line, int lo, int hi)
{
    if (!isFieldText(line, 100))
        return std::nullopt;
    const QByteArray t = line.trimmed();
    if (t.isEmpty() || t.size() > 5)
        return std::nullopt;
    int v = 0;
    for (const char c : t) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi)
        return std::nullopt;
    return static_cast<uint16_t>(v);
}

QByteArray crlf(const QByteArray &line)
{
    return line + "\r\n";
}

} // namespace

// ------------------------------------------------------------ file formats

QByteArray writeComSettings(const ComSettings &s)
{
    QByteArray out;
    out += crlf(QByteArray::number(s.protocol));
    out += crlf(QByteArray::number(s.port));
    out += crlf(s.address.left(kAddressMax).toLatin1());
    out += crlf(s.portText.left(kPortTextMax).toLatin1());
    if (!s.device.isEmpty())
        out += crlf(s.device.left(kAddressMax).toLatin1());
    return out;
}

ComSettings readComSettings(const QByteArray &bytes, ComSettings s, bool *damaged)
{
    TextLines t = splitLines(bytes, 5);
    // Every line was written with its line end. A last line without one was
    // cut somewhere, so its value is not trusted.
    if (t.unterminated)
        t.lines.removeLast();
    bool bad = t.more || t.unterminated || t.lines.size() < 4;
    const auto number = [&](int i, int lo, int hi, uint16_t *into) {
        if (i >= t.lines.size())
            return;
        if (const auto v = numberLine(t.lines[i], lo, hi))
            *into = *v;
        else
            bad = true;
    };
    const auto text = [&](int i, int maxLength, QString *into) {
        if (i >= t.lines.size())
            return;
        if (isFieldText(t.lines[i], maxLength))
            *into = QString::fromLatin1(t.lines[i]);
        else
            bad = true;
    };
    number(0, PROTOCOL_RS232, PROTOCOL_TCP, &s.protocol);
    number(1, 1, 256, &s.port);
    text(2, kAddressMax, &s.address);
    // "1e3" or "5100abc" is no port; taken as it stands it would reach
    // another one than the operator's.
    QString portText = s.portText;
    text(3, kPortTextMax, &portText);
    if (portText.trimmed().isEmpty() || serverPortFromText(portText) > 0)
        s.portText = portText;
    else
        bad = true;
    text(4, kAddressMax, &s.device);
    if (damaged)
        *damaged = bad;
    return s;
}

QByteArray writeIpHistory(const QStringList &addresses)
{
    QByteArray out;
    for (const QString &a : addresses.mid(0, kHistoryMax)) {
        QByteArray field(kHistoryRecord, '\0');
        const QByteArray text = a.left(kHistoryRecord - 1).toLatin1();
        std::copy(text.begin(), text.end(), field.begin());
        out += crlf(field);
    }
    // The reader skips a byte-order mark, so an address that begins with
    // those three bytes would lose them; behind a mark of its own it stays.
    if (out.startsWith(kByteOrderMark))
        out.prepend(kByteOrderMark);
    return out;
}

QStringList readIpHistory(const QByteArray &bytes, bool *damaged)
{
    const TextLines t = splitLines(bytes, kHistoryMax);
    // A complete record without its line end is still read, but the file
    // was cut.
    bool bad = t.more || t.unterminated;
    QStringList out;
    for (const QByteArray &field : t.lines) {
        const qsizetype zero = field.indexOf('\0');
        const QByteArray text = field.left(zero);
        const bool record = field.size() == kHistoryRecord && zero >= 0 && field.count('\0') == kHistoryRecord - zero &&
                            isFieldText(text, kHistoryRecord - 1);
        if (!record)
            bad = true;
        else if (!text.isEmpty())
            out << QString::fromLatin1(text);
    }
    if (damaged)
        *damaged = bad;
    return out;
}

int serverPortFromText(const QString &text)
{
    const std::optional<uint16_t> port = parsePort(QStringView(text).trimmed());
    return port ? *port : 0;
}

QStringList updatedHistory(QStringList history, const QString &address)
{
    const QString text = address.left(kHistoryRecord - 1);
    history.removeAll(text);
    history.prepend(text);
    while (history.size() > kHistoryMax)
        history.removeLast();
    return history;
}
