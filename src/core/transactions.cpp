#include "core/transactions.h"

#include "core/base.h"
#include "core/commands.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/link.h"
#include "core/measuring.h"
#include "core/sensor.h"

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

ExchangeOutcome exchange(Sensor &s, double timeoutSeconds = kReplyTimeout, int writeTimeoutMs = kWriteTimeoutMs)
{
    return {s.link().exchangeFrame(timeoutSeconds, writeTimeoutMs)};
}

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
bool exchangeWithEcho(Sensor &s, uint16_t command, uint16_t start, QString *why = nullptr)
{
    s.order = command;
    FillTxBuf(s, command, start, 0, 0);
    const ExchangeOutcome outcome = exchange(s);
    s.link().comecho =
        outcome && EchoMatches(s.link().szReadBuf, s.link().szWriteBuf, frame::echoWords(s.link().szWriteBuf)) ? 1 : 0;
    if (s.link().comecho != 1 && why)
        *why = failureReason(outcome, "echo differs");
    return s.link().comecho == 1;
}

// The reply in szReadBuf starts with the reply word and, when `command` is
// given, answers that command (and that row, for a row read).
bool replyIs(const Sensor &s, int command = -1, int row = -1)
{
    const frame::Words w = frame::decode(s.link().szReadBuf);
    return w[0] == frame::kReplyStart && (command < 0 || w[1] == command) && (row < 0 || w[2] == row);
}

// One read whose reply carries parameter words. A reply to something else
// (line noise in front of it, another start word, another command or row)
// fails like a missing one: taken as read, it would leave a row unread
// behind a read that reports success.
bool exchangeRead(Sensor &s, uint16_t command, uint16_t start, QString *why = nullptr)
{
    s.order = command;
    FillTxBuf(s, command, start, 0, 0);
    const ExchangeOutcome outcome = exchange(s);
    if (!outcome || !replyIs(s, command, command == frame::kReadRow ? start : -1)) {
        if (why)
            *why = failureReason(outcome, "wrong reply");
        return false;
    }
    GetRxBufPara(s);
    CopyPPtoVars(s);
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

bool WriteParameters(Sensor &s, bool eeprom, TransferStop *stop)
{
    if (stop)
        *stop = {};
    QString why;
    if (stopsHere(stop, TransferStop::General, -1))
        return false;
    if (!exchangeWithEcho(s, frame::kWriteGeneral, 0, &why)) {
        noteStop(stop, TransferStop::General, -1, why);
        return false;
    }
    for (uint16_t r = 0; r < anzVec; ++r) {
        ProcessSystemEvents();
        if (stopsHere(stop, TransferStop::Row, r))
            return false;
        if (!exchangeWithEcho(s, frame::kWriteRow, r, &why)) {
            noteStop(stop, TransferStop::Row, r, why);
            return false;
        }
    }
    if (eeprom) {
        if (stopsHere(stop, TransferStop::Store, -1))
            return false;
        const bool stored = exchangeWithEcho(s, frame::kStoreEeprom, 0, &why);
        if (!stored)
            noteStop(stop, TransferStop::Store, -1, why);
        // The sensor needs the time to program its EEPROM, echo or not.
        PauseProcessingEvents(0.5);
        return stored;
    }
    return true;
}

bool ReadParameters(Sensor &s, bool eeprom, TransferStop *stop)
{
    if (stop)
        *stop = {};
    QString why;
    s.link().comecho = 1;
    if (eeprom && (stopsHere(stop, TransferStop::Load, -1) || !exchangeWithEcho(s, frame::kLoadEeprom, 0, &why))) {
        noteStop(stop, TransferStop::Load, -1, why);
        return false;
    }
    if (stopsHere(stop, TransferStop::General, -1))
        return false;
    // A missing answer to the general read ends the read only after the
    // first row, as the sensor has always seen it.
    if (!exchangeRead(s, frame::kReadGeneral, 0, &why)) {
        s.link().comecho = 0;
        noteStop(stop, TransferStop::General, -1, why);
    }
    for (uint16_t r = 0; r < anzVec; ++r) {
        if (stopsHere(stop, TransferStop::Row, r))
            return false;
        if (!exchangeRead(s, frame::kReadRow, r, &why)) {
            s.link().comecho = 0;
            noteStop(stop, TransferStop::Row, r, why);
        }
        if (s.link().comecho == 0)
            return false;
    }
    return true;
}

bool GetDataFrame(Sensor &s)
{
    // The same request and decoding as the measuring loops', waited for.
    BuildDataRequest(s);
    return exchange(s) && TakeDataFrame(s);
}

bool StopAutoSend(Sensor &s)
{
    s.order = frame::kAutoSend;
    FillTxBuf(s, frame::kAutoSend, 0, 0, 0);
    s.link().flush();
    return s.link().sendFrame(kWriteTimeoutMs);
}

namespace {

bool readVersion(Sensor &s, double timeoutSeconds, int writeTimeoutMs)
{
    StopAutoSend(s);
    PauseProcessingEvents(0.1);
    s.order = frame::kVersion;
    FillTxBuf(s, frame::kVersion, 0, 0, 0);
    if (s.link().comprotocol != PROTOCOL_TCP)
        s.link().dataSize = 0;
    if (!exchange(s, timeoutSeconds, writeTimeoutMs))
        return false;
    std::memset(s.link().version, 0, sizeof s.link().version);
    std::memcpy(s.link().version, s.link().szReadBuf, frame::kBytes);
    return true;
}

} // namespace

bool ReadVersion(Sensor &s)
{
    const bool tcp = s.link().comprotocol == PROTOCOL_TCP;
    return readVersion(s, tcp ? kVersionTimeoutTcp : kReplyTimeout, tcp ? kVersionWriteTimeoutMs : kWriteTimeoutMs);
}

bool ReadVersion(Sensor &s, double timeoutSeconds)
{
    return readVersion(s, timeoutSeconds, static_cast<int>(timeoutSeconds * 1000));
}

bool WriteParameters(bool eeprom, TransferStop *stop) { return WriteParameters(CurrentSensor(), eeprom, stop); }
bool ReadParameters(bool eeprom, TransferStop *stop) { return ReadParameters(CurrentSensor(), eeprom, stop); }
bool GetDataFrame() { return GetDataFrame(CurrentSensor()); }
bool StopAutoSend() { return StopAutoSend(CurrentSensor()); }
bool ReadVersion() { return ReadVersion(CurrentSensor()); }
bool ReadVersion(double timeoutSeconds) { return ReadVersion(CurrentSensor(), timeoutSeconds); }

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
