// The sensor link: one object that owns the transports to one sensor, the
// link's state and its run flag, and reports what happens to it by
// signals. Each Sensor (core/sensor.h) owns one; vantor-cli's pollers and
// the tests make their own.
//
// Everything the event loop delivers (socket signals, timers, queued
// clicks, accessibility actions, the window's close) can run inside any
// wait of a transaction. So the link is used under one token: a
// transaction, a measuring or recording loop, a connection attempt, a
// search or a retry takes it for as long as it runs, and whatever finds it
// taken does not run. The link never opens a nested event loop from inside
// Qt's socket code: a lost link is reported queued, after that code has
// returned. Code that resumes after a wait or a popup compares
// generation() with what it saw before it trusts what it captured.
//
// The operations the panels call (InitRS232, SendFrame, ExchangeFrame, …)
// keep their names and act on CurrentLink().
#pragma once

#include "core/base.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

class Transport;
class SerialTransport;
class TcpTransport;
class QTimer;

enum { PROTOCOL_RS232 = 0, PROTOCOL_TCP = 1 };
enum { TCP_DATAREADY = 1, TCP_DISCONNECT = 2 };

inline constexpr int kWriteTimeoutMs = 2000;
inline constexpr int kVersionWriteTimeoutMs = 5000;
inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr double kReplyTimeout = 3.0;
inline constexpr double kVersionTimeoutTcp = 5.0;

// Where the sensor is: what a search or a reconnect keeps aside and puts
// back.
struct LinkSettings {
    uint16_t protocol = 0;
    uint16_t port = 0;
    QString device, host, portText;
    int32_t portNumber = 0;

    static LinkSettings inUse(); // of the current link
    void use() const;            // onto the current link
};

// What went over the link, for one watcher (the link monitor). The link
// only tests whether one is set, so nobody watching costs nothing.
enum class LinkEvent : uint8_t {
    Sent,     // a frame left (bytes: the 36 bytes written)
    NotSent,  // a frame could not be written (bytes: the frame meant to go)
    Received, // a whole reply came (bytes: its 36 bytes)
    NoReply,  // the wait for a reply ended without one (bytes: what did come)
};
struct LinkFrameEvent {
    LinkEvent kind;
    const uint8_t *bytes;
    int count;     // bytes at `bytes`; 36 but for NoReply
    double limit;  // seconds the write or the reply was given
    bool linkOpen; // the link was still open when it happened
};
using LinkFrameObserver = std::function<void(const LinkFrameEvent &)>;

// Why an exchange ended without a reply; None when it got one.
enum class ExchangeFailure : uint8_t { None, NotOpen, NotSent, Timeout, Closed, Busy };
QString exchangeFailureText(ExchangeFailure f);

class SensorLink;

// The right to use a link, held by one piece of work at a time. Empty when
// the link was taken already; released when it goes out of scope.
class LinkToken
{
  public:
    LinkToken() = default;
    LinkToken(LinkToken &&other) noexcept;
    LinkToken &operator=(LinkToken &&other) noexcept;
    LinkToken(const LinkToken &) = delete;
    LinkToken &operator=(const LinkToken &) = delete;
    ~LinkToken();
    explicit operator bool() const { return !link_.isNull(); }
    void release();

  private:
    friend class SensorLink;
    explicit LinkToken(SensorLink *link) : link_(link) {}
    QPointer<SensorLink> link_;
};

class SensorLink : public QObject
{
    Q_OBJECT
  public:
    explicit SensorLink(QObject *parent = nullptr);
    ~SensorLink() override;

    // --- where the sensor is
    uint16_t comprotocol = PROTOCOL_RS232; // 0 = RS-232, 1 = TCP/IP
    uint16_t comport = 1;                  // serial port number, 1 = first port
    QString comportPath;                   // device path typed by the operator; overrides comport when set
    QString ipBuf;                         // server host name or address
    QString portNumStr;                    // server port as entered
    int32_t portNum = 0;                   // server port

    // --- the state of the link, as the transactions see it
    uint32_t g_hconversation = 0;  // current TCP conversation, 0 when none
    uint16_t tcpcon = 0;           // 1 while a TCP conversation is open
    int16_t ret = 0;               // result of the last open: negative = error code
    QString szStatus;              // text of the last opening error
    uint8_t szWriteBuf[1024] = {}; // transmit frame in the first 36 bytes
    uint8_t szReadBuf[1024] = {};  // receive buffer
    int32_t dataSize = 0;          // serial: bytes queued when the wait ended; TCP: size of the awaited reply
    int32_t bytesToRead = 0;       // bytes of the awaited reply still missing; 0 = reply complete
    int32_t bytesRead = 0;         // result of the last read in the TCP callback
    int16_t nBytesW = 0;           // result of the last frame write
    double tstart = 0, tdiff = 0;  // start and elapsed time of the current reply wait
    uint16_t comecho = 0;          // 1 after a confirmed echo, 0 after a failure
    char version[40] = {};         // the sensor's version text, zero-terminated
    // Run flag of this link's measuring and recording loops.
    uint16_t poll = 0;

    // --- the token
    LinkToken take();
    bool busy() const { return busy_; }
    // Counts up whenever the link opens, closes or is lost.
    uint64_t generation() const { return generation_; }

    // --- opening and closing
    void initRS232();
    void initTCP(int connectTimeoutMs);
    // The same without waiting: tcpOpened() follows from the event loop,
    // with `ret` and openFailure() as initTCP leaves them. close() gives
    // the attempt up, and no signal follows.
    void startTCP(int connectTimeoutMs);
    bool tcpOpening() const;
    void closeRS232();
    void closeTCP();
    void close(); // whichever is open
    bool isOpen() const;
    Transport *activeTransport() const; // null when none is open
    // A loss is not reported while off (a search probe, a retry: a place
    // that hangs up is their result, not news).
    void setReportLoss(bool on) { reportLoss_ = on; }
    // Status texts are not told while off (a search's attempts).
    void setReportStatus(bool on) { reportStatus_ = on; }
    // The text of an opening error with the system's reason, if it gave one.
    QString openFailure() const { return openFailure_; }

    // --- frames
    void flush();
    bool sendFrame(int writeTimeoutMs);
    void armTcpWait();
    void waitForFrame(double timeoutSeconds);
    // Flush, send szWriteBuf, wait for the reply: waits in the event loop.
    ExchangeFailure exchangeFrame(double timeoutSeconds, int writeTimeoutMs);
    // The same without waiting: starts the exchange and returns; the
    // outcome comes as exchangeFinished, once. False (and no signal) when
    // the link is not open or an exchange is under way.
    bool exchangeAsync(const uint8_t *request, double timeoutSeconds, int writeTimeoutMs = kWriteTimeoutMs);
    bool exchanging() const { return exchange_.active; }
    // Bytes that came over TCP beyond the awaited reply and were thrown
    // away, since the link was made: a reply with more behind it, or bytes
    // that nobody asked for.
    qint64 strayBytes() const { return strayBytes_; }
    // A request nothing answers, without waiting: flush, write; whether the
    // frame left within the write time-out comes as sendFinished, once.
    // False (and no signal) when the link is not open, the program is
    // ending, or an exchange or another send is under way.
    bool sendAsync(const uint8_t *request, int writeTimeoutMs = kWriteTimeoutMs);
    bool sending() const { return sendWatch_ != nullptr; }
    // Whoever waited for the exchange or send under way gave up (the
    // program ends): it ends now, as a time-out or a frame that did not
    // leave, so the next request finds the link free.
    void abandonExchange();
    ExchangeFailure lastFailure() const { return lastFailure_; }
    // When (Timer()) the last exchange ended: its reply's last byte came,
    // or it failed.
    double exchangeEndedAt() const { return exchangeEndedAt_; }
    void tcpCallback(int eventType);

    // While on, bytes that arrive over TCP are left with the transport for a
    // reader that takes a stream of frames (triggered recording).
    // The stream's bytes wait in the system's socket buffer rather than in
    // ours once this much is held, so a recorder that falls behind slows
    // the sensor down instead of filling the memory; nothing is dropped.
    static constexpr qint64 kStreamHeldBytes = 256 * 1024;
    void setStreamReceive(bool on);
    bool streamReceive() const { return streamReceive_; }
    void setFrameObserver(LinkFrameObserver observer) { observer_ = std::move(observer); }
    void reportReceivedFrame(const uint8_t *bytes);
    void setStatusText(const QString &text)
    {
        if (reportStatus_)
            emit statusText(text);
    }

  signals:
    void statusText(const QString &text);
    // The connection went away under us (the peer closed it, the adapter
    // was pulled). Always delivered queued.
    void linkLost(const QString &reason);
    void busyChanged(bool busy);
    void connectingChanged(bool connecting); // a connection attempt waits
    void tcpOpened(bool ok);
    void exchangeFinished(bool ok, const QByteArray &reply, const QString &reason);
    void sendFinished(bool sent);
    // Bytes arrived, were written, or the link went: a waiting loop looks.
    void activity();

  private:
    friend class LinkToken;
    void giveBack();
    void report(LinkEvent kind, const uint8_t *bytes, int count, double limit, bool linkOpen);
    void wire(Transport *t);
    void newTcpTransport();
    void tcpOpenEnded(int code);
    void lost(Transport *t, const QString &reason);
    void onActivity();
    // The reply wait of the exchange under way ends: with a whole reply,
    // or (its time is up, or more than a frame came) without one.
    void endReplyWait();
    // endedAt: when the exchange ended, if earlier than now.
    void finishExchange(ExchangeFailure failure, double endedAt = -1);
    void readSerialReply();

    struct Exchange {
        bool active = false;
        bool written = false;
        double replyTimeout = 0;
        double writeLimit = 0;
        uint64_t id = 0;
    };

    SerialTransport *serial_ = nullptr;
    TcpTransport *tcp_ = nullptr;
    QTimer *exchangeTimer_ = nullptr;
    QObject *sendWatch_ = nullptr; // lives while a sendAsync is under way
    Exchange exchange_;
    ExchangeFailure lastFailure_ = ExchangeFailure::None;
    double exchangeEndedAt_ = 0;
    LinkFrameObserver observer_;
    QString openFailure_;
    uint64_t generation_ = 0;
    uint32_t conversationCounter_ = 0;
    bool busy_ = false;
    bool streamReceive_ = false;
    bool reportLoss_ = true;
    bool wasLost_ = false; // the peer closed the conversation, not we
    qint64 strayBytes_ = 0;
    bool reportStatus_ = true;
};

// The link the panels' operations act on: CurrentSensor()'s (core/sensor.h).
SensorLink &CurrentLink();

// The text's operations, on the current link.
void InitRS232();
// A connection attempt that must not hold the window for long (the
// retries of a lost link, the search) passes a shorter connect time-out.
void InitTCP_IP(int connectTimeoutMs = kConnectTimeoutMs);
void CloseRS232();  // closes the serial port; harmless when it is not open
void CloseTCP_IP(); // ends the TCP conversation, if any
int ClientTCPCB(uint32_t handle, int eventType, int errorCode, void *callbackData);
void FlushLink();
// Writes the 36 bytes of szWriteBuf; false when the link is not open or the
// bytes did not leave within the write time-out.
bool SendFrame(int writeTimeoutMs = kWriteTimeoutMs);
// Over TCP: get ready for a 36-byte reply. Must come before any event is
// processed after the frame was written.
void ArmTcpWait();
void WaitForFrame(double timeoutSeconds);
// Every reply wait above lasts `scale` times its time-out (1 unless
// changed). Only tests that provoke hundreds of time-outs change it; the
// program's time-outs are those the sensor is specified for.
void SetReplyWaitScale(double scale);
double ReplyWaitScale();
void SetStreamReceive(bool on);
bool StreamReceive();
Transport *activeTransport();
void SetLinkFrameObserver(LinkFrameObserver observer);
void ReportReceivedFrame(const uint8_t *bytes);
void SetStatusText(const QString &text);

// Why a link did not open. The numbers are those `ret` has always held,
// and the texts those the status displays have always shown.
enum class OpenError : int16_t {
    None = 0,
    SerialUnknownSystem = -1,
    SerialInvalidPort = -2,
    SerialNotOpen = -3,
    SerialUnknownIo = -4,
    SerialNoPort = -6,
    SerialCannotOpen = -7,
    SerialTimeout = -99,
    TcpUnableToEstablishConnection = -2,
    TcpFailedToConnect = -4,
    TcpInvalidParameter = -9,
    TcpTimeOutError = -11,
    TcpConnectionClosed = -14,
    TcpNetworkSubsystemNotReady = -17,
    TcpConnectionFailed = -100,
};
// Text of an opening error code of either interface; every other negative
// code has its interface's catch-all text.
QString rs232ErrorText(int code);
QString tcpErrorText(int code);

// The one wait of the program: sleeps in a local event loop until done()
// holds (checked whenever a link reports activity), the time-out expires,
// or the waits are cancelled. Returns done() at the end. Never spins.
bool WaitUntil(const std::function<bool()> &done, double timeoutSeconds);
// Whether a WaitUntil is running further up the stack.
bool InsideWait();
// A pause that keeps the window alive.
void PauseProcessingEvents(double seconds);
// The measuring loops' pause between a reply and the next request. It is
// counted from the reply: what a loop does with a frame (the displays, the
// window's events) happens inside it, and the sensor still gets no request
// sooner than this after its reply.
inline constexpr double kRequestPause = 0.010;
void PauseAfterReply(const SensorLink &link);
// The program is ending: every wait running ends now and every later one
// at once, so nothing holds the end up. Off again for tests.
void CancelWaits(bool on);
bool WaitsCancelled();
// Something a wait may be waiting for happened: every running wait looks.
void WakeWaits();
