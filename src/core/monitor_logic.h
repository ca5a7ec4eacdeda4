// The link monitor's lines: what one event of the link looks like to the
// operator (time, direction, command, the 18 words in hex, and what the
// reply was worth to the program). Qt Core only.
#pragma once

#include "core/frame.h"
#include "core/link.h"

#include <QString>
#include <array>
#include <cstdint>

namespace monitor {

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

// Turns the link's events into lines, keeping the frame sent last for the
// reply or the time-out that follows it.
class LineMaker {
public:
    QString line(int msOfDay, const LinkFrameEvent &event);
    // Keeps the frame of a send without making its line (while paused, so
    // that the first reply after resuming is judged against its request).
    void note(const LinkFrameEvent &event);

private:
    std::array<uint8_t, frame::kBytes> request_{};
    bool haveRequest_ = false;
};

} // namespace monitor
