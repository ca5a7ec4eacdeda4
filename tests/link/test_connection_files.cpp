// The two connection files, byte for byte, and the server-address history.
#include "link/connection.h"

#include <gtest/gtest.h>

namespace {

TEST(ComSettingsFile, WritesFourCrLfLinesAndReadsThemBack)
{
    ComSettings s;
    s.protocol = 1;
    s.port = 3;
    s.address = QStringLiteral("sensor-7.plant.local");
    s.portText = QStringLiteral("10001");
    const QByteArray bytes = writeComSettings(s);
    EXPECT_EQ(bytes, QByteArray("1\r\n3\r\nsensor-7.plant.local\r\n10001\r\n"));
    const ComSettings back = readComSettings(bytes);
    EXPECT_EQ(back.protocol, 1);
    EXPECT_EQ(back.port, 3);
    EXPECT_EQ(back.address, s.address);
    EXPECT_EQ(back.portText, s.portText);
    EXPECT_TRUE(back.device.isEmpty());
}

TEST(ComSettingsFile, DevicePathGoesIntoAFifthLineThatFourLineReadersIgnore)
{
    ComSettings s;
    s.port = 2;
    s.device = QStringLiteral("/dev/ttyUSB0");
    const QByteArray bytes = writeComSettings(s);
    EXPECT_TRUE(bytes.startsWith("0\r\n2\r\n\r\n\r\n/dev/ttyUSB0\r\n"));
    EXPECT_EQ(readComSettings(bytes).device, s.device);
    EXPECT_EQ(readComSettings(bytes).port, 2);
}

TEST(ComSettingsFile, ShortGarbledOrForeignFilesGiveDefaults)
{
    ComSettings defaults;
    defaults.address = QStringLiteral("keep");
    defaults.portText = QStringLiteral("5000");
    struct Case {
        QByteArray bytes;
        uint16_t protocol, port;
        QString address, portText;
    };
    const Case cases[] = {
        {"", 0, 1, "keep", "5000"},
        {"1\n", 1, 1, "keep", "5000"},                         // LF only, one line
        {"1\r\n4\r\n", 1, 4, "keep", "5000"},                  // two lines
        {"x\r\n-9\r\nhost\r\n", 0, 1, "host", "5000"},         // garbage numbers
        {"7\r\n99999\r\nh\r\np\r\n", 0, 1, "h", "p"},          // out of range
        {"1\n2\nhost\n23\n", 1, 2, "host", "23"},              // written on another platform
    };
    for (const Case &c : cases) {
        const ComSettings s = readComSettings(c.bytes, defaults);
        EXPECT_EQ(s.protocol, c.protocol) << c.bytes.toStdString();
        EXPECT_EQ(s.port, c.port) << c.bytes.toStdString();
        EXPECT_EQ(s.address, c.address) << c.bytes.toStdString();
        EXPECT_EQ(s.portText, c.portText) << c.bytes.toStdString();
    }
}

TEST(ComSettingsFile, OverlongFieldsAreCutToWhatTheFormatHolds)
{
    ComSettings s;
    s.address = QString(300, QLatin1Char('a'));
    s.portText = QString(40, QLatin1Char('9'));
    const ComSettings back = readComSettings(writeComSettings(s));
    EXPECT_EQ(back.address.size(), 255);
    EXPECT_EQ(back.portText.size(), 31);
}

TEST(IpHistoryFile, RecordsAreHundredZeroPaddedBytesAndCrLf)
{
    const QByteArray bytes = writeIpHistory({QStringLiteral("10.0.0.5"), QStringLiteral("sensor")});
    ASSERT_EQ(bytes.size(), 2 * 102);
    EXPECT_EQ(bytes.left(8), QByteArray("10.0.0.5"));
    EXPECT_EQ(bytes.mid(8, 92), QByteArray(92, '\0'));
    EXPECT_EQ(bytes.mid(100, 2), QByteArray("\r\n"));
    EXPECT_EQ(readIpHistory(bytes), QStringList({"10.0.0.5", "sensor"}));
}

TEST(IpHistoryFile, ReadsTenRecordsInOrderSkipsEmptyOnesAndAcceptsLf)
{
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("host%1").arg(i);
    EXPECT_EQ(readIpHistory(writeIpHistory(ten)), ten);

    QByteArray withEmpty = writeIpHistory({QStringLiteral("a")}) + QByteArray(100, '\0') + "\r\n" +
                           writeIpHistory({QStringLiteral("b")});
    EXPECT_EQ(readIpHistory(withEmpty), QStringList({"a", "b"}));

    QByteArray lf = writeIpHistory({QStringLiteral("a"), QStringLiteral("b")});
    lf.replace("\r\n", "\n");
    EXPECT_EQ(readIpHistory(lf), QStringList({"a", "b"}));
    EXPECT_TRUE(readIpHistory("garbage").isEmpty());
}

TEST(IpHistory, ReenteredAddressMovesToTopAndEleventhDropsTheOldest)
{
    const QStringList five = {"a", "b", "c", "d", "e"};
    EXPECT_EQ(updatedHistory(five, "c"), QStringList({"c", "a", "b", "d", "e"}));

    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QString::number(i);
    const QStringList eleven = updatedHistory(ten, "new");
    ASSERT_EQ(eleven.size(), 10);
    EXPECT_EQ(eleven.front(), "new");
    EXPECT_EQ(eleven.back(), "8");
    EXPECT_EQ(writeIpHistory(eleven).size(), 10 * 102);
    EXPECT_EQ(updatedHistory({}, QString(120, 'x')).front().size(), 99);
}

} // namespace
