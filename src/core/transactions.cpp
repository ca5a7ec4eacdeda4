#include "core/transactions.h"

#include "core/base.h"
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

// Why the last exchange of a transaction step failed: the link's reason
// when no whole reply came, otherwise what was wrong with the reply.
QString failureReason(const ExchangeOutcome &outcome, const char *replyFault)
{
    return outcome ? QString::fromLatin1(replyFault) : outcome.reason();
}

void noteStop(TransferStop *stop, TransferStop::Step step, int row, const QString &reason)
{
    // The first failure is the one that counts: a read goes on for one row
    // after a failed general read.
    if (stop && stop->step == TransferStop::None)
        *stop = {step, row, reason};
}

std::function<bool()> &stopCheck()
{
    static std::function<bool()> check;
    return check;
}

double heldUntil = -1; // Timer() until which a stop is put off; -1 not held

// Whether the transfer ends before its next frame.
bool stopsHere(TransferStop *stop, TransferStop::Step step, int row)
{
    if (!stopCheck())
        return false;
    ProcessSystemEvents();
    if (!stopCheck()() || (heldUntil >= 0 && Timer() < heldUntil))
        return false;
    if (stop && stop->step == TransferStop::None)
        *stop = {step, row, QStringLiteral("stopped"), true};
    return true;
}

// One request whose reply is its echo, as far as the command's echo goes.
bool exchangeWithEcho(uint16_t command, uint16_t start, QString *why = nullptr)
{
    order = command;
    FillTxBuf(command, start, 0, 0);
    const ExchangeOutcome outcome = ExchangeFrame();
    CurrentLink().comecho =
        outcome && EchoMatches(CurrentLink().szReadBuf, CurrentLink().szWriteBuf, frame::echoWords(CurrentLink().szWriteBuf))
            ? 1
            : 0;
    if (CurrentLink().comecho != 1 && why)
        *why = failureReason(outcome, "echo differs");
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
bool exchangeRead(uint16_t command, uint16_t start, QString *why = nullptr)
{
    order = command;
    FillTxBuf(command, start, 0, 0);
    const ExchangeOutcome outcome = ExchangeFrame();
    if (!outcome || !replyIs(command, command == frame::kReadRow ? start : -1)) {
        if (why)
            *why = failureReason(outcome, "wrong reply");
        return false;
    }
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

void SetTransferStopCheck(std::function<bool()> check) { stopCheck() = std::move(check); }

TransferStopHeld::TransferStopHeld(double limitSeconds) : previousUntil_(heldUntil)
{
    heldUntil = Timer() + limitSeconds;
}

TransferStopHeld::~TransferStopHeld() { heldUntil = previousUntil_; }

bool WriteParameters(bool eeprom, TransferStop *stop)
{
    if (stop)
        *stop = {};
    QString why;
    if (stopsHere(stop, TransferStop::General, -1))
        return false;
    if (!exchangeWithEcho(frame::kWriteGeneral, 0, &why)) {
        noteStop(stop, TransferStop::General, -1, why);
        return false;
    }
    for (uint16_t r = 0; r < anzVec; ++r) {
        ProcessSystemEvents();
        if (stopsHere(stop, TransferStop::Row, r))
            return false;
        if (!exchangeWithEcho(frame::kWriteRow, r, &why)) {
            noteStop(stop, TransferStop::Row, r, why);
            return false;
        }
    }
    if (eeprom) {
        if (stopsHere(stop, TransferStop::Store, -1))
            return false;
        const bool stored = exchangeWithEcho(frame::kStoreEeprom, 0, &why);
        if (!stored)
            noteStop(stop, TransferStop::Store, -1, why);
        // The sensor needs the time to program its EEPROM, echo or not.
        PauseProcessingEvents(0.5);
        return stored;
    }
    return true;
}

bool ReadParameters(bool eeprom, TransferStop *stop)
{
    if (stop)
        *stop = {};
    QString why;
    CurrentLink().comecho = 1;
    if (eeprom && (stopsHere(stop, TransferStop::Load, -1) || !exchangeWithEcho(frame::kLoadEeprom, 0, &why))) {
        noteStop(stop, TransferStop::Load, -1, why);
        return false;
    }
    if (stopsHere(stop, TransferStop::General, -1))
        return false;
    // A missing answer to the general read ends the read only after the
    // first row, as the sensor has always seen it.
    if (!exchangeRead(frame::kReadGeneral, 0, &why)) {
        CurrentLink().comecho = 0;
        noteStop(stop, TransferStop::General, -1, why);
    }
    for (uint16_t r = 0; r < anzVec; ++r) {
        if (stopsHere(stop, TransferStop::Row, r))
            return false;
        if (!exchangeRead(frame::kReadRow, r, &why)) {
            CurrentLink().comecho = 0;
            noteStop(stop, TransferStop::Row, r, why);
        }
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

bool StopAutoSend()
{
    order = frame::kAutoSend;
    FillTxBuf(frame::kAutoSend, 0, 0, 0);
    FlushLink();
    return SendFrame();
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

QString transferDoneText(bool send, bool eeprom, const QTime &when)
{
    const QString memory = eeprom ? QStringLiteral("EEPROM") : QStringLiteral("RAM");
    const QString time = when.toString(QStringLiteral("HH:mm:ss"));
    return send ? QStringLiteral("%1 written, every frame echoed %2").arg(memory, time)
                : QStringLiteral("%1 read %2").arg(memory, time);
}

QString transferStoppedText(bool send, bool eeprom, const TransferStop &stop)
{
    const QString memory = eeprom ? QStringLiteral("EEPROM") : QStringLiteral("RAM");
    QString where;
    switch (stop.step) {
    case TransferStop::None: return transferDoneText(send, eeprom, QTime::currentTime());
    case TransferStop::Load: where = QStringLiteral("the load of the EEPROM"); break;
    case TransferStop::General: where = QStringLiteral("the general parameters"); break;
    case TransferStop::Row: where = QStringLiteral("row %1").arg(stop.row); break;
    case TransferStop::Store: where = QStringLiteral("the store into the EEPROM"); break;
    }
    const QString what = send ? QStringLiteral("Send to %1").arg(memory) : QStringLiteral("Get from %1").arg(memory);
    const QString reason = stop.reason.isEmpty() ? QStringLiteral("no reply") : stop.reason;
    return QStringLiteral("%1 stopped at %2: %3").arg(what, where, reason);
}
