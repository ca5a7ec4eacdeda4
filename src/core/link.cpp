#include "core/link.h"

#include "core/deadline.h"
#include "core/frame.h"
#include "core/transport.h"

#include <QEventLoop>
#include <algorithm>
#include <cstring>

uint16_t comprotocol = PROTOCOL_RS232;
uint16_t comport = 1;
QString comportPath;
QString ipBuf;
QString portNumStr;
int32_t portNum = 0;
uint32_t g_hconversation = 0;
uint16_t tcpcon = 0;
int16_t ret = 0;
QString szStatus;
uint8_t szWriteBuf[1024];
uint8_t szReadBuf[1024];
int32_t dataSize = 0;
int32_t bytesToRead = 0;
int32_t bytesRead = 0;
int16_t nBytesW = 0;
double tstart = 0, tdiff = 0;

LinkSettings LinkSettings::inUse() { return {comprotocol, comport, comportPath, ipBuf, portNumStr, portNum}; }

void LinkSettings::use() const
{
    comprotocol = protocol;
    comport = port;
    comportPath = device;
    ipBuf = host;
    portNumStr = portText;
    portNum = portNumber;
}

namespace {

SerialTransport *serial()
{
    static SerialTransport *s = new SerialTransport;
    return s;
}

TcpTransport *tcp()
{
    static TcpTransport *t = [] {
        auto *t = new TcpTransport;
        // Connected first, so the callback has taken the bytes in before
        // a waiting loop looks at the counters.
        QObject::connect(t, &Transport::readyRead, t,
                         [] { ClientTCPCB(g_hconversation, TCP_DATAREADY, 0, nullptr); });
        QObject::connect(t, &Transport::disconnected, t, [] {
            if (tcpcon)
                ClientTCPCB(g_hconversation, TCP_DISCONNECT, 0, nullptr);
        });
        return t;
    }();
    return t;
}

uint32_t conversationCounter = 0;
int waitDepth = 0;
bool streamReceive = false;
LinkFrameObserver frameObserver;

void report(LinkEvent kind, const uint8_t *bytes, int count, double limit, bool linkOpen)
{
    if (frameObserver)
        frameObserver(LinkFrameEvent{kind, bytes, count, limit, linkOpen});
}

} // namespace

Transport *activeTransport()
{
    if (comprotocol == PROTOCOL_TCP)
        return tcpcon ? static_cast<Transport *>(tcp()) : nullptr;
    return serial()->isOpen() ? static_cast<Transport *>(serial()) : nullptr;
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
        "UnableToRegisterService", "UnableToEstablishConnection", "ExistingServer", "FailedToConnect",
        "ServerNotRegistered", "TooManyConversations", "ReadFailed", "WriteFailed", "InvalidParameter",
        "OutOfMemory", "TimeOutError ", "NoConnectionEstablished ", "GeneralIOErr", "ConnectionClosed",
        "UnableToLoadWinsockDLL", "IncorrectWinsockDLLVersion", "NetworkSubsystemNotReady ",
        "ConnectionsStillOpen", "DisconnectPending", "InfoNotAvailable",
    };
    if (code <= -1 && code >= -20)
        return QString::fromLatin1(texts[-code - 1]);
    return QStringLiteral("Connection to server failed");
}

LinkHooks &linkHooks()
{
    static LinkHooks hooks;
    return hooks;
}

void SetStatusText(const QString &text)
{
    if (linkHooks().status)
        linkHooks().status(text);
}

// ------------------------------------------------------------ opening

void CloseRS232() { serial()->close(); }

void CloseTCP_IP()
{
    if (tcpcon)
        tcp()->close();
    tcpcon = 0;
    g_hconversation = 0;
}

void InitRS232()
{
    run::poll = 0;
    serial()->close();
    const QString device = comportPath.isEmpty() ? (comport >= 1 && comport <= 256 ? serialDeviceForPort(comport)
                                                                                  : QString())
                                                 : comportPath;
    ret = static_cast<int16_t>(serial()->open(device));
    if (ret < 0) {
        szStatus = rs232ErrorText(ret);
        if (!serial()->failureReason().isEmpty())
            szStatus += QStringLiteral(": ") + serial()->failureReason();
        SetStatusText(szStatus);
        return;
    }
    // The serial settings are fixed at open; flush what a previous user left.
    serial()->flush();
}

void InitTCP_IP(int connectTimeoutMs)
{
    if (tcpcon)
        CloseTCP_IP();
    if (linkHooks().busy)
        linkHooks().busy(true);
    ret = static_cast<int16_t>(tcp()->connectTo(ipBuf, portNum, connectTimeoutMs));
    if (linkHooks().busy)
        linkHooks().busy(false);
    if (ret < 0) {
        szStatus = tcpErrorText(ret);
        SetStatusText(szStatus);
        tcpcon = 0;
        g_hconversation = 0;
        return;
    }
    g_hconversation = ++conversationCounter;
    tcpcon = 1;
}

// ------------------------------------------------------------ TCP callback

int ClientTCPCB(uint32_t, int eventType, int, void *)
{
    switch (eventType) {
    case TCP_DATAREADY: {
        if (streamReceive)
            break; // the stream's reader takes them
        // Only a TCP wait that was armed for a reply that fits the buffer
        // may take bytes in; after a serial wait the counters describe the
        // serial queue and say nothing about where TCP bytes would go.
        const bool awaited = comprotocol == PROTOCOL_TCP && bytesToRead > 0 && dataSize >= bytesToRead &&
                             dataSize <= static_cast<int32_t>(sizeof szReadBuf);
        while (awaited && bytesToRead > 0) {
            const int offset = dataSize - bytesToRead;
            bytesRead = static_cast<int32_t>(tcp()->read(reinterpret_cast<char *>(szReadBuf) + offset, bytesToRead));
            if (bytesRead <= 0)
                break; // the rest comes with the next data-ready
            bytesToRead -= bytesRead;
        }
        // Bytes nobody waits for (unsolicited, or behind a complete reply)
        // are read and dropped, so they cannot be taken for the next reply.
        if (!awaited || bytesToRead <= 0) {
            char scratch[1024];
            while (tcp()->bytesAvailable() > 0 && tcp()->read(scratch, sizeof scratch) > 0) {
            }
        }
        break;
    }
    case TCP_DISCONNECT:
        g_hconversation = 0;
        tcpcon = 0;
        if (linkHooks().serverClosed)
            linkHooks().serverClosed();
        break;
    default:
        break;
    }
    return 0;
}

// ------------------------------------------------------------ transactions

void FlushLink()
{
    if (comprotocol == PROTOCOL_RS232)
        serial()->flush();
}

bool SendFrame(int writeTimeoutMs)
{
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
    const bool sent = WaitUntil([t] { return !t->isOpen() || t->bytesToWrite() == 0; }, limit) && t->isOpen();
    report(sent ? LinkEvent::Sent : LinkEvent::NotSent, szWriteBuf, frame::kBytes, limit, t->isOpen());
    return sent;
}

void SetLinkFrameObserver(LinkFrameObserver observer) { frameObserver = std::move(observer); }

void ReportReceivedFrame(const uint8_t *bytes) { report(LinkEvent::Received, bytes, frame::kBytes, 0, true); }

void SetStreamReceive(bool on) { streamReceive = on; }

bool StreamReceive() { return streamReceive; }

void ArmTcpWait()
{
    bytesToRead = frame::kBytes;
    dataSize = frame::kBytes;
}

namespace {
double replyWaitScale = 1.0;
}

void SetReplyWaitScale(double scale) { replyWaitScale = scale; }

void WaitForFrame(double timeoutSeconds)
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
        WaitUntil([] { return bytesToRead <= 0 || !tcpcon; }, timeoutSeconds);
        tdiff = Timer() - tstart;
        if (bytesToRead == 0)
            report(LinkEvent::Received, szReadBuf, frame::kBytes, timeoutSeconds, tcpcon != 0);
        else
            report(LinkEvent::NoReply, szReadBuf, std::clamp(dataSize - bytesToRead, 0, frame::kBytes),
                   timeoutSeconds, tcpcon != 0);
        return;
    }
    tstart = Timer();
    SerialTransport *s = serial();
    WaitUntil([s] { return s->bytesAvailable() >= frame::kBytes; }, timeoutSeconds);
    tdiff = Timer() - tstart;
    dataSize = static_cast<int32_t>(std::min<qint64>(s->bytesAvailable(), sizeof szReadBuf));
    if (dataSize > 0)
        s->read(reinterpret_cast<char *>(szReadBuf), dataSize);
    // Exactly one frame must have been waiting: fewer is a time-out, more
    // means something else is on the line.
    bytesToRead = frame::kBytes - dataSize;
    if (bytesToRead == 0)
        report(LinkEvent::Received, szReadBuf, frame::kBytes, timeoutSeconds, true);
    else
        report(LinkEvent::NoReply, szReadBuf, dataSize, timeoutSeconds, s->isOpen());
}

// ------------------------------------------------------------ waiting

bool WaitUntil(const std::function<bool()> &done, double timeoutSeconds)
{
    if (done())
        return true;
    QEventLoop loop;
    auto check = [&] {
        if (done())
            loop.quit();
    };
    for (Transport *t : {static_cast<Transport *>(serial()), static_cast<Transport *>(tcp())}) {
        QObject::connect(t, &Transport::readyRead, &loop, check);
        QObject::connect(t, &Transport::disconnected, &loop, check);
        QObject::connect(t, &Transport::bytesWritten, &loop, check);
    }
    const Deadline deadline(loop, timeoutSeconds);
    ++waitDepth;
    loop.exec();
    --waitDepth;
    return done();
}

bool InsideWait() { return waitDepth > 0; }

void PauseProcessingEvents(double seconds)
{
    WaitUntil([] { return false; }, seconds);
}
