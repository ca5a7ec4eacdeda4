// The link monitor's lines: what one event of the link looks like to the
// operator (time, direction, command, the 18 words in hex, and what the
// reply was worth to the program). Qt Core only.
#pragma once

#include "core/frame.h"
#include "core/link.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace monitor
{

inline constexpr int kLines = 2000; // lines the monitor keeps; older ones make way

// Name of a command the program sends; empty for any other code.
QString commandName(uint16_t code);
// Words 0 to n-1 a request's echo must repeat; 0 when its reply is no echo.
int echoWords(const uint8_t *request);
// What a whole reply is to the program, judged against the request it
// answers by the same rules the transactions apply: an echo matched or
// not (and the first word that differs), a data reply by its kind or as
// not used, the version text. `request` is null when nothing was sent.
QString replyVerdict(const uint8_t *reply, const uint8_t *request);
// The column titles, aligned with the lines.
QString headerLine();
// One line. `msOfDay` is the local time of the event; `request` the frame
// sent last (null when none), which a reply or a time-out belongs to.
QString formatLine(int msOfDay, const LinkFrameEvent &event, const uint8_t *request);

// One event of the link as the monitor keeps it: a copy of its bytes and
// of the frame sent before it, so that its line is made only when someone
// looks at it.
struct Record {
    qint64 at = 0; // when it happened, as the keeper counts time
    LinkEvent kind = LinkEvent::Sent;
    int count = 0;
    double limit = 0;
    bool linkOpen = true;
    bool haveRequest = false; // a reply or time-out with a frame sent before it
    std::array<uint8_t, frame::kBytes> bytes{};
    std::array<uint8_t, frame::kBytes> request{};
};

// The line of a record; `msOfDay` is the local time of `record.at`.
QString formatRecord(const Record &record, int msOfDay);

// The latest events of the link, numbered from the first one kept after a
// clear. Taking an event copies its frame and the request it answers and
// makes no text; the oldest record makes way when `capacity` are kept.
class Ring
{
  public:
    explicit Ring(int capacity);
    void push(qint64 at, const LinkFrameEvent &event);
    // Keeps the frame of a send without keeping a record (while paused, so
    // that the first reply after resuming is judged against its request).
    void note(const LinkFrameEvent &event);
    // Forgets every record; the numbering goes on.
    void clear();

    int capacity() const { return static_cast<int>(slots_.size()); }
    // Number the next record will get.
    quint64 end() const { return end_; }
    // Number of the oldest record kept.
    quint64 begin() const { return begin_; }
    // The record numbered `n`, begin() <= n < end().
    const Record &at(quint64 n) const { return slots_[static_cast<size_t>(n % slots_.size())]; }

  private:
    std::vector<Record> slots_;
    quint64 begin_ = 0, end_ = 0;
    std::array<uint8_t, frame::kBytes> request_{};
    bool haveRequest_ = false;
};

} // namespace monitor
