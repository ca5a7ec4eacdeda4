// The broker URL: what is taken names a host and a port 1..65535 and reads
// back the same from its own form; what is refused says why in one line;
// a URL with a user name or password in it is never taken.
#include "fuzz_check.h"

#include "mqtt/brokerurl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const BrokerUrlParse p = parseBrokerUrl(text);
    if (!p.ok()) {
        FUZZ_CHECK(!p.reason.isEmpty());
        for (QChar c : p.reason)
            FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7F);
        return 0;
    }
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    FUZZ_CHECK(schemeEnd > 0);
    FUZZ_CHECK(!text.contains(QLatin1Char('@')));
    FUZZ_CHECK(!p.url.host.isEmpty());
    FUZZ_CHECK(p.url.port >= 1 && p.url.port <= 65535);
    for (QChar c : p.url.host)
        FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7F && c != QLatin1Char('/') && c != QLatin1Char('@'));
    const QString again = (p.url.tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + p.url.where();
    const BrokerUrlParse back = parseBrokerUrl(again);
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(back.url.tls == p.url.tls && back.url.host == p.url.host && back.url.port == p.url.port);
    return 0;
}
