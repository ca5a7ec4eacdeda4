// A sensor link as vantor-cli's commands open it and tell what went wrong on
// it: the one-sensor commands over the program's link and the poller of a
// line over a link of each sensor's own say it in the same words.
#pragma once

#include "cli/sensors.h"

#include <QString>
#include <cstdint>

class SensorLink;

namespace cli
{

// "0x00AA".
QString hexWord(uint16_t w);
// The first two words of a reply as a failure quotes them: "0x00AA 5".
QString replyBegan(const uint8_t *reply);
// "the reply to WHAT began 0x... N where 0x00AA COMMAND was due".
QString wrongReplyProblem(const uint8_t *reply, const QString &what, uint16_t command);

// Why an exchange of the link ended without a usable reply: the connection
// closed, the request not sent, more bytes than a reply, none, or part of
// one; `what` names the request ("the data request").
QString exchangeProblem(const SensorLink &link, const QString &what);

// The link set to reach `place`: the protocol and the address or device.
// Opening it is the caller's (blocking or not).
void aimLink(SensorLink &link, const SensorPlace &place);
// Why opening the link aimed at `place` failed, from what the attempt left
// in it: "cannot connect to HOST:PORT: REASON", "cannot open serial port
// DEVICE: REASON".
QString openProblem(const SensorLink &link, const SensorPlace &place, int connectTimeoutMs);

} // namespace cli
