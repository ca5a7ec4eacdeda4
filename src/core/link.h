// The sensor link: opening the serial port or the TCP connection, and the
// three operations every transaction uses (FlushLink, SendFrame,
// WaitForFrame). All of it runs on the user-interface thread, and none of
// it knows a panel: what the operator sees of it goes through linkHooks().
#pragma once

#include "core/base.h"

#include <QString>
#include <cstdint>
#include <functional>

class Transport;

extern uint16_t comprotocol;      // 0 = RS-232, 1 = TCP/IP
extern uint16_t comport;          // serial port number, 1 = first port
extern QString comportPath;       // device path typed by the operator; overrides comport when set
extern QString ipBuf;             // server host name or address
extern QString portNumStr;        // server port as entered
extern int32_t portNum;           // server port
// The six settings above as one value: what a search or a reconnect
// keeps aside and puts back.
struct LinkSettings {
    uint16_t protocol = 0;
    uint16_t port = 0;
    QString device, host, portText;
    int32_t portNumber = 0;

    static LinkSettings inUse();
    void use() const;
};

extern uint32_t g_hconversation;  // current TCP conversation, 0 when none
extern uint16_t tcpcon;           // 1 while a TCP conversation is open
extern int16_t ret;               // result of the last open: negative = error code
extern QString szStatus;          // text of the last opening error
extern uint8_t szWriteBuf[1024];  // transmit frame in the first 36 bytes
extern uint8_t szReadBuf[1024];   // receive buffer
extern int32_t dataSize;          // serial: bytes queued when the wait ended; TCP: size of the awaited reply
extern int32_t bytesToRead;       // bytes of the awaited reply still missing; 0 = reply complete
extern int32_t bytesRead;         // result of the last read in the TCP callback
extern int16_t nBytesW;           // result of the last frame write
extern double tstart, tdiff;      // start and elapsed time of the current wait

enum { PROTOCOL_RS232 = 0, PROTOCOL_TCP = 1 };
enum { TCP_DATAREADY = 1, TCP_DISCONNECT = 2 };

inline constexpr int kWriteTimeoutMs = 2000;
inline constexpr int kVersionWriteTimeoutMs = 5000;
inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr double kReplyTimeout = 3.0;
inline constexpr double kVersionTimeoutTcp = 5.0;

void InitRS232();
// A connection attempt that must not hold the window for long (the
// retries of a lost link, the search) passes a shorter connect time-out.
void InitTCP_IP(int connectTimeoutMs = kConnectTimeoutMs);
void CloseRS232(); // closes the serial port; harmless when it is not open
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
// While on, bytes that arrive over TCP are left with the transport for a
// reader that takes a stream of frames (triggered recording), instead of
// being taken for an awaited reply or dropped as unsolicited.
void SetStreamReceive(bool on);
bool StreamReceive();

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

// What the link tells the operator, set by whoever shows it (the panels,
// the command-line program). Unset hooks do nothing.
struct LinkHooks {
    std::function<void(const QString &)> status; // a link status text
    std::function<void()> serverClosed;          // the TCP peer closed the conversation
    std::function<void(bool)> busy;              // a connection attempt waits
};
LinkHooks &linkHooks();
// Hands a link status text to the status hook.
void SetStatusText(const QString &text);

// The one wait of the program: sleeps in a local event loop until done()
// holds (checked whenever the link reports activity), or the time-out
// expires. Returns done() at the end. Never spins.
bool WaitUntil(const std::function<bool()> &done, double timeoutSeconds);
// Whether a WaitUntil is running further up the stack: an exchange (or a
// loop's pause) owns the link until it returns, so nothing else may use it.
bool InsideWait();
// A pause that keeps the window alive.
void PauseProcessingEvents(double seconds);

// The transport in use (for tests and diagnostics); null when none is open.
Transport *activeTransport();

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
    int count;       // bytes at `bytes`; 36 but for NoReply
    double limit;    // seconds the write or the reply was given
    bool linkOpen;   // the link was still open when it happened
};
using LinkFrameObserver = std::function<void(const LinkFrameEvent &)>;
// Sets the one watcher; an empty observer ends the watching.
void SetLinkFrameObserver(LinkFrameObserver observer);
// For a reader that takes the sensor's frames from the stream itself
// (triggered recording): hands one received frame to the watcher.
void ReportReceivedFrame(const uint8_t *bytes);
