/*
 * Turns link events into monitor lines: fixed columns for time, direction, command and words, then
 * a verdict on what the frame was worth. A Ring takes events as they happen, copying each frame
 * and, for a reply or time-out, the last frame handed over for sending. Text is made later, when
 * formatRecord rebuilds an event from a record and passes it to formatLine, which asks verdict for
 * the closing words. A reply is judged against that remembered request, so events must reach the
 * ring in order, through push or note.
 */
#include "core/monitor_logic.h"

#include "core/calibration.h"
#include "core/transactions.h"

#include <algorithm>
#include <cstdio>

namespace monitor
{

namespace
{

uint16_t commandOf(const uint8_t *request)
{
    return frame::getWord(request, 1);
}

// An unknown code gives an empty string, not a null pointer, because formatLine hands the result
// to snprintf's %s.
const char *nameOf(uint16_t code)
{
    const frame::CommandInfo *c = frame::commandInfo(code);
    return c ? c->name : "";
}

QString seconds(double s)
{
    return QString::number(s, 'f', 1) + QStringLiteral(" s");
}

// The version reply is 36 bytes of text up to its first zero; anything
// unprintable shows as a dot so the line stays one line.
QString versionText(const uint8_t *reply)
{
    QString text;
    for (int i = 0; i < frame::kBytes && reply[i] != 0; ++i)
        text += reply[i] >= 0x20 && reply[i] < 0x7F ? QChar(reply[i]) : QChar('.');
    return QStringLiteral("version text \"%1\"").arg(text);
}

// Word 0 is held against kReplyStart, not against the request; only if it is right does the search
// go on through words 1 to n-1. With n = 4 and words 1 and 2 equal, a differing word 3 gives "echo
// mismatch in word 3".
QString echoVerdict(const uint8_t *reply, const uint8_t *request, int n)
{
    if (EchoMatches(reply, request, n))
        return QStringLiteral("echo matched");
    int word = 0;
    if (frame::getWord(reply, 0) == frame::kReplyStart)
        for (word = 1; word < n && frame::getWord(reply, word) == frame::getWord(request, word); ++word) {
        }
    return QStringLiteral("echo mismatch in word %1").arg(word);
}

// The order of the tests decides the text: too many bytes come before a closed link, and a closed
// link before a short reply. With the link open, 12 bytes and a limit of 0.5 give "TIME-OUT: 12 of
// 36 bytes within 0.5 s".
QString noReplyVerdict(const LinkFrameEvent &e)
{
    if (e.count > frame::kBytes)
        return QStringLiteral("NO FRAME: %1 bytes waiting, not one frame").arg(e.count);
    if (!e.linkOpen)
        return e.count > 0 ? QStringLiteral("TIME-OUT: link closed after %1 of 36 bytes").arg(e.count)
                           : QStringLiteral("TIME-OUT: link closed");
    if (e.count > 0)
        return QStringLiteral("TIME-OUT: %1 of 36 bytes within %2").arg(e.count).arg(seconds(e.limit));
    return QStringLiteral("TIME-OUT: no reply within %1").arg(seconds(e.limit));
}

QString verdict(const LinkFrameEvent &e, const uint8_t *request)
{
    switch (e.kind) {
    case LinkEvent::Sent:
        return commandOf(e.bytes) == frame::kAutoSend ? QStringLiteral("no reply awaited") : QString();
    case LinkEvent::NotSent:
        return e.linkOpen ? QStringLiteral("NOT SENT: not written within %1").arg(seconds(e.limit))
                          : QStringLiteral("NOT SENT: link not open");
    case LinkEvent::Received: return replyVerdict(e.bytes, request);
    case LinkEvent::NoReply: return noReplyVerdict(e);
    }
    return QString();
}

} // namespace

QString commandName(uint16_t code)
{
    return QString::fromLatin1(nameOf(code));
}

int echoWords(const uint8_t *request)
{
    return frame::echoWords(request);
}

// The null test comes first because the steps after it read the request. Commands answered by an
// echo are settled before the switch, which sees only requests whose echoWords is 0.
QString replyVerdict(const uint8_t *reply, const uint8_t *request)
{
    if (!request)
        return QStringLiteral("no request sent");
    if (const int n = echoWords(request))
        return echoVerdict(reply, request, n);
    const uint16_t start = frame::getWord(reply, 0), code = frame::getWord(reply, 1);
    // Each word is padded to four upper-case hex digits, so 0x1A reads 001A, as it does in the
    // line's word columns.
    const QString notUsed = QStringLiteral("reply not used: starts %1 %2")
                                .arg(QString::number(start, 16).rightJustified(4, QChar('0')).toUpper(),
                                     QString::number(code, 16).rightJustified(4, QChar('0')).toUpper());
    switch (commandOf(request)) {
    case frame::kReadGeneral:
        return start == frame::kReplyStart && code == frame::kReadGeneral ? QStringLiteral("general parameters")
                                                                          : notUsed;
    case frame::kReadRow:
        if (start != frame::kReplyStart || code != frame::kReadRow)
            return notUsed;
        return frame::getWord(reply, 2) < frame::kRows
                   ? QStringLiteral("row %1").arg(frame::getWord(reply, 2))
                   : QStringLiteral("reply not used: no row %1").arg(frame::getWord(reply, 2));
    case frame::kDataRequest: return QStringLiteral("data frame");
    case frame::kVersion: return versionText(reply);
    case frame::kReadCalib: {
        std::array<uint16_t, 3> factors{};
        return DecodeFactorReply(reply, factors)
                   ? QStringLiteral("factors %1 %2 %3").arg(factors[0]).arg(factors[1]).arg(factors[2])
                   : notUsed;
    }
    case frame::kAutoSend: return start == frame::kReplyStart ? QStringLiteral("sent by the sensor") : notUsed;
    default: return QStringLiteral("reply");
    }
}

// Each title is padded to five characters, the width formatLine gives a word: four hex digits and
// a blank.
QString headerLine()
{
    QString words;
    for (int i = 0; i < frame::kWords; ++i)
        words += QStringLiteral("W%1").arg(i).leftJustified(5);
    return QStringLiteral("TIME          DIR COMMAND              ") + words + QStringLiteral(" REPLY");
}

QString formatLine(int msOfDay, const LinkFrameEvent &e, const uint8_t *request)
{
    static const char hex[] = "0123456789ABCDEF";
    // Time, direction and command in fixed columns; the words after them.
    const bool received = e.kind == LinkEvent::Received || e.kind == LinkEvent::NoReply;
    // A reply or time-out is listed under the command it answers, a send under its own. Without a
    // request the code comes from the reply itself, but only if 4 bytes arrived, since word 1 lies
    // in bytes 2 and 3; otherwise it is 0.
    const uint8_t *own = received ? request : e.bytes;
    const uint16_t code = own ? commandOf(own) : (e.count >= 4 ? commandOf(e.bytes) : 0);
    // Kept within one day so that the hours stay two digits; 45296789 shows as 12:34:56.789.
    const int ms = std::clamp(msOfDay, 0, 86'399'999);
    char head[64];
    std::snprintf(head, sizeof head, "%02d:%02d:%02d.%03d  %s  %3u %-15s  ", ms / 3'600'000, ms / 60'000 % 60,
                  ms / 1000 % 60, ms % 1000, received ? "RX" : "TX", static_cast<unsigned>(code), nameOf(code));
    // Five characters a word, one more blank before the verdict, and the terminating zero.
    char words[frame::kWords * 5 + 2];
    char *w = words;
    const int shown = std::min(e.count, frame::kBytes);
    for (int i = 0; i < frame::kWords; ++i) {
        for (int b = 0; b < 4; ++b) {
            // Digits 0 and 1 are the high and low half of the word's first byte, 2 and 3 those of
            // its second: i = 3, b = 2 is the high half of byte 7. After a 5-byte reply, W2 shows
            // two digits and two dashes.
            const int byte = 2 * i + b / 2;
            // Missing bytes of a reply cut short show as dashes, a reply
            // of which nothing came as blanks.
            if (byte >= shown)
                *w++ = shown > 0 ? '-' : ' ';
            else
                *w++ = hex[(e.bytes[byte] >> (b % 2 == 0 ? 4 : 0)) & 0xF];
        }
        *w++ = ' ';
    }
    *w++ = ' ';
    *w = '\0';
    QString line = QString::fromLatin1(head) + QString::fromLatin1(words) + verdict(e, request);
    // No trailing blanks when there is nothing to say about the frame.
    while (line.endsWith(QChar(' ')))
        line.chop(1);
    return line;
}

QString formatRecord(const Record &r, int msOfDay)
{
    // The event only points into the record, which must outlive this call. The count may exceed
    // the bytes stored; formatLine caps what it reads, and the verdict still reports the full
    // number.
    const LinkFrameEvent e{r.kind, r.bytes.data(), r.count, r.limit, r.linkOpen};
    const bool reply = r.kind == LinkEvent::Received || r.kind == LinkEvent::NoReply;
    return formatLine(msOfDay, e, reply ? (r.haveRequest ? r.request.data() : nullptr) : r.bytes.data());
}

// At least one slot, because push and at() take a remainder by the number of slots.
Ring::Ring(int capacity) : slots_(static_cast<size_t>(std::max(capacity, 1))) {}

// Record n lives in slot n % capacity, and the numbers themselves never wrap back to the slots.
// With capacity 3, five pushes leave begin 2 and end 5, with records 2, 3 and 4 in slots 2, 0 and
// 1.
void Ring::push(qint64 at, const LinkFrameEvent &event)
{
    note(event);
    Record &r = slots_[static_cast<size_t>(end_ % slots_.size())];
    r.at = at;
    r.kind = event.kind;
    r.count = event.count;
    r.limit = event.limit;
    r.linkOpen = event.linkOpen;
    // A time-out may carry more bytes than a frame; the line shows one frame.
    const int n = event.bytes ? std::clamp(event.count, 0, frame::kBytes) : 0;
    std::copy_n(event.bytes, n, r.bytes.begin());
    // The slot may hold an older record, so the bytes after a short frame are cleared.
    std::fill(r.bytes.begin() + n, r.bytes.end(), uint8_t{0});
    const bool reply = event.kind == LinkEvent::Received || event.kind == LinkEvent::NoReply;
    // When this is false, the slot's request may still be an older record's; readers must test the
    // flag first, as formatRecord does.
    r.haveRequest = reply && haveRequest_;
    if (r.haveRequest)
        r.request = request_;
    ++end_;
    if (end_ - begin_ > slots_.size())
        ++begin_;
}

// Copies a whole frame whatever the event's count says, so a send must bring kBytes bytes. A frame
// that could not be written replaces the request too; replies and time-outs leave it alone.
void Ring::note(const LinkFrameEvent &event)
{
    if (event.kind == LinkEvent::Sent || event.kind == LinkEvent::NotSent) {
        std::copy_n(event.bytes, frame::kBytes, request_.begin());
        haveRequest_ = true;
    }
}

void Ring::clear()
{
    // The remembered request stays, so a reply arriving after a clear is still judged against the
    // frame it answers.
    begin_ = end_;
}

} // namespace monitor
