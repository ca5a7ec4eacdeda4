// The link monitor: whatever the link reports, every line is one line of
// printable text in its columns; the words shown are the bytes that came;
// an echo is called matched exactly when the transactions would take it;
// and a line made later from the ring is the line the event made at once.
#include "fuzz_check.h"

#include "core/monitor_logic.h"
#include "core/transactions.h"

#include <array>
#include <vector>

namespace
{

constexpr size_t kEventBytes = 3 + frame::kBytes;

void checkLine(const QString &line, bool received)
{
    FUZZ_CHECK(line.size() >= 16);
    for (QChar c : line)
        FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() < 0x7F);
    FUZZ_CHECK(line.mid(14, 2) == (received ? QLatin1String("RX") : QLatin1String("TX")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int capacity = 1 + data[0] % 8;
    const int msOfDay = data[1] * 400'000 - 1'000'000; // some before and after the day
    monitor::Ring ring(capacity);
    std::vector<QString> lines; // as each event made its line, numbered like the ring
    std::array<uint8_t, frame::kBytes> request{};
    bool haveRequest = false;
    for (size_t at = 2; at + kEventBytes <= size; at += kEventBytes) {
        const uint8_t *e = data + at;
        LinkFrameEvent event{};
        event.kind = static_cast<LinkEvent>(e[0] % 4);
        event.linkOpen = e[0] & 0x10;
        event.limit = e[1] / 10.0;
        // A time-out may carry fewer bytes than a frame, or more.
        event.count = event.kind == LinkEvent::NoReply ? e[2] % 80 : frame::kBytes;
        std::array<uint8_t, 2 * frame::kBytes + 8> bytes{};
        std::copy(e + 3, e + 3 + frame::kBytes, bytes.begin());
        event.bytes = bytes.data();
        const bool received = event.kind == LinkEvent::Received || event.kind == LinkEvent::NoReply;

        const uint8_t *answered = received ? (haveRequest ? request.data() : nullptr) : event.bytes;
        const QString line = monitor::formatLine(msOfDay, event, answered);
        checkLine(line, received);
        // The words in their columns: hex of the bytes that came. A command
        // code of four or five digits (none the program sends) widens its
        // column.
        const uint16_t code = answered           ? frame::getWord(answered, 1)
                              : event.count >= 4 ? frame::getWord(event.bytes, 1)
                                                 : 0;
        const int shown = code < 1000 ? std::min(event.count, frame::kBytes) : 0;
        for (int b = 0; b < shown; ++b) {
            const QString hex =
                QString::number(bytes[static_cast<size_t>(b)], 16).rightJustified(2, QLatin1Char('0')).toUpper();
            FUZZ_CHECK(line.mid(39 + (b / 2) * 5 + (b % 2) * 2, 2) == hex);
        }
        if (event.kind == LinkEvent::Received && answered && monitor::echoWords(answered) > 0) {
            const bool matched = EchoMatches(event.bytes, answered, monitor::echoWords(answered));
            FUZZ_CHECK(line.endsWith(QLatin1String("echo matched")) == matched);
            FUZZ_CHECK(matched || line.contains(QLatin1String("echo mismatch in word ")));
        }
        ring.push(at, event);
        lines.push_back(line);
        if (!received) {
            std::copy(bytes.begin(), bytes.begin() + frame::kBytes, request.begin());
            haveRequest = true;
        }
    }
    FUZZ_CHECK(ring.end() == lines.size());
    FUZZ_CHECK(ring.begin() <= ring.end() && ring.end() - ring.begin() <= static_cast<quint64>(capacity));
    for (quint64 n = ring.begin(); n < ring.end(); ++n)
        FUZZ_CHECK(monitor::formatRecord(ring.at(n), msOfDay) == lines[static_cast<size_t>(n)]);
    return 0;
}
