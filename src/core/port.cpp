#include "core/port.h"

std::optional<uint16_t> parsePort(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        // Only the ASCII digits: QChar::isDigit() would take the digits of
        // other scripts too.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // Checked as the digits come, so that no text wraps into a port.
        if (value > kPortMax)
            return std::nullopt;
    }
    if (value < 1)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}
