#include "core/link.h"

#include "core/deadline.h"
#include "core/frame.h"
#include "core/replyread.h"
#include "core/sensor.h"
#include "core/transport.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

double replyWaitScale = 1.0;

} // namespace

// ------------------------------------------------------------ settings

LinkSettings LinkSettings::inUse()
{
    const SensorLink &l = CurrentLink();
    return {l.comprotocol, l.comport, l.comportPath, l.ipBuf, l.portNumStr, l.portNum};
}

void LinkSettings::use() const
{
    SensorLink &l = CurrentLink();
    l.comprotocol = protocol;
    l.comport = port;
    l.comportPath = device;
    l.ipBuf = host;
    l.portNumStr = portText;
    l.portNum = portNumber;
}

QString exchangeFailureText(ExchangeFailure f)
{
    switch (f) {
    case ExchangeFailure::None: return {};
    case ExchangeFailure::NotOpen: return QStringLiteral("link not open");
    case ExchangeFailure::NotSent: return QStringLiteral("frame not sent");
    case ExchangeFailure::Timeout: return QStringLiteral("TIMEOUT");
    case ExchangeFailure::Closed: return QStringLiteral("link closed");
    case ExchangeFailure::Busy: return QStringLiteral("link busy");
    }
    return {};
}

// ------------------------------------------------------------ token

LinkToken::LinkToken(LinkToken &&other) noexcept : link_(other.link_)
{
    other.link_.clear();
}

LinkToken &LinkToken::operator=(LinkToken &&other) noexcept
{
    if (this != &other) {
        release();
        link_ = other.link_;
        other.link_.clear();
    }
    return *this;
}

LinkToken::~LinkToken()
{
    release();
}

void LinkToken::release()
{
    if (SensorLink *l = link_.data()) {
        link_.clear();
        l->giveBack();
    }
}

LinkToken SensorLink::take()
{
    if (busy_)
        return {};
    busy_ = true;
    emit busyChanged(true);
    return LinkToken(this);
}

void SensorLink::giveBack()
{
    busy_ = false;
    emit busyChanged(false);
}

// ------------------------------------------------------------ the object

SensorLink::SensorLink(QObject *parent) : QObject(parent), exchangeTimer_(new QTimer(this))
{
    exchangeTimer_->setSingleShot(true);
    exchangeTimer_->setTimerType(Qt::PreciseTimer);
    connect(exchangeTimer_, &QTimer::timeout, this, [this] {
        if (!exchange_.active)
            return;
        if (!exchange_.written) {
            Transport *t = activeTransport();
            report(LinkEvent::NotSent, szWriteBuf, frame::kBytes, exchange_.writeLimit, t && t->isOpen());
            finishExchange(ExchangeFailure::NotSent);
            return;
        }
        endReplyWait();
    });
}

SensorLink::~SensorLink()
{
    if (tcp_)
        tcp_->close();
    if (serial_)
        serial_->close();
}

SensorLink &CurrentLink()
{
    return CurrentSensor().link();
}

void SensorLink::report(LinkEvent kind, const uint8_t *bytes, int count, double limit, bool linkOpen)
{
    if (observer_)
        observer_(LinkFrameEvent{kind, bytes, count, limit, linkOpen});
}

void SensorLink::reportReceivedFrame(const uint8_t *bytes)
{
    report(LinkEvent::Received, bytes, frame::kBytes, 0, true);
}

void SensorLink::wire(Transport *t)
{
    // Connected first, so the callback has taken the bytes in before a
    // waiting loop looks at the counters.
    connect(t, &Transport::readyRead, this, [this, t] {
        if (t == tcp_)
            tcpCallback(TCP_DATAREADY);
        onActivity();
    });
    connect(t, &Transport::bytesWritten, this, [this] { onActivity(); });
    connect(t, &Transport::disconnected, this,
            [this, t] { lost(t, QStringLiteral("the sensor closed the connection")); });
}

void SensorLink::lost(Transport *t, const QString &reason)
{
    if (t != tcp_ || !tcpcon)
        return; // an old connection, or one we closed ourselves
    tcpCallback(TCP_DISCONNECT);
    wasLost_ = true;
    if (exchange_.active) {
        tdiff = Timer() - tstart;
        report(exchange_.written ? LinkEvent::NoReply : LinkEvent::NotSent, exchange_.written ? szReadBuf : szWriteBuf,
               exchange_.written ? std::clamp(dataSize - bytesToRead, 0, frame::kBytes) : frame::kBytes,
               exchange_.written ? exchange_.replyTimeout : exchange_.writeLimit, false);
        finishExchange(ExchangeFailure::Closed);
    }
    if (!reportLoss_)
        return;
    // Qt's socket code is still on the stack: whoever shows the loss (a
    // popup, a nested loop) must run after it has returned.
    QMetaObject::invokeMethod(
        this, [this, reason] { emit linkLost(reason); }, Qt::QueuedConnection);
}

void SensorLink::tcpCallback(int eventType)
{
    switch (eventType) {
    case TCP_DATAREADY: {
        if (streamReceive_ || !tcp_)
            break; // the stream's reader takes them
        // Only a TCP wait that was armed for a reply that fits the buffer
        // may take bytes in; after a serial wait the counters describe the
        // serial queue and say nothing about where TCP bytes would go.
        TcpTransport *tcp = tcp_;
        const ReplyTake taken = takeReplyBytes(
            szReadBuf, static_cast<int>(sizeof szReadBuf), dataSize, comprotocol == PROTOCOL_TCP ? bytesToRead : 0,
            [tcp](char *into, long long n) { return tcp->bytesAvailable() > 0 ? tcp->read(into, n) : 0; });
        if (comprotocol == PROTOCOL_TCP) {
            bytesToRead = taken.due;
            bytesRead = taken.lastRead;
        }
        strayBytes_ += taken.dropped;
        break;
    }
    case TCP_DISCONNECT:
        g_hconversation = 0;
        tcpcon = 0;
        ++generation_;
        break;
    default: break;
    }
}

void SensorLink::setStreamReceive(bool on)
{
    streamReceive_ = on;
    if (tcp_)
        tcp_->setReadLimit(on ? kStreamHeldBytes : 0);
}

// ------------------------------------------------------------ opening

bool SensorLink::isOpen() const
{
    return activeTransport() != nullptr;
}

Transport *SensorLink::activeTransport() const
{
    if (comprotocol == PROTOCOL_TCP)
        return tcpcon && tcp_ ? static_cast<Transport *>(tcp_) : nullptr;
    return serial_ && serial_->isOpen() ? static_cast<Transport *>(serial_) : nullptr;
}

void SensorLink::closeRS232()
{
    if (serial_ && serial_->isOpen()) {
        serial_->close();
        ++generation_;
    }
}

void SensorLink::closeTCP()
{
    if (tcp_ && tcp_->connecting())
        tcp_->abortConnect();
    if (tcpcon && tcp_) {
        tcp_->close();
        ++generation_;
    }
    tcpcon = 0;
    g_hconversation = 0;
}

void SensorLink::close()
{
    closeTCP();
    closeRS232();
}

void SensorLink::initRS232()
{
    poll = 0;
    closeRS232();
    // A fresh port object for each opening: nothing of the last one's
    // signals can reach the new one.
    if (serial_) {
        serial_->disconnect(this);
        serial_->deleteLater();
    }
    serial_ = new SerialTransport(this);
    wire(serial_);
    const QString device = comportPath.isEmpty()
                               ? (comport >= 1 && comport <= 256 ? serialDeviceForPort(comport) : QString())
                               : comportPath;
    ret = static_cast<int16_t>(serial_->open(device));
    ++generation_;
    wasLost_ = false;
    if (ret < 0) {
        szStatus = rs232ErrorText(ret);
        openFailure_ = szStatus;
        if (!serial_->failureReason().isEmpty()) {
            szStatus += QStringLiteral(": ") + serial_->failureReason();
            openFailure_ = szStatus;
        }
        setStatusText(szStatus);
        return;
    }
    openFailure_.clear();
    // The serial settings are fixed at open; flush what a previous user left.
    serial_->flush();
}

void SensorLink::newTcpTransport()
{
    closeTCP();
    // A new socket for each connection: the old one may still be inside
    // Qt's code (a disconnect it has not finished), and whatever it does
    // there must not touch the new conversation.
    if (tcp_) {
        tcp_->disconnect(this);
        tcp_->deleteLater();
    }
    tcp_ = new TcpTransport(this);
    wire(tcp_);
}

void SensorLink::initTCP(int connectTimeoutMs)
{
    newTcpTransport();
    emit connectingChanged(true);
    const int code = tcp_->connectTo(ipBuf, portNum, connectTimeoutMs);
    emit connectingChanged(false);
    tcpOpenEnded(code);
}

void SensorLink::startTCP(int connectTimeoutMs)
{
    newTcpTransport();
    TcpTransport *t = tcp_;
    connect(t, &TcpTransport::connectFinished, this, [this, t](int code) {
        if (t != tcp_)
            return;
        tcpOpenEnded(code);
        emit tcpOpened(ret >= 0);
    });
    t->startConnect(ipBuf, portNum, connectTimeoutMs);
}

bool SensorLink::tcpOpening() const
{
    return tcp_ && tcp_->connecting();
}

void SensorLink::tcpOpenEnded(int code)
{
    ret = static_cast<int16_t>(code);
    ++generation_;
    wasLost_ = false;
    if (ret < 0) {
        szStatus = tcpErrorText(ret);
        openFailure_ = szStatus.trimmed();
        if (!tcp_->failureReason().isEmpty())
            openFailure_ += QStringLiteral(": ") + tcp_->failureReason();
        // The code the operator may look up, and the system's reason.
        setStatusText(openFailure_);
        tcpcon = 0;
        g_hconversation = 0;
        return;
    }
    openFailure_.clear();
    g_hconversation = ++conversationCounter_;
    tcpcon = 1;
}

// ------------------------------------------------------------ frames

void SensorLink::flush()
{
    if (comprotocol == PROTOCOL_RS232 && serial_)
        serial_->flush();
}

void SensorLink::armTcpWait()
{
    bytesToRead = frame::kBytes;
    dataSize = frame::kBytes;
}

bool SensorLink::sendFrame(int writeTimeoutMs)
{
    if (WaitsCancelled())
        return false; // the program is ending
    Transport *t = activeTransport();
    const qint64 n = t ? t->write(reinterpret_cast<const char *>(szWriteBuf), frame::kBytes) : -1;
    nBytesW = static_cast<int16_t>(n);
    const double limit = writeTimeoutMs / 1000.0;
    if (n != frame::kBytes) {
        report(LinkEvent::NotSent, szWriteBuf, frame::kBytes, limit, t && t->isOpen());
        return false;
    }
    // Both transports write from the event loop; a frame that has not left
    // within the write time-out is a failed write.
    const uint64_t generation = generation_;
    const bool sent =
        WaitUntil([this, t, generation] { return generation != generation_ || !t->isOpen() || t->bytesToWrite() == 0; },
                  limit) &&
        generation == generation_ && t->isOpen();
    report(sent ? LinkEvent::Sent : LinkEvent::NotSent, szWriteBuf, frame::kBytes, limit,
           generation == generation_ && t->isOpen());
    return sent;
}

bool SensorLink::sendAsync(const uint8_t *request, int writeTimeoutMs)
{
    if (WaitsCancelled() || exchange_.active || sendWatch_ || !isOpen())
        return false;
    if (request != szWriteBuf)
        std::memcpy(szWriteBuf, request, frame::kBytes);
    flush();
    Transport *t = activeTransport();
    const double limit = writeTimeoutMs / 1000.0;
    const qint64 n = t->write(reinterpret_cast<const char *>(szWriteBuf), frame::kBytes);
    nBytesW = static_cast<int16_t>(n);
    // Everything of this send hangs on `watch`: gone with it, nothing of
    // it can reach a later send.
    QObject *watch = new QObject(this);
    sendWatch_ = watch;
    const QPointer<Transport> tp(t);
    const uint64_t generation = generation_;
    const bool written = n == frame::kBytes;
    auto look = [this, watch, tp, generation, limit, written](bool timeUp) {
        if (sendWatch_ != watch)
            return;
        const bool open = tp && generation == generation_ && tp->isOpen();
        const bool out = written && open && tp->bytesToWrite() == 0;
        if (!out && open && written && !timeUp)
            return; // still leaving
        sendWatch_ = nullptr;
        watch->deleteLater();
        report(out ? LinkEvent::Sent : LinkEvent::NotSent, szWriteBuf, frame::kBytes, limit, open);
        emit sendFinished(out);
    };
    auto *timer = new QTimer(watch);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, watch, [look] { look(true); });
    connect(t, &Transport::bytesWritten, watch, [look] { look(false); });
    connect(t, &Transport::disconnected, watch, [look] { look(false); });
    timer->start(std::max(0, writeTimeoutMs));
    // Told from the event loop like every other outcome, also when the
    // transport wrote at once or not at all.
    QMetaObject::invokeMethod(
        watch, [look] { look(false); }, Qt::QueuedConnection);
    return true;
}

void SensorLink::readSerialReply()
{
    dataSize = static_cast<int32_t>(std::min<qint64>(serial_ ? serial_->bytesAvailable() : 0, sizeof szReadBuf));
    if (dataSize > 0)
        serial_->read(reinterpret_cast<char *>(szReadBuf), dataSize);
    // Exactly one frame must have been waiting: fewer is a time-out, more
    // means something else is on the line.
    bytesToRead = frame::kBytes - dataSize;
}

void SensorLink::waitForFrame(double timeoutSeconds)
{
    timeoutSeconds *= replyWaitScale;
    if (comprotocol == PROTOCOL_TCP) {
        tstart = Timer();
        if (!tcpcon) {
            // Nothing can arrive: the reply is missing, without waiting.
            tdiff = 0;
            report(LinkEvent::NoReply, szReadBuf, 0, timeoutSeconds, false);
            return;
        }
        WaitUntil([this] { return bytesToRead <= 0 || !tcpcon; }, timeoutSeconds);
        tdiff = Timer() - tstart;
        if (bytesToRead == 0)
            report(LinkEvent::Received, szReadBuf, frame::kBytes, timeoutSeconds, tcpcon != 0);
        else
            report(LinkEvent::NoReply, szReadBuf, std::clamp(dataSize - bytesToRead, 0, frame::kBytes), timeoutSeconds,
                   tcpcon != 0);
        return;
    }
    tstart = Timer();
    SerialTransport *s = serial_;
    WaitUntil([s] { return !s || s->bytesAvailable() >= frame::kBytes; }, timeoutSeconds);
    tdiff = Timer() - tstart;
    readSerialReply();
    if (bytesToRead == 0)
        report(LinkEvent::Received, szReadBuf, frame::kBytes, timeoutSeconds, true);
    else
        report(LinkEvent::NoReply, szReadBuf, dataSize, timeoutSeconds, s && s->isOpen());
}

bool SensorLink::exchangeAsync(const uint8_t *request, double timeoutSeconds, int writeTimeoutMs)
{
    if (exchange_.active || !isOpen())
        return false;
    if (request != szWriteBuf)
        std::memcpy(szWriteBuf, request, frame::kBytes);
    flush();
    // Armed before the frame goes out: the reply may come in the very
    // event-loop pass that writes it.
    if (comprotocol == PROTOCOL_TCP)
        armTcpWait();
    else
        dataSize = 0;
    exchange_ = Exchange{true, false, timeoutSeconds * replyWaitScale, writeTimeoutMs / 1000.0, exchange_.id + 1};
    Transport *t = activeTransport();
    // Started first: a transport that sends at once may tell so while it
    // writes, and the wait for the reply begins there.
    exchangeTimer_->start(std::max(0, writeTimeoutMs));
    const qint64 n = t->write(reinterpret_cast<const char *>(szWriteBuf), frame::kBytes);
    nBytesW = static_cast<int16_t>(n);
    if (n != frame::kBytes) {
        // Told once, below; the write timer would tell it again.
        exchangeTimer_->stop();
        report(LinkEvent::NotSent, szWriteBuf, frame::kBytes, exchange_.writeLimit, t->isOpen());
        // Told from the event loop like every other outcome, so a caller
        // always meets it after it has returned from here.
        const uint64_t id = exchange_.id;
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (exchange_.active && exchange_.id == id)
                    finishExchange(ExchangeFailure::NotSent);
            },
            Qt::QueuedConnection);
        return true;
    }
    onActivity(); // a transport may have written at once
    return true;
}

void SensorLink::onActivity()
{
    if (exchange_.active) {
        Transport *t = activeTransport();
        if (!exchange_.written && t && (t->bytesToWrite() == 0 || bytesToRead == 0)) {
            exchange_.written = true;
            report(LinkEvent::Sent, szWriteBuf, frame::kBytes, exchange_.writeLimit, true);
            tstart = Timer();
            exchangeTimer_->start(static_cast<int>(std::lround(exchange_.replyTimeout * 1000.0)));
        }
        const bool replyIn =
            comprotocol == PROTOCOL_TCP ? bytesToRead == 0 : serial_ && serial_->bytesAvailable() >= frame::kBytes;
        if (exchange_.written && replyIn)
            endReplyWait();
    }
    WakeWaits();
}

void SensorLink::endReplyWait()
{
    // The pause before the next request counts from here, when the reply
    // was in, not from after it was logged and shown to the link monitor.
    const double in = Timer();
    tdiff = in - tstart;
    // Over a serial line the reply is taken now; exactly one frame must be
    // there (more means something else is on the line).
    if (comprotocol == PROTOCOL_RS232)
        readSerialReply();
    const bool whole = bytesToRead == 0;
    const int got = comprotocol == PROTOCOL_RS232 ? dataSize : std::clamp(dataSize - bytesToRead, 0, frame::kBytes);
    report(whole ? LinkEvent::Received : LinkEvent::NoReply, szReadBuf, whole ? frame::kBytes : got,
           exchange_.replyTimeout, comprotocol == PROTOCOL_RS232 ? isOpen() : tcpcon != 0);
    finishExchange(whole ? ExchangeFailure::None : ExchangeFailure::Timeout, in);
}

void SensorLink::finishExchange(ExchangeFailure failure, double endedAt)
{
    exchangeEndedAt_ = endedAt >= 0 ? endedAt : Timer();
    exchange_.active = false;
    exchangeTimer_->stop();
    lastFailure_ = failure;
    if (failure == ExchangeFailure::NotSent || failure == ExchangeFailure::NotOpen)
        bytesToRead = frame::kBytes;
    const bool ok = failure == ExchangeFailure::None;
    emit exchangeFinished(ok, ok ? QByteArray(reinterpret_cast<const char *>(szReadBuf), frame::kBytes) : QByteArray(),
                          exchangeFailureText(failure));
    WakeWaits();
}

void SensorLink::abandonExchange()
{
    if (exchange_.active)
        finishExchange(ExchangeFailure::Timeout);
    if (QObject *watch = sendWatch_) {
        sendWatch_ = nullptr;
        watch->deleteLater();
        emit sendFinished(false);
    }
}

ExchangeFailure SensorLink::exchangeFrame(double timeoutSeconds, int writeTimeoutMs)
{
    // The program is ending: a request now could not wait for its reply,
    // and the reply would meet whoever talks to the sensor next.
    if (WaitsCancelled()) {
        bytesToRead = frame::kBytes;
        lastFailure_ = ExchangeFailure::NotSent;
        return lastFailure_;
    }
    if (exchange_.active) {
        lastFailure_ = ExchangeFailure::Busy;
        return lastFailure_;
    }
    if (!isOpen()) {
        flush();
        report(LinkEvent::NotSent, szWriteBuf, frame::kBytes, writeTimeoutMs / 1000.0, false);
        bytesToRead = frame::kBytes;
        lastFailure_ = wasLost_ ? ExchangeFailure::Closed : ExchangeFailure::NotOpen;
        return lastFailure_;
    }
    exchangeAsync(szWriteBuf, timeoutSeconds, writeTimeoutMs);
    const uint64_t id = exchange_.id;
    WaitUntil([this, id] { return !exchange_.active || exchange_.id != id; },
              writeTimeoutMs / 1000.0 + timeoutSeconds * replyWaitScale + 1.0);
    if (exchange_.active && exchange_.id == id) // the waits were cancelled: the program ends
        finishExchange(ExchangeFailure::Timeout);
    return lastFailure_;
}

// ------------------------------------------------------------ on the current link

void InitRS232()
{
    CurrentLink().initRS232();
}
void InitTCP_IP(int connectTimeoutMs)
{
    CurrentLink().initTCP(connectTimeoutMs);
}
void CloseRS232()
{
    CurrentLink().closeRS232();
}
void CloseTCP_IP()
{
    CurrentLink().closeTCP();
}

int ClientTCPCB(uint32_t, int eventType, int, void *)
{
    CurrentLink().tcpCallback(eventType);
    return 0;
}

void FlushLink()
{
    CurrentLink().flush();
}
bool SendFrame(int writeTimeoutMs)
{
    return CurrentLink().sendFrame(writeTimeoutMs);
}
void ArmTcpWait()
{
    CurrentLink().armTcpWait();
}
void WaitForFrame(double timeoutSeconds)
{
    CurrentLink().waitForFrame(timeoutSeconds);
}
void SetReplyWaitScale(double scale)
{
    replyWaitScale = scale;
}
double ReplyWaitScale()
{
    return replyWaitScale;
}
void SetStreamReceive(bool on)
{
    CurrentLink().setStreamReceive(on);
}
bool StreamReceive()
{
    return CurrentLink().streamReceive();
}
Transport *activeTransport()
{
    return CurrentLink().activeTransport();
}
void SetLinkFrameObserver(LinkFrameObserver observer)
{
    CurrentLink().setFrameObserver(std::move(observer));
}
void ReportReceivedFrame(const uint8_t *bytes)
{
    CurrentLink().reportReceivedFrame(bytes);
}
void SetStatusText(const QString &text)
{
    CurrentLink().setStatusText(text);
}

// ------------------------------------------------------------ error texts

QString rs232ErrorText(int code)
{
    switch (code) {
    case -1: return QStringLiteral("Unknown system error");
    case -2: return QStringLiteral("Invalid port number");
    case -3: return QStringLiteral("Port is not open");
    case -4: return QStringLiteral("Unknown I/0 error");
    case -6: return QStringLiteral("No serial port found");
    case -7: return QStringLiteral("Cannot open port");
    case -99: return QStringLiteral("Timeout");
    default: return QStringLiteral("RS-232 error!");
    }
}

QString tcpErrorText(int code)
{
    static const char *const texts[] = {
        "UnableToRegisterService",
        "UnableToEstablishConnection",
        "ExistingServer",
        "FailedToConnect",
        "ServerNotRegistered",
        "TooManyConversations",
        "ReadFailed",
        "WriteFailed",
        "InvalidParameter",
        "OutOfMemory",
        "TimeOutError ",
        "NoConnectionEstablished ",
        "GeneralIOErr",
        "ConnectionClosed",
        "UnableToLoadWinsockDLL",
        "IncorrectWinsockDLLVersion",
        "NetworkSubsystemNotReady ",
        "ConnectionsStillOpen",
        "DisconnectPending",
        "InfoNotAvailable",
    };
    if (code <= -1 && code >= -20)
        return QString::fromLatin1(texts[-code - 1]);
    return QStringLiteral("Connection to server failed");
}

// ------------------------------------------------------------ waiting

namespace
{

struct RunningWait {
    QEventLoop *loop;
    const std::function<bool()> *done;
};
std::vector<RunningWait> runningWaits;
bool waitsCancelled = false;

} // namespace

void WakeWaits()
{
    // A check may end its loop only; the loops themselves return in order.
    for (size_t i = 0; i < runningWaits.size(); ++i) {
        const RunningWait w = runningWaits[i];
        if (waitsCancelled || (*w.done)())
            w.loop->quit();
    }
}

bool WaitUntil(const std::function<bool()> &done, double timeoutSeconds)
{
    if (done() || waitsCancelled)
        return done();
    QEventLoop loop;
    const Deadline deadline(loop, timeoutSeconds);
    runningWaits.push_back({&loop, &done});
    loop.exec();
    runningWaits.erase(std::find_if(runningWaits.begin(), runningWaits.end(),
                                    [&loop](const RunningWait &w) { return w.loop == &loop; }));
    return done();
}

bool InsideWait()
{
    return !runningWaits.empty();
}

void PauseProcessingEvents(double seconds)
{
    WaitUntil([] { return false; }, seconds);
}

void PauseAfterReply(const SensorLink &link)
{
    PauseProcessingEvents(std::max(0.0, kRequestPause - (Timer() - link.exchangeEndedAt())));
}

void CancelWaits(bool on)
{
    waitsCancelled = on;
    if (on)
        WakeWaits();
}

bool WaitsCancelled()
{
    return waitsCancelled;
}
