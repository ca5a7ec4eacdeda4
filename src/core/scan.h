// Looking for the sensor: every serial port the system lists and every
// server address the operator used before, each asked for its version text
// with a short time-out. The program's SEARCH and `vantor-cli scan` share it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// How long a search waits on one place: for the TCP connection, and for
// the version reply (a sensor answers within a few tens of milliseconds).
inline constexpr int kScanConnectTimeoutMs = 1000;
inline constexpr double kScanReplyTimeout = 1.0;

struct ScanTarget {
    uint16_t protocol = 0; // PROTOCOL_RS232 or PROTOCOL_TCP
    QString device;        // serial
    QString host;          // TCP
    int port = 0;          // TCP; 0 when no usable server port is known
    // "/dev/ttyUSB0", "host:port" or "[v6-address]:port" as the operator reads it.
    QString where() const;
};

enum class ScanOutcome { Answered, NoAnswer, NotOpened };

struct ScanResult {
    ScanTarget target;
    ScanOutcome outcome = ScanOutcome::NotOpened;
    QString text; // the version text, or why there is none
};

// The places a search tries, in this order: the serial devices (those the
// system lists, then those given), then every address with the server port.
// Each place once; blank entries are left out.
QList<ScanTarget> scanTargets(const QStringList &serialDevices, const QStringList &addresses, int serverPort);

// The version reply as a line of text: control bytes shown as '?', the
// blanks it is padded with taken off.
QString versionLine(const char *reply, int size);
// Why a version reply is not the sensor's text, empty when it is: the
// text is printable ASCII from its first byte to its first zero; line
// noise in front of it or a frame out of step is refused rather than
// shown as the version.
QString versionReplyProblem(const char *reply, int size);

// Why a TCP connection did not open, in the operator's words.
QString tcpOpenReason(int code, int connectTimeoutMs);

// The serial devices the system has (USB adapters, built-in ports).
QStringList systemSerialDevices();

// Tries every target in turn over the program's link: opens it, asks for
// the version text, closes it. The link that was open before is closed for
// it (one link at a time) and stays closed; the link settings are as
// before. The status texts of the attempts are not shown. `trying` is told
// of each target before it is tried.
QList<ScanResult> ScanForSensors(const QList<ScanTarget> &targets,
                                 const std::function<void(int index, const ScanTarget &)> &trying = {});
