// The link monitor's lines: how a reply is judged against its request, and
// the fixed columns of a line.
#include "core/frame.h"
#include "core/monitor_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Builds frames word by word, reports them as link events and compares the verdicts and lines the
// monitor makes of them. The frames come from request, echo, reply and text; this function turns
// them into bytes and event wraps those. Ring::push keeps an event along with the request sent
// last, and formatRecord makes the line from that record. Some tests call replyVerdict or
// formatLine directly and pass the request themselves, or nullptr for none.
Bytes encoded(const frame::Words &w)
{
    Bytes b(frame::kBytes);
    frame::encode(w, b.data());
    return b;
}

// The payload starts at word 2 and the words behind it hold 0x1100 plus their index. With two
// payload words, word 4 is therefore 1104, which the expected lines below rely on.
frame::Words request(uint16_t command, std::initializer_list<uint16_t> payload = {})
{
    frame::Words w{};
    w[0] = frame::kSync;
    w[1] = command;
    int i = 2;
    for (uint16_t v : payload)
        w[static_cast<size_t>(i++)] = v;
    // Stale words behind the payload, as the transmit buffer carries them.
    for (; i < frame::kWords; ++i)
        w[static_cast<size_t>(i)] = static_cast<uint16_t>(0x1100 + i);
    return w;
}

// The request as its echo, with `word` changed when it is not -1.
frame::Words echo(frame::Words w, int word = -1)
{
    // The start word is replaced before the change, so a change in word 0 would apply to the
    // reply's start word. Flipping the lowest bit is enough for a mismatch: command 31 becomes 30,
    // shown as 001E.
    w[0] = frame::kReplyStart;
    if (word >= 0)
        w[static_cast<size_t>(word)] ^= 1;
    return w;
}

// Unlike request, this leaves the words behind the payload at zero.
frame::Words reply(uint16_t start, uint16_t code, std::initializer_list<uint16_t> payload = {})
{
    frame::Words w{};
    w[0] = start;
    w[1] = code;
    int i = 2;
    for (uint16_t v : payload)
        w[static_cast<size_t>(i++)] = v;
    return w;
}

// Packs the characters two to a word, the first in the high byte. Text beyond 36 bytes is cut and
// shorter text is filled up with zeros.
frame::Words text(const char *t)
{
    Bytes b(frame::kBytes, 0);
    for (int i = 0; t[i] && i < frame::kBytes; ++i)
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(t[i]);
    return frame::decode(b.data());
}

TEST(MonitorVerdict, RepliesAreJudgedByTheRulesOfTheirRequest)
{
    const frame::Words general = request(frame::kWriteGeneral, {640, 0, 8});
    const frame::Words row = request(frame::kWriteRow, {30, 1, 2, 3, 4, 5, 6});
    const frame::Words store = request(frame::kStoreEeprom);
    // Word 3 is the count, 4 here, so the echo is compared over 4 + 4 = 8 words. A change in word
    // 7 counts and one in word 8 does not.
    const frame::Words block = request(frame::kCubeRootBlock, {0x1700 + 252, 4, 9, 9, 9, 9});
    // Taken literally, this count would mean 65539 words; the comparison has to end at word 17,
    // the last of the frame.
    const frame::Words badCount = request(frame::kCubeRootBlock, {0x1700, 0xFFFF});
    frame::Words badStartByte = echo(store);
    badStartByte[0] = 0x01AA; // byte 0 wrong, byte 1 right
    struct Case {
        const char *what;
        frame::Words request, reply;
        std::string verdict;
    };
    // Writes and stores are judged as echoes, over a length that depends on the command. Reads are
    // judged by start word and code, and a row read also by its row number, where 30 is the last.
    // A data frame passes even when it is zero throughout. In the version text the unprintable
    // byte is shown as a dot.
    const Case cases[] = {
        {"whole-frame echo", general, echo(general), "echo matched"},
        {"last word of a whole-frame echo", general, echo(general, 17), "echo mismatch in word 17"},
        {"row echo covers words 0 to 8", row, echo(row, 8), "echo mismatch in word 8"},
        {"row echo ignores word 9 on", row, echo(row, 9), "echo matched"},
        {"start word is part of every echo", store, badStartByte, "echo mismatch in word 0"},
        {"table block echo is count + 4 words", block, echo(block, 8), "echo matched"},
        {"table block echo, last counted word", block, echo(block, 7), "echo mismatch in word 7"},
        {"a count beyond the frame stops at its end", badCount, echo(badCount, 17), "echo mismatch in word 17"},
        {"general read", request(frame::kReadGeneral), reply(0x00AA, 3, {640}), "general parameters"},
        {"general read answered as a row", request(frame::kReadGeneral), reply(0x00AA, 4),
         "reply not used: starts 00AA 0004"},
        {"row read", request(frame::kReadRow, {30}), reply(0x00AA, 4, {30}), "row 30"},
        {"row read of a row that does not exist", request(frame::kReadRow, {30}), reply(0x00AA, 4, {31}),
         "reply not used: no row 31"},
        {"row read without start word", request(frame::kReadRow, {2}), reply(0x0055, 4, {2}),
         "reply not used: starts 0055 0004"},
        {"data frames are taken untested", request(frame::kDataRequest), reply(0, 0), "data frame"},
        {"version text", request(frame::kVersion), text("VANTOR\x01V6.3"), "version text \"VANTOR.V6.3\""},
        {"factor read", request(frame::kReadCalib), reply(0x00AA, 31, {1024, 1000, 900}), "factors 1024 1000 900"},
        {"factor read answered by an echo", request(frame::kReadCalib), echo(request(frame::kReadCalib), 1),
         "reply not used: starts 00AA 001E"},
        {"frames the sensor sends on its own", request(frame::kAutoSend, {1}), reply(0x00AA, 5), "sent by the sensor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(monitor::replyVerdict(encoded(c.reply).data(), encoded(c.request).data()).toStdString(), c.verdict);
    }
    EXPECT_EQ(monitor::replyVerdict(encoded(echo(general)).data(), nullptr), QStringLiteral("no request sent"));
}

// The event is given b's data pointer, so b must live for as long as the event is used. The
// seconds are the waiting time that the failure texts quote: 3.0 for a missing reply, 2.0 for a
// frame that was not written.
LinkFrameEvent event(LinkEvent kind, const Bytes &b, int count = frame::kBytes, bool open = true)
{
    return LinkFrameEvent{kind, b.data(), count, kind == LinkEvent::NoReply ? 3.0 : 2.0, open};
}

// Milliseconds since midnight, 45296789 for this time.
constexpr int kAt = ((12 * 60 + 34) * 60 + 56) * 1000 + 789; // 12:34:56.789

// Keeps the event and makes its line, as the monitor does when it is shown.
QString line(monitor::Ring &ring, int msOfDay, const LinkFrameEvent &e)
{
    // Records are addressed by a running number and end() is one past the newest, so end() - 1 is
    // the record just pushed.
    ring.push(msOfDay, e);
    return monitor::formatRecord(ring.at(ring.end() - 1), msOfDay);
}

TEST(MonitorLine, ColumnsOfASendAndItsEcho)
{
    const frame::Words sent = request(frame::kWriteRow, {30, 0xBEEF});
    const Bytes tx = encoded(sent), rx = encoded(echo(sent));
    monitor::Ring ring(4);
    const QString txLine = line(ring, kAt, event(LinkEvent::Sent, tx));
    const QString rxLine = line(ring, kAt + 2, event(LinkEvent::Received, rx));
    // Word 2 is row 30 in hex, 001E, and word 3 is BEEF; from word 4 on come the filler words of
    // request. The echo differs in its start word, its time and the verdict at the end.
    EXPECT_EQ(txLine.toStdString(), "12:34:56.789  TX    2 write row        0055 0002 001E BEEF 1104 1105 1106 "
                                    "1107 1108 1109 110A 110B 110C 110D 110E 110F 1110 1111");
    EXPECT_EQ(rxLine.toStdString(), "12:34:56.791  RX    2 write row        00AA 0002 001E BEEF 1104 1105 1106 "
                                    "1107 1108 1109 110A 110B 110C 110D 110E 110F 1110 1111  echo matched");
    // The column titles stand over their columns.
    const QString header = monitor::headerLine();
    EXPECT_EQ(header.indexOf(QStringLiteral("DIR")), txLine.indexOf(QStringLiteral("TX")));
    EXPECT_EQ(header.indexOf(QStringLiteral("W0 ")), txLine.indexOf(QStringLiteral("0055")));
    EXPECT_EQ(header.indexOf(QStringLiteral("W17")), txLine.indexOf(QStringLiteral("1111")));
    EXPECT_EQ(header.indexOf(QStringLiteral("REPLY")), rxLine.indexOf(QStringLiteral("echo")));
}

TEST(MonitorLine, FailuresSayWhatHappenedToTheFrameSentLast)
{
    const Bytes sent = encoded(request(frame::kWriteGeneral, {640}));
    // Thirteen bytes of this make six whole words and the high byte of the seventh, shown as
    // "11--"; the words that did not come are dashes.
    Bytes partial = encoded(echo(request(frame::kWriteGeneral, {640})));
    // Longer than the 36 bytes of a frame; the line shows the first 18 words and the verdict gives
    // the full number.
    Bytes flood(40, 0x5A);
    struct Case {
        const char *what;
        LinkFrameEvent e;
        std::string words, verdict;
    };
    // Eighteen words of four digits and a blank, without the last blank: 89 characters. If no byte
    // came, the columns stay empty and the verdict keeps its place.
    const std::string blank(18 * 5 - 1, ' ');
    const Case cases[] = {
        {"no reply", event(LinkEvent::NoReply, partial, 0), blank, "TIME-OUT: no reply within 3.0 s"},
        {"part of a reply", event(LinkEvent::NoReply, partial, 13),
         "00AA 0001 0280 1103 1104 1105 11-- ---- ---- ---- ---- ---- ---- ---- ---- ---- ---- ----",
         "TIME-OUT: 13 of 36 bytes within 3.0 s"},
        {"link closed while waiting", event(LinkEvent::NoReply, partial, 0, false), blank, "TIME-OUT: link closed"},
        {"link closed in a reply", event(LinkEvent::NoReply, partial, 4, false),
         "00AA 0001 ---- ---- ---- ---- ---- ---- ---- ---- ---- ---- ---- ---- ---- ---- ---- ----",
         "TIME-OUT: link closed after 4 of 36 bytes"},
        {"more than one frame waiting", event(LinkEvent::NoReply, flood, 40),
         "5A5A 5A5A 5A5A 5A5A 5A5A 5A5A 5A5A 5A5A 5A5A 5A5A 5A5A 5A5A 5A5A 5A5A 5A5A 5A5A 5A5A 5A5A",
         "NO FRAME: 40 bytes waiting, not one frame"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        monitor::Ring ring(4);
        // The send goes into the ring first, because the failure line takes its command number and
        // name from it.
        line(ring, kAt, event(LinkEvent::Sent, sent));
        const std::string l = line(ring, kAt, c.e).toStdString();
        // A time-out belongs to the command that waited for it.
        EXPECT_EQ(l.substr(0, 39), "12:34:56.789  RX    1 write general    ");
        // The words start at column 39 and take 89 characters; after two blanks the verdict starts
        // at 130.
        EXPECT_EQ(l.substr(39, 89), c.words);
        EXPECT_EQ(l.substr(130), c.verdict);
    }

    const std::string notOpen =
        monitor::formatLine(kAt, event(LinkEvent::NotSent, sent, 36, false), nullptr).toStdString();
    EXPECT_EQ(notOpen.substr(0, 18), "12:34:56.789  TX  ");
    EXPECT_EQ(notOpen.substr(130), "NOT SENT: link not open");
    EXPECT_EQ(monitor::formatLine(kAt, event(LinkEvent::NotSent, sent), nullptr).mid(130),
              QStringLiteral("NOT SENT: not written within 2.0 s"));
    // An automatic-send request with 0 in word 2 gets its verdict on its own TX line, as no reply
    // will follow to carry one.
    const Bytes stop = encoded(request(frame::kAutoSend, {0}));
    EXPECT_TRUE(monitor::formatLine(kAt, event(LinkEvent::Sent, stop), nullptr).endsWith("  no reply awaited"));
}

TEST(MonitorLine, WhilePausedTheRequestIsStillNotedForTheReplyAfterIt)
{
    const frame::Words row = request(frame::kWriteRow, {3});
    const Bytes tx = encoded(row), rx = encoded(echo(row));
    monitor::Ring ring(4);
    line(ring, kAt, event(LinkEvent::Sent, encoded(request(frame::kDataRequest))));
    // note() takes in the request without adding a record. If it were lost, the reply would be
    // judged against the data request before it and read "data frame".
    ring.note(event(LinkEvent::Sent, tx));
    const QString l = line(ring, kAt, event(LinkEvent::Received, rx));
    EXPECT_TRUE(l.contains(QStringLiteral("  2 write row"))) << l.toStdString();
    EXPECT_TRUE(l.endsWith(QStringLiteral("echo matched"))) << l.toStdString();
    // A reply with no request before it is shown by its own command word.
    monitor::Ring fresh(4);
    EXPECT_TRUE(line(fresh, kAt, event(LinkEvent::Received, rx)).endsWith(QStringLiteral("no request sent")));
}

TEST(MonitorRing, KeepsCopiesOfTheLatestEventsAndTheirRequests)
{
    // The link reuses its buffers: a record must not follow them.
    Bytes tx = encoded(request(frame::kWriteRow, {1})), rx = encoded(echo(request(frame::kWriteRow, {1})));
    monitor::Ring ring(3);
    ring.push(10, event(LinkEvent::Sent, tx));
    ring.push(11, event(LinkEvent::Received, rx));
    // The line is made once while the buffers still hold the first exchange, then again after both
    // have been overwritten. The two must be equal, so the record needs its own copy of the reply
    // and of its request.
    const QString before = monitor::formatRecord(ring.at(1), kAt);
    ASSERT_TRUE(before.endsWith(QStringLiteral("echo matched"))) << before.toStdString();
    tx = encoded(request(frame::kWriteRow, {2}));
    rx.assign(rx.size(), 0xEE);
    EXPECT_EQ(monitor::formatRecord(ring.at(1), kAt), before);
    EXPECT_EQ(ring.at(1).at, 11);

    // The oldest make way; numbers go on.
    ring.push(12, event(LinkEvent::Sent, tx));
    ring.push(13, event(LinkEvent::Received, encoded(echo(request(frame::kWriteRow, {2})))));
    // Four events in a ring of three leave the numbers 1 to 3. Record 1 is still reached as at(1)
    // although it is now the oldest, so a number stays valid until its record is dropped.
    EXPECT_EQ(ring.begin(), 1u);
    EXPECT_EQ(ring.end(), 4u);
    EXPECT_EQ(ring.at(1).at, 11);
    EXPECT_EQ(ring.at(3).at, 13);
    EXPECT_TRUE(monitor::formatRecord(ring.at(3), kAt).endsWith(QStringLiteral("echo matched")));

    // A time-out cut short keeps only the bytes that came, a flood one frame.
    Bytes flood(40, 0x5A);
    ring.push(14, event(LinkEvent::NoReply, flood, 40));
    // Index 35 is the last byte of a frame; the four bytes beyond it are not kept.
    EXPECT_EQ(ring.at(4).bytes[35], 0x5A);
    // The same buffer with a count of 3: the bytes behind the third must be zero in the record,
    // although the source goes on with 0x5A.
    ring.push(15, event(LinkEvent::NoReply, flood, 3));
    EXPECT_EQ(ring.at(5).bytes[2], 0x5A);
    EXPECT_EQ(ring.at(5).bytes[3], 0);

    ring.clear();
    // An empty ring has begin() equal to end(). The numbers do not start again: six events were
    // pushed, so end() stays at 6.
    EXPECT_EQ(ring.begin(), ring.end());
    EXPECT_EQ(ring.end(), 6u);
    // A clear forgets the records, not the frame sent last.
    EXPECT_TRUE(line(ring, kAt, event(LinkEvent::Received, flood)).endsWith(QStringLiteral("echo mismatch in word 0")));
}

} // namespace
