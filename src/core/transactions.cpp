#include "core/transactions.h"

#include "core/commands.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/link.h"

#include <cstring>
#include <vector>


bool EchoMatches(const uint8_t *reply, const uint8_t *request, int n)
{
    if (reply[0] != 0x00 || reply[1] != 0xAA)
        return false;
    for (int i = 2; i < 2 * n; ++i)
        if (reply[i] != request[i])
            return false;
    return true;
}

ExchangeOutcome ExchangeFrame(double timeoutSeconds, int writeTimeoutMs)
{
    return {CurrentLink().exchangeFrame(timeoutSeconds, writeTimeoutMs)};
}

namespace {

// One request whose reply is its echo over the first `echoWords` words.
bool exchangeWithEcho(uint16_t command, uint16_t start, int echoWords)
{
    order = command;
    FillTxBuf(command, start, 0, 0);
    CurrentLink().comecho = ExchangeFrame() && EchoMatches(CurrentLink().szReadBuf, CurrentLink().szWriteBuf, echoWords) ? 1 : 0;
    return CurrentLink().comecho == 1;
}

// The reply in szReadBuf starts with the reply word and, when `command` is
// given, answers that command (and that row, for a row read).
bool replyIs(int command = -1, int row = -1)
{
    const frame::Words w = frame::decode(CurrentLink().szReadBuf);
    return w[0] == frame::kReplyStart && (command < 0 || w[1] == command) && (row < 0 || w[2] == row);
}

// One read whose reply carries parameter words. A reply to something else
// (line noise in front of it, another start word, another command or row)
// fails like a missing one: taken as read, it would leave a row unread
// behind a read that reports success.
bool exchangeRead(uint16_t command, uint16_t start)
{
    order = command;
    FillTxBuf(command, start, 0, 0);
    if (!ExchangeFrame() || !replyIs(command, command == frame::kReadRow ? start : -1))
        return false;
    GetRxBufPara();
    CopyPPtoVars();
    return true;
}

std::vector<FrameConsumer> &consumers()
{
    static std::vector<FrameConsumer> list;
    return list;
}

} // namespace

bool WriteParameters(bool eeprom)
{
    if (!exchangeWithEcho(frame::kWriteGeneral, 0, 18))
        return false;
    for (uint16_t r = 0; r < anzVec; ++r) {
        ProcessSystemEvents();
        if (!exchangeWithEcho(frame::kWriteRow, r, 9))
            return false;
    }
    if (eeprom) {
        const bool stored = exchangeWithEcho(frame::kStoreEeprom, 0, 2);
        // The sensor needs the time to program its EEPROM, echo or not.
        PauseProcessingEvents(0.5);
        return stored;
    }
    return true;
}

bool ReadParameters(bool eeprom)
{
    CurrentLink().comecho = 1;
    if (eeprom && !exchangeWithEcho(frame::kLoadEeprom, 0, 2))
        return false;
    // A missing answer to the general read ends the read only after the
    // first row, as the sensor has always seen it.
    if (!exchangeRead(frame::kReadGeneral, 0))
        CurrentLink().comecho = 0;
    for (uint16_t r = 0; r < anzVec; ++r) {
        if (!exchangeRead(frame::kReadRow, r))
            CurrentLink().comecho = 0;
        if (CurrentLink().comecho == 0)
            return false;
    }
    return true;
}

bool GetDataFrame()
{
    order = frame::kDataRequest;
    FillTxBuf(frame::kDataRequest, 0, 0, 0);
    // A frame without the reply word is not the sensor's measurement (noise
    // on the line, or a reply out of step): shown or recorded, it would
    // pass for one.
    if (!ExchangeFrame() || !replyIs())
        return false;
    GetRxBufData();
    CopyDatatoVars();
    return true;
}

void StopAutoSend()
{
    order = frame::kAutoSend;
    FillTxBuf(frame::kAutoSend, 0, 0, 0);
    FlushLink();
    SendFrame();
}

namespace {

bool readVersion(double timeoutSeconds, int writeTimeoutMs)
{
    StopAutoSend();
    PauseProcessingEvents(0.1);
    order = frame::kVersion;
    FillTxBuf(frame::kVersion, 0, 0, 0);
    if (CurrentLink().comprotocol != PROTOCOL_TCP)
        CurrentLink().dataSize = 0;
    if (!ExchangeFrame(timeoutSeconds, writeTimeoutMs))
        return false;
    std::memset(CurrentLink().version, 0, sizeof CurrentLink().version);
    std::memcpy(CurrentLink().version, CurrentLink().szReadBuf, frame::kBytes);
    return true;
}

} // namespace

bool ReadVersion()
{
    const bool tcp = CurrentLink().comprotocol == PROTOCOL_TCP;
    return readVersion(tcp ? kVersionTimeoutTcp : kReplyTimeout, tcp ? kVersionWriteTimeoutMs : kWriteTimeoutMs);
}

bool ReadVersion(double timeoutSeconds)
{
    return readVersion(timeoutSeconds, static_cast<int>(timeoutSeconds * 1000));
}

void AddFrameConsumer(FrameConsumer consumer) { consumers().push_back(std::move(consumer)); }

void ClearFrameConsumers() { consumers().clear(); }

void HandFrameToConsumers()
{
    for (const FrameConsumer &c : consumers())
        c();
}
