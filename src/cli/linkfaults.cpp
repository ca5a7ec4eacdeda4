/*
 * Words the failures of a sensor link from the state the last attempt left in it, and aims a link
 * at a sensor's place before it is opened. A caller aims, opens and exchanges on its own, then
 * asks for the text before the link is used again, since the failure kind, the byte count and the
 * status text are read from the link itself.
 */
#include "cli/linkfaults.h"

#include "core/frame.h"
#include "core/link.h"
#include "core/scan.h"

namespace cli
{

QString hexWord(uint16_t w)
{
    // Only the digits are upper-cased, so 170 becomes aa, AA, 00AA and then 0x00AA.
    return QStringLiteral("0x") + QString::number(w, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString replyBegan(const uint8_t *reply)
{
    return hexWord(frame::getWord(reply, 0)) + QLatin1Char(' ') + QString::number(frame::getWord(reply, 1));
}

QString wrongReplyProblem(const uint8_t *reply, const QString &what, uint16_t command)
{
    return QStringLiteral("the reply to %1 began %2 where 0x00AA %3 was due").arg(what, replyBegan(reply)).arg(command);
}

QString exchangeProblem(const SensorLink &link, const QString &what)
{
    switch (link.lastFailure()) {
    case ExchangeFailure::Closed: return QStringLiteral("the sensor closed the connection during %1").arg(what);
    case ExchangeFailure::NotOpen:
    case ExchangeFailure::NotSent: return QStringLiteral("could not send %1").arg(what);
    default: break;
    }
    if (link.bytesToRead < 0)
        return QStringLiteral("%1 bytes where the 36-byte reply to %2 was due; something else is on the line")
            .arg(frame::kBytes - link.bytesToRead)
            .arg(what);
    // bytesToRead is what is still due of the 36 bytes: 24 left means 12 arrived, and -4 in the
    // case above means 40.
    const int got = frame::kBytes - link.bytesToRead;
    if (got <= 0)
        return QStringLiteral("time-out: no reply to %1").arg(what);
    return QStringLiteral("time-out: incomplete reply to %1 (%2 of %3 bytes)").arg(what).arg(got).arg(frame::kBytes);
}

void aimLink(SensorLink &link, const SensorPlace &place)
{
    if (place.kind == SensorPlace::Tcp) {
        link.comprotocol = PROTOCOL_TCP;
        link.ipBuf = place.host;
        link.portNum = place.port;
        link.portNumStr = QString::number(place.port);
    } else {
        link.comprotocol = PROTOCOL_RS232;
        link.comportPath = place.device;
    }
}

QString openProblem(const SensorLink &link, const SensorPlace &place, int connectTimeoutMs)
{
    if (place.kind == SensorPlace::Tcp)
        return QStringLiteral("cannot connect to %1: %2").arg(place.where(), tcpOpenReason(link.ret, connectTimeoutMs));
    return QStringLiteral("cannot open serial port %1: %2").arg(place.device, link.szStatus);
}

} // namespace cli
