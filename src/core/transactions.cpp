/*
 * Builds the transactions with a sensor as lists of steps and offers the blocking calls that run
 * them. A request step carries a function that fills szWriteBuf just before the frame goes out
 * and, where the result matters, a check that judges the outcome and returns an empty text when it
 * will do. Builders such as ParameterWrite() only line up steps; nothing is sent until the
 * Transaction is started, which runToEnd() does for the blocking forms. GetDataFrame() goes
 * without a Transaction and exchanges one frame directly. The stop check, its hold and the frame
 * consumers are shared by all sensors and have no lock.
 */
#include "core/transactions.h"

#include "core/base.h"
#include "core/commands.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/link.h"
#include "core/measuring.h"
#include "core/sensor.h"
#include "core/transaction.h"

#include <cstring>
#include <vector>

// Word 0 is held against the fixed start 00 AA and not against the request; the comparison with
// the request begins at byte 2. With n = 3, bytes 2 to 5 must agree, and later ones may differ.
// Both buffers must hold at least 2 * n bytes.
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

namespace
{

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

std::function<bool()> &stopCheck()
{
    // Created on the first call, so the check can be set at any time during start-up. It is empty
    // until SetTransferStopCheck() fills it.
    static std::function<bool()> check;
    return check;
}

double heldUntil = -1; // Timer() until which a stop is put off; -1 not held

// The reply in szReadBuf starts with the reply word and, when `command` is
// given, answers that command (and that row, for a row read).
bool replyIs(const Sensor &s, int command = -1, int row = -1)
{
    // A negative command or row leaves that word uncompared, so the defaults ask for the start
    // word alone.
    const frame::Words w = frame::decode(s.link().szReadBuf);
    return w[0] == frame::kReplyStart && (command < 0 || w[1] == command) && (row < 0 || w[2] == row);
}

// Builds the request for `command` as the sensor has always received it.
std::function<void(Sensor &)> request(uint16_t command, uint16_t start = 0)
{
    // Command and start are captured by value, because the function runs long after request() has
    // returned, when the step's turn comes. Until then s.order still names an earlier request.
    return [command, start](Sensor &s) {
        s.order = command;
        FillTxBuf(s, command, start, 0, 0);
    };
}

// The EEPROM store and the time the sensor needs to program its EEPROM,
// given whatever the echo was.
void addStore(Transaction &t)
{
    Transaction::Step store = EchoStep(frame::kStoreEeprom, 0, TransferStop::Store);
    store.stopCheck = true;
    // The store may have reached the sensor although its echo failed, so the pause must still run
    // before anything else is sent. The transaction ends as failed all the same.
    store.goOnAfterFailure = true;
    t.add(store);
    Transaction::Step pause;
    pause.kind = Transaction::Step::Pause;
    pause.seconds = 0.5;
    t.add(pause);
}

Transaction::Step loadStep()
{
    Transaction::Step load = EchoStep(frame::kLoadEeprom, 0, TransferStop::Load);
    // A failed echo ends the transaction here, since goOnAfterFailure stays off: ParameterRead()
    // must not go on to read a RAM that the EEPROM may not have been loaded into.
    load.stopCheck = true;
    return load;
}

std::vector<FrameConsumer> &consumers()
{
    static std::vector<FrameConsumer> list;
    return list;
}

} // namespace

void SetTransferStopCheck(std::function<bool()> check)
{
    stopCheck() = std::move(check);
}

bool TransferStopDue()
{
    // The first test keeps an empty function from being called, which would throw. A hold of 10 s
    // taken at Timer() = 20 makes this false until 30; from then on a stop is due even if the
    // TransferStopHeld still lives.
    return stopCheck() && stopCheck()() && !(heldUntil >= 0 && Timer() < heldUntil);
}

// The deadline in force is saved before the body replaces it, so holds can be nested. The newest
// one alone counts while it lives.
TransferStopHeld::TransferStopHeld(double limitSeconds) : previousUntil_(heldUntil)
{
    heldUntil = Timer() + limitSeconds;
}

// Puts back the outer hold's deadline, or -1 when there was none. Nested holds must therefore end
// in the reverse order of their making, as scopes do.
TransferStopHeld::~TransferStopHeld()
{
    heldUntil = previousUntil_;
}

Transaction::Step EchoStep(uint16_t command, uint16_t start, TransferStop::Step where, int row)
{
    Transaction::Step st;
    st.where = where;
    st.row = row;
    st.build = request(command, start);
    // The reply is compared with szWriteBuf itself, so the request must still be there unchanged
    // when the reply is judged. The request also decides how many words have to match. Without a
    // whole reply nothing is compared, and the link's own reason is passed on.
    st.check = [](Sensor &s, const ExchangeOutcome &outcome) {
        SensorLink &l = s.link();
        l.comecho = outcome && EchoMatches(l.szReadBuf, l.szWriteBuf, frame::echoWords(l.szWriteBuf)) ? 1 : 0;
        return l.comecho == 1 ? QString() : failureReason(outcome, "echo differs");
    };
    return st;
}

// A reply to something else (line noise in front of it, another start
// word, another command or row) fails like a missing one: taken as read, it
// would leave a row unread behind a read that reports success.
Transaction::Step ReadStep(uint16_t command, uint16_t start, TransferStop::Step where, int row)
{
    Transaction::Step st;
    st.where = where;
    st.row = row;
    st.build = request(command, start);
    // For a row read, start is the row asked for, and word 2 of the reply must repeat it. For
    // other commands -1 leaves that word unchecked.
    const int replyRow = command == frame::kReadRow ? start : -1;
    st.check = [command, replyRow](Sensor &s, const ExchangeOutcome &outcome) {
        if (!outcome || !replyIs(s, command, replyRow)) {
            // comecho is only ever cleared here, not set: ParameterRead() sets it to 1 at the
            // beginning, and a failed general read must stay visible although a good row follows
            // it.
            s.link().comecho = 0;
            return failureReason(outcome, "wrong reply");
        }
        // Reached only with a reply that passed the checks above, so a refused one leaves the
        // parameters as the steps before it left them.
        GetRxBufPara(s);
        CopyPPtoVars(s);
        return QString();
    };
    return st;
}

// The store comes last, and neither the general step nor a row step goes on after a failure, so
// the EEPROM is written only when every frame before it was echoed. If row 5 fails, rows 0 to 4
// are already changed in the sensor's RAM, but the EEPROM is not.
std::unique_ptr<Transaction> ParameterWrite(Sensor &s, bool eeprom)
{
    auto t = std::make_unique<Transaction>(s);
    Transaction::Step general = EchoStep(frame::kWriteGeneral, 0, TransferStop::General);
    general.stopCheck = true;
    t->add(general);
    for (uint16_t r = 0; r < anzVec; ++r) {
        Transaction::Step row = EchoStep(frame::kWriteRow, r, TransferStop::Row, r);
        row.stopCheck = true;
        t->add(row);
    }
    if (eeprom)
        addStore(*t);
    return t;
}

std::unique_ptr<Transaction> ParameterRead(Sensor &s, bool eeprom)
{
    auto t = std::make_unique<Transaction>(s);
    t->setOnBegin([](Sensor &sensor) { sensor.link().comecho = 1; });
    if (eeprom)
        t->add(loadStep());
    // A missing answer to the general read ends the read only after the
    // first row, as the sensor has always seen it.
    Transaction::Step general = ReadStep(frame::kReadGeneral, 0, TransferStop::General);
    general.stopCheck = true;
    general.goOnAfterFailure = true;
    t->add(general);
    // Each row is taken over as soon as its reply is judged. When row 12 fails, rows 0 to 11 are
    // already in the tables, and the ones behind it keep their old contents.
    for (uint16_t r = 0; r < anzVec; ++r) {
        Transaction::Step row = ReadStep(frame::kReadRow, r, TransferStop::Row, r);
        row.stopCheck = true;
        t->add(row);
    }
    return t;
}

// Changes the sensor's RAM but decodes no parameters; the program's own variables follow only with
// a read.
std::unique_ptr<Transaction> EepromLoad(Sensor &s)
{
    auto t = std::make_unique<Transaction>(s);
    t->add(loadStep());
    return t;
}

// Stores whatever the sensor's RAM holds at that moment; nothing is written into the RAM first.
std::unique_ptr<Transaction> EepromStore(Sensor &s)
{
    auto t = std::make_unique<Transaction>(s);
    addStore(*t);
    return t;
}

namespace
{

Transaction::Step stopSendingStep()
{
    Transaction::Step st;
    st.kind = Transaction::Step::Send;
    st.where = TransferStop::StopSending;
    // No check is set, so a send that fails does not end the transaction. A caller that needs to
    // know adds one, as AutoSendStop() does.
    st.build = request(frame::kAutoSend);
    return st;
}

} // namespace

std::unique_ptr<Transaction> AutoSendStop(Sensor &s)
{
    auto t = std::make_unique<Transaction>(s);
    Transaction::Step st = stopSendingStep();
    // The reason serves as the verdict: it has to be empty for a send that went out, and any other
    // text fails the step.
    st.check = [](Sensor &, const ExchangeOutcome &outcome) { return outcome.reason(); };
    t->add(st);
    return t;
}

std::unique_ptr<Transaction> VersionRead(Sensor &s, double timeoutSeconds, int writeTimeoutMs)
{
    auto t = std::make_unique<Transaction>(s);
    // Whether the stop went out does not matter: a sensor that did not get
    // it answers the version request all the same.
    t->add(stopSendingStep());
    // Frames the sensor had under way when it stopped come meanwhile.
    Transaction::Step quiet;
    quiet.kind = Transaction::Step::Pause;
    quiet.seconds = 0.1;
    t->add(quiet);
    Transaction::Step version;
    version.where = TransferStop::Version;
    version.seconds = timeoutSeconds;
    version.writeTimeoutMs = writeTimeoutMs;
    version.build = request(frame::kVersion);
    version.check = [](Sensor &sensor, const ExchangeOutcome &outcome) {
        if (!outcome)
            return outcome.reason();
        SensorLink &l = sensor.link();
        // A failed exchange has returned by now, so the earlier text stays. Clearing the whole
        // array first removes the rest of a longer old text behind the frame::kBytes bytes copied;
        // the array must be at least that long.
        std::memset(l.version, 0, sizeof l.version);
        std::memcpy(l.version, l.szReadBuf, frame::kBytes);
        return QString();
    };
    t->add(version);
    return t;
}

std::unique_ptr<Transaction> VersionRead(Sensor &s)
{
    const bool tcp = s.link().comprotocol == PROTOCOL_TCP;
    return VersionRead(s, tcp ? kVersionTimeoutTcp : kReplyTimeout, tcp ? kVersionWriteTimeoutMs : kWriteTimeoutMs);
}

namespace
{

bool runToEnd(std::unique_ptr<Transaction> t, TransferStop *stop = nullptr)
{
    const bool ok = t->run();
    // Copied before the transaction is destroyed on return, and after a success too, so the
    // caller's earlier contents do not survive.
    if (stop)
        *stop = t->stop();
    return ok;
}

} // namespace

bool WriteParameters(Sensor &s, bool eeprom, TransferStop *stop)
{
    return runToEnd(ParameterWrite(s, eeprom), stop);
}

bool ReadParameters(Sensor &s, bool eeprom, TransferStop *stop)
{
    return runToEnd(ParameterRead(s, eeprom), stop);
}

bool GetDataFrame(Sensor &s)
{
    // The same request and decoding as the measuring loops', waited for.
    BuildDataRequest(s);
    // The frame is decoded only when a whole reply came; otherwise the current values stay as they
    // were.
    return exchange(s) && TakeDataFrame(s);
}

bool StopAutoSend(Sensor &s)
{
    return runToEnd(AutoSendStop(s));
}

bool ReadVersion(Sensor &s)
{
    return runToEnd(VersionRead(s));
}

bool ReadVersion(Sensor &s, double timeoutSeconds)
{
    // The one limit serves both ways: 0.5 s gives a reply time-out of 0.5 s and a write time-out
    // of 500 ms.
    return runToEnd(VersionRead(s, timeoutSeconds, static_cast<int>(timeoutSeconds * 1000)));
}

bool WriteParameters(bool eeprom, TransferStop *stop)
{
    // The sensor is looked up once, here; the transaction keeps it even if another becomes current
    // while this call waits.
    return WriteParameters(CurrentSensor(), eeprom, stop);
}
bool ReadParameters(bool eeprom, TransferStop *stop)
{
    return ReadParameters(CurrentSensor(), eeprom, stop);
}
bool GetDataFrame()
{
    return GetDataFrame(CurrentSensor());
}
bool StopAutoSend()
{
    return StopAutoSend(CurrentSensor());
}
bool ReadVersion()
{
    return ReadVersion(CurrentSensor());
}
bool ReadVersion(double timeoutSeconds)
{
    return ReadVersion(CurrentSensor(), timeoutSeconds);
}

void AddFrameConsumer(FrameConsumer consumer)
{
    consumers().push_back(std::move(consumer));
}

void ClearFrameConsumers()
{
    consumers().clear();
}

// A consumer must not add or clear consumers while it runs: that changes the list this loop is
// walking through and can leave its iterator invalid.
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
    // Every step has its case and there is no default, so a compiler that checks switches over
    // enums can point out a step added without a text.
    switch (stop.step) {
    case TransferStop::None: return transferDoneText(send, eeprom, QTime::currentTime());
    case TransferStop::Load: where = QStringLiteral("the load of the EEPROM"); break;
    case TransferStop::General: where = QStringLiteral("the general parameters"); break;
    case TransferStop::Row: where = QStringLiteral("row %1").arg(stop.row); break;
    case TransferStop::Store: where = QStringLiteral("the store into the EEPROM"); break;
    case TransferStop::StopSending: where = QStringLiteral("the stop of automatic sending"); break;
    case TransferStop::Version: where = QStringLiteral("the version request"); break;
    case TransferStop::Factors: where = QStringLiteral("the calibration factors"); break;
    case TransferStop::TableStart: where = QStringLiteral("the start of the cube-root table"); break;
    case TransferStop::TableBlock: where = QStringLiteral("cube-root block %1").arg(stop.row); break;
    }
    const QString what = send ? QStringLiteral("Send to %1").arg(memory) : QStringLiteral("Get from %1").arg(memory);
    const QString reason = stop.reason.isEmpty() ? QStringLiteral("no reply") : stop.reason;
    // All three texts go in with one call, so a percent sign with a digit inside the reason is not
    // taken for a place marker. A read from the EEPROM that failed at row 12 without a reason
    // gives "Get from EEPROM stopped at row 12: no reply".
    return QStringLiteral("%1 stopped at %2: %3").arg(what, where, reason);
}
