// Where the broker is, as the operator writes it: mqtt://HOST[:PORT] or
// mqtts://HOST[:PORT] (TLS), HOST a name, an IPv4 address or [IPv6].
#pragma once

#include <QString>

struct BrokerUrl {
    bool tls = false;
    QString host; // without the brackets of an IPv6 address
    int port = 0;

    static constexpr int kPlainPort = 1883;
    static constexpr int kTlsPort = 8883;

    // host:port as the operator reads it, [v6]:port for IPv6.
    QString where() const;
};

struct BrokerUrlParse {
    BrokerUrl url;
    QString reason; // empty when the text is a broker URL; else one line
    bool ok() const { return reason.isEmpty(); }
};

BrokerUrlParse parseBrokerUrl(const QString &text);
