/*
 * Builds a list of serial and TCP places without duplicates and tries them one after another over
 * the one current link. ScanForSensors saves the link settings, silences the link's reports, and
 * lets probe open, question and close each place. A failed place becomes a result with its reason,
 * so the search goes on to the next. The text helpers turn reply bytes and error codes into lines
 * fit to show.
 */
#include "core/scan.h"

#include "core/link.h"
#include "core/transactions.h"
#include "core/transport.h"

#include <QSerialPortInfo>
#include <cstring>

QString ScanTarget::where() const
{
    if (protocol != PROTOCOL_TCP)
        return device;
    // An IPv6 address holds colons itself, so brackets keep its port apart: "[::1]:5000".
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return port > 0 ? QStringLiteral("%1:%2").arg(shown).arg(port) : shown;
}

QList<ScanTarget> scanTargets(const QStringList &serialDevices, const QStringList &addresses, int serverPort)
{
    QList<ScanTarget> out;
    QStringList seen;
    for (const QString &d : serialDevices) {
        const QString device = d.trimmed();
        if (device.isEmpty() || seen.contains(device))
            continue;
        seen << device;
        ScanTarget t;
        t.protocol = PROTOCOL_RS232;
        t.device = device;
        out << t;
    }
    seen.clear();
    for (const QString &a : addresses) {
        const QString host = a.trimmed();
        // Compared as the resolver would see them: "Host" and "host" are one place.
        if (host.isEmpty() || seen.contains(host, Qt::CaseInsensitive))
            continue;
        seen << host;
        ScanTarget t;
        t.protocol = PROTOCOL_TCP;
        t.host = host;
        // A port outside 1 to 65535 becomes 0 and the target stays in the list, so probe can
        // report it instead of the address vanishing.
        t.port = serverPort >= 1 && serverPort <= 65535 ? serverPort : 0;
        out << t;
    }
    return out;
}

QString versionLine(const char *reply, int size)
{
    // The text ends at the first zero byte, or at size when there is none.
    QByteArray text(reply, static_cast<qsizetype>(strnlen(reply, static_cast<size_t>(size))));
    // The C1 controls as well: shown as Latin-1, 0x9B would start an escape
    // sequence in the terminal.
    for (char &c : text) {
        // Where char is signed, a byte such as 0xB0 would be negative and wrongly count as below
        // 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            c = '?';
    }
    return QString::fromLatin1(text).trimmed();
}

QString versionReplyProblem(const char *reply, int size)
{
    for (int i = 0; i < size && reply[i] != 0; ++i) {
        const auto c = static_cast<unsigned char>(reply[i]);
        // Stricter than versionLine, which lets 0xA0 and above through. A line feed at index 3 is
        // reported as "byte 3 is 0x0A".
        if (c < 0x20 || c > 0x7E)
            return QStringLiteral("the reply to the version request is no version text (byte %1 is 0x%2); "
                                  "something else is on the line")
                .arg(i)
                .arg(QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    }
    return {};
}

QString tcpOpenReason(int code, int connectTimeoutMs)
{
    switch (static_cast<OpenError>(code)) {
    case OpenError::TcpUnableToEstablishConnection: return QStringLiteral("connection refused");
    case OpenError::TcpFailedToConnect: return QStringLiteral("host not found");
    case OpenError::TcpInvalidParameter: return QStringLiteral("invalid address or port");
    case OpenError::TcpTimeOutError:
        // Divided as a double, so 1500 ms reads "1.5 s" and 1000 ms reads "1 s".
        return QStringLiteral("time-out: no answer within %1 s").arg(connectTimeoutMs / 1000.0);
    case OpenError::TcpConnectionClosed: return QStringLiteral("the server closed the connection");
    case OpenError::TcpNetworkSubsystemNotReady: return QStringLiteral("network unreachable");
    default: return tcpErrorText(code).trimmed();
    }
}

QStringList systemSerialDevices()
{
    QStringList out;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        out << info.systemLocation();
    return out;
}

namespace
{

ScanResult probe(const ScanTarget &t)
{
    // The outcome starts as NotOpened, so the early returns below need to set only the text.
    ScanResult r;
    r.target = t;
    // The target's settings go into the current link first, since the opening calls take no
    // target; they report back through the link's ret, negative on failure.
    CurrentLink().comprotocol = t.protocol;
    if (t.protocol == PROTOCOL_TCP) {
        if (t.port == 0) {
            r.text = QStringLiteral("no server port given");
            return r;
        }
        CurrentLink().ipBuf = t.host;
        CurrentLink().portNum = t.port;
        InitTCP_IP(kScanConnectTimeoutMs);
        if (CurrentLink().ret < 0) {
            r.text = QStringLiteral("cannot connect: ") + tcpOpenReason(CurrentLink().ret, kScanConnectTimeoutMs);
            return r;
        }
    } else {
        CurrentLink().comportPath = t.device;
        InitRS232();
        if (CurrentLink().ret < 0) {
            r.text = QStringLiteral("cannot open: ") + CurrentLink().szStatus;
            return r;
        }
    }
    if (ReadVersion(kScanReplyTimeout)) {
        r.outcome = ScanOutcome::Answered;
        r.text = versionLine(CurrentLink().version, frame::kBytes);
    } else {
        r.outcome = ScanOutcome::NoAnswer;
        r.text = QStringLiteral("no answer to the version request within %1 s").arg(kScanReplyTimeout);
    }
    // Closed whether or not an answer came, so that the next target starts without this
    // connection.
    if (t.protocol == PROTOCOL_TCP)
        CloseTCP_IP();
    else
        CloseRS232();
    return r;
}

} // namespace

QList<ScanResult> ScanForSensors(const QList<ScanTarget> &targets,
                                 const std::function<void(int, const ScanTarget &)> &trying)
{
    SensorLink &link = CurrentLink();
    // Taken before the first probe, which overwrites the protocol, address and port in the link.
    const LinkSettings before = LinkSettings::inUse();
    // The attempts' own opening errors and a server that hangs up on the
    // version request are results here, not news for the status line.
    link.setReportStatus(false);
    link.setReportLoss(false);

    link.close();
    QList<ScanResult> results;
    for (int i = 0; i < targets.size(); ++i) {
        // The program is ending: the places not tried yet are left.
        if (WaitsCancelled())
            break;
        if (trying)
            trying(i, targets[i]);
        results << probe(targets[i]);
    }

    link.setReportStatus(true);
    link.setReportLoss(true);
    before.use();
    return results;
}
