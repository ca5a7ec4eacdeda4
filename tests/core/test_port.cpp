// The one reading of a port: strict on the command line and in URLs, and
// with blanks around it in the port field and the connection file.
#include "core/connfiles.h"
#include "core/port.h"

#include <gtest/gtest.h>

namespace
{

TEST(PortText, DigitsOnlyInRangeAndBlanksOnlyWhereTheFilesHoldThem)
{
    const struct {
        const char *text;
        int strict;  // parsePort, 0 for none
        int blanked; // serverPortFromText
    } cases[] = {
        {"5100", 5100, 5100},
        {"1", 1, 1},
        {"65535", 65535, 65535},
        {"00080", 80, 80},
        {" 5100", 0, 5100},
        {"5100 ", 0, 5100},
        {"\t5100  ", 0, 5100},
        {"+5100", 0, 0},
        {"-1", 0, 0},
        {"0", 0, 0},
        {"00000", 0, 0},
        {"65536", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"5100abc", 0, 0}, // atoi would read 5100
        {"1e3", 0, 0},     // atoi would read 1
        {"0x1F", 0, 0},
        {"51 00", 0, 0},
        {"5100.0", 0, 0},
        {"\xd9\xa5", 0, 0},   // ARABIC-INDIC DIGIT FIVE: a digit to QChar, not a port
        {"4295006793", 0, 0}, // 2^32 + 39497: no wrap into a port
        {"18446744073709551617", 0, 0},
        {"99999999999999999999999999999999", 0, 0},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        const std::optional<uint16_t> strict = parsePort(text);
        EXPECT_EQ(strict ? int{*strict} : 0, c.strict);
        EXPECT_EQ(serverPortFromText(text), c.blanked);
    }
}

TEST(PortText, ConnectionFileRefusesAPortTextThatIsNoPortAndSaysSo)
{
    ComSettings defaults;
    defaults.portText = QStringLiteral("5000");
    const struct {
        QByteArray line;
        QString portText;
        bool damaged;
    } cases[] =
        {
            {"10001", "10001", false}, {"  10001 ", "  10001 ", false},
            {"", "", false}, // the field left empty: no port, but as written
            {"1e3", "5000", true},     {"10001abc", "5000", true},
            {"+10001", "5000", true},  {"70000", "5000", true},
        };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.constData());
        bool damaged = !c.damaged;
        const ComSettings s = readComSettings("1\r\n1\r\nsensor\r\n" + c.line + "\r\n", defaults, &damaged);
        EXPECT_EQ(s.portText, c.portText);
        EXPECT_EQ(damaged, c.damaged);
        EXPECT_EQ(s.address, "sensor"); // the other lines are still read
    }
}

} // namespace
