// The port text: a port is taken exactly when the text is decimal digits
// of 1..65535 and nothing else, it reads back from its own number, and the
// files' reading differs from it only by the blanks around the digits.
#include "fuzz_check.h"

#include "core/connfiles.h"
#include "core/port.h"

#include <QString>

namespace
{

// The value of a text of ASCII digits, or -1 when it is not one or the
// value is beyond every port; worked out apart from the parser.
int digitsValue(const QString &text)
{
    if (text.isEmpty())
        return -1;
    qsizetype i = 0;
    while (i < text.size() - 1 && text[i] == QLatin1Char('0'))
        ++i;
    const QString significant = text.mid(i);
    for (QChar c : text)
        if (c.unicode() < '0' || c.unicode() > '9')
            return -1;
    if (significant.size() > 5)
        return -1;
    const int v = significant.toInt();
    return v <= 65535 ? v : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<uint16_t> port = parsePort(text);
    const int expected = digitsValue(text);
    FUZZ_CHECK(port.has_value() == (expected >= 1));
    if (port) {
        FUZZ_CHECK(*port == expected);
        FUZZ_CHECK(parsePort(QString::number(*port)) == port);
        // A sign, a blank or a base would have made it no port.
        FUZZ_CHECK(!parsePort(QLatin1Char('+') + text) && !parsePort(QLatin1Char(' ') + text) &&
                   !parsePort(text + QLatin1Char(' ')) && !parsePort(QStringLiteral("0x") + text));
    }
    const int fromFile = serverPortFromText(text);
    FUZZ_CHECK(fromFile >= 0 && fromFile <= 65535);
    const std::optional<uint16_t> trimmed = parsePort(text.trimmed());
    FUZZ_CHECK(fromFile == (trimmed ? int{*trimmed} : 0));
    FUZZ_CHECK(serverPortFromText(QStringLiteral("  ") + text + QStringLiteral("\t")) == fromFile);
    return 0;
}
