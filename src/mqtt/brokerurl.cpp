/*
 * Takes the operator's broker URL apart into TLS or not, host and port, or gives one line saying
 * why it can't be used. parseBrokerUrl checks the text from left to right and leaves through
 * refused() at the first fault, so a filled reason is what marks a failure. Only the return at its
 * end hands out a usable url.
 */
#include "mqtt/brokerurl.h"

#include "core/port.h"

#include <QHostAddress>

#include <algorithm>

// A colon in the host can only mean an IPv6 address, since isHostName lets none through: ::1 with
// port 1883 becomes [::1]:1883.
QString BrokerUrl::where() const
{
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

namespace
{

bool isHostName(const QString &host)
{
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                             u == '.' || u == '_';
        if (!allowed)
            return false;
    }
    return !host.startsWith(QLatin1Char('.')) && !host.contains(QLatin1String(".."));
}

BrokerUrlParse refused(const QString &reason)
{
    BrokerUrlParse p;
    p.reason = reason;
    // The reason quotes what was given; a control character in it would
    // break the one line a script's log gets.
    for (QChar &c : p.reason)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    return p;
}

} // namespace

BrokerUrlParse parseBrokerUrl(const QString &text)
{
    const QString shape = QStringLiteral("mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    // A password typed into the URL would end up in the process list and the
    // logs; the URL that holds it is not repeated either.
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    // Comes before the other checks because their reasons quote the text. Without "://" the search
    // starts at 0, so user:secret@host is caught here too.
    if (text.indexOf(QLatin1Char('@'), schemeEnd < 0 ? 0 : schemeEnd) >= 0)
        return refused(QStringLiteral("the broker URL may not hold a user name or password; give them with "
                                      "--username and --password-file"));
    if (schemeEnd < 0)
        return refused(QStringLiteral("the broker must be %1, not \"%2\"").arg(shape, text));
    const QString scheme = text.left(schemeEnd).toLower();
    BrokerUrlParse p;
    if (scheme == QLatin1String("mqtts"))
        p.url.tls = true;
    else if (scheme != QLatin1String("mqtt"))
        return refused(
            QStringLiteral("the broker URL's scheme \"%1\" is neither mqtt nor mqtts").arg(text.left(schemeEnd)));

    QString rest = text.mid(schemeEnd + 3);
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    for (const char c : {'/', '?', '#'}) {
        const qsizetype at = rest.indexOf(QLatin1Char(c));
        if (at >= 0)
            return refused(QStringLiteral("the broker URL goes on after the host and port (\"%1\"); it must be %2")
                               .arg(rest.mid(at), shape));
    }

    QString host;
    QString portText;
    bool portGiven = false;
    // An IPv6 address is full of colons, so the port's colon is looked for only after the bracket.
    // "[::1]:8884" gives close = 4, host "::1", after ":8884" and portText "8884".
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refused(QStringLiteral("the IPv6 address in the broker URL has no closing \"]\""));
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return refused(QStringLiteral("\"%1\" after the IPv6 address of the broker").arg(after));
        portGiven = !after.isEmpty();
        portText = after.mid(1);
        QHostAddress address;
        // setAddress() reads the text only up to a zero character, so
        // "[::1\0junk]" would pass and the junk go on to the client.
        const bool printable =
            std::all_of(host.begin(), host.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
        // The protocol check turns away an IPv4 address in brackets, which setAddress() accepts.
        if (!printable || !address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return refused(QStringLiteral("\"%1\" in the broker URL is not an IPv6 address").arg(host));
    } else {
        // The first colon ends the host, so an IPv6 address without brackets doesn't get through
        // as one: "::1" leaves an empty host.
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        host = colon < 0 ? rest : rest.left(colon);
        portGiven = colon >= 0;
        portText = colon < 0 ? QString() : rest.mid(colon + 1);
        if (host.isEmpty())
            return refused(QStringLiteral("no host in the broker URL \"%1\"").arg(text));
        if (!isHostName(host))
            return refused(QStringLiteral("\"%1\" in the broker URL is not a host name or address").arg(host));
    }
    if (host.isEmpty())
        return refused(QStringLiteral("no host in the broker URL \"%1\"").arg(text));

    p.url.host = host;
    p.url.port = p.url.tls ? BrokerUrl::kTlsPort : BrokerUrl::kPlainPort;
    if (portGiven) {
        const std::optional<uint16_t> port = parsePort(portText);
        if (!port)
            return refused(QStringLiteral("the broker's port must be 1..65535, not \"%1\"").arg(portText));
        p.url.port = *port;
    }
    return p;
}
