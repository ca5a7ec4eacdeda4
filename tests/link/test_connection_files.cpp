// The two connection files, byte for byte, and the server-address history.
#include "program_fixture.h"

#include "core/link.h"
#include "link/connection.h"
#include "ui_interface_panel.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

// Builds a little-endian UTF-16 file: the mark FF FE, then each byte followed by a zero, so "1"
// becomes 31 00. The zero high byte is right only for Latin-1 text.
QByteArray utf16(const QByteArray &latin1)
{
    QByteArray out("\xFF\xFE");
    for (const char c : latin1)
        out += QByteArray(1, c) + '\0';
    return out;
}

// Every byte value, over and over: what a program or picture in place of a
// settings file looks like.
QByteArray binary(int size)
{
    QByteArray out(size, '\0');
    // 7 has no factor in common with 256, so the low byte runs through all 256 values before it
    // repeats at i = 256. The sizes used below, 4000 and 1020, are both long enough for that.
    for (int i = 0; i < size; ++i)
        out[i] = static_cast<char>(i * 7 + 3);
    return out;
}

// Gives one history field without its line end; callers append that themselves, which lets them
// build files with the end missing. The text overwrites zeros in place, so the field stays at 100
// bytes as long as the text is no longer than that.
QByteArray record(const QByteArray &text)
{
    QByteArray field(100, '\0');
    field.replace(0, text.size(), text);
    return field;
}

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
    // With no device set, the writer stops after four lines, so there is nothing to read back
    // here.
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
    // Each line is judged by itself: a missing or unusable one leaves its own field at the
    // fallback and the others are still read. Numbers out of range are refused, not wrapped; 99999
    // squeezed into 16 bits would come out as 34463 instead of the expected 1.
    const Case cases[] = {
        {"", 0, 1, "keep", "5000"},
        {"1\n", 1, 1, "keep", "5000"},                   // LF only, one line
        {"1\r\n4\r\n", 1, 4, "keep", "5000"},            // two lines
        {"x\r\n-9\r\nhost\r\n", 0, 1, "host", "5000"},   // garbage numbers
        {"7\r\n99999\r\nh\r\np\r\n", 0, 1, "h", "5000"}, // out of range, and no port
        {"1\n2\nhost\n23\n", 1, 2, "host", "23"},        // written on another platform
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
    // The writer does the cutting, 300 characters to 255. The reader does not shorten: given 256
    // characters, it keeps the default address, as the "address too long" case below shows.
    const ComSettings back = readComSettings(writeComSettings(s));
    EXPECT_EQ(back.address.size(), 255);
    // Cut to 31 digits it is no port any more, and the reader says so.
    bool damaged = false;
    EXPECT_EQ(readComSettings(writeComSettings(s), {}, &damaged).portText, QString());
    EXPECT_TRUE(damaged);
}

TEST(ComSettingsFile, DamagedFilesKeepTheDefaultsForWhatTheyLackAndSaySo)
{
    ComSettings defaults;
    defaults.address = QStringLiteral("keep");
    defaults.portText = QStringLiteral("5000");
    const QByteArray good = "1\r\n3\r\nsensor\r\n10001\r\n";
    struct Case {
        const char *what;
        QByteArray bytes;
        uint16_t protocol, port;
        QString address, portText, device;
        bool damaged;
    };
    // Damage is reported separately from what could be read, so a file can give all its values and
    // still count as damaged, as the 10 MB one does. A last line without its line end is not used:
    // "100" may be the start of "10001", so the default 5000 stays. The NUL case passes its length
    // explicitly because the literal would otherwise end at the NUL.
    const Case cases[] = {
        {"as written", good, 1, 3, "sensor", "10001", "", false},
        {"LF", "1\n3\nsensor\n10001\n", 1, 3, "sensor", "10001", "", false},
        {"CR only", "1\r3\rsensor\r10001\r/dev/ttyUSB1\r", 1, 3, "sensor", "10001", "/dev/ttyUSB1", false},
        {"UTF-8 mark", "\xEF\xBB\xBF" + good, 1, 3, "sensor", "10001", "", false},
        {"UTF-16", utf16(good), 0, 1, "keep", "5000", "", true},
        {"binary", binary(4000), 0, 1, "keep", "5000", "", true},
        {"empty", "", 0, 1, "keep", "5000", "", true},
        {"10 MB of lines", good + QByteArray(10 << 20, '\n'), 1, 3, "sensor", "10001", "", true},
        {"control bytes", "1\r\n3\r\nsen\x01sor\r\n100\x7F\r\n/dev/\ttty\r\n", 1, 3, "keep", "5000", "", true},
        {"NUL in a number", QByteArray("1\0", 2) + "\r\n3\r\nsensor\r\n10001\r\n", 0, 3, "sensor", "10001", "", true},
        {"address too long", "1\r\n3\r\n" + QByteArray(256, 'a') + "\r\n10001\r\n", 1, 3, "keep", "10001", "", true},
        {"cut in line 4", "1\r\n3\r\nsensor\r\n100", 1, 3, "sensor", "5000", "", true},
        {"cut after line 2", "1\r\n3\r\n", 1, 3, "keep", "5000", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of the expected value, so the check fails if the reader leaves
        // the flag untouched, for good files as well as damaged ones.
        bool damaged = !c.damaged;
        const ComSettings s = readComSettings(c.bytes, defaults, &damaged);
        EXPECT_EQ(s.protocol, c.protocol);
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.address, c.address);
        EXPECT_EQ(s.portText, c.portText);
        EXPECT_EQ(s.device, c.device);
        EXPECT_EQ(damaged, c.damaged);
    }
}

TEST(IpHistoryFile, DamagedFilesKeepTheRecordsThatCanBeReadAndSaySo)
{
    const QStringList abc = {"10.0.0.1", "sensor-b", "10.0.0.3"};
    const QByteArray good = writeIpHistory(abc);
    QByteArray crOnly = good;
    crOnly.replace("\r\n", "\r");
    QByteArray huge;
    // A record with its line end is 102 bytes, so size / 102 is the number of the record about to
    // be added: at 204 bytes the next one is 10.1.1.2. The loop ends once the file has reached 10
    // MB.
    while (huge.size() < (10 << 20))
        huge += record("10.1.1." + QByteArray::number(huge.size() / 102)) + "\r\n";
    // Only the first ten records of the huge file are expected back; everything after them counts
    // as damage.
    QStringList firstTen;
    for (int i = 0; i < 10; ++i)
        firstTen << QStringLiteral("10.1.1.%1").arg(i);
    struct Case {
        const char *what;
        QByteArray bytes;
        QStringList addresses;
        bool damaged;
    };
    // A bad record is dropped alone and the good ones around it stay. The binary case is exactly
    // ten records long (10 * 102 = 1020), so its length alone cannot give it away. Setting byte 50
    // puts text behind the zero padding, which spoils that record. A full field that lacks only
    // its line end is kept but reported, while one cut to 60 bytes is lost.
    const Case cases[] = {
        {"as written", good, abc, false},
        {"CR only", crOnly, abc, false},
        {"UTF-8 mark", "\xEF\xBB\xBF" + good, abc, false},
        {"UTF-16", utf16(good), {}, true},
        {"binary", binary(1020), {}, true},
        {"10 MB of records", huge, firstTen, true},
        {"control byte in a text",
         record("10.0.0.1") + "\r\n" + record("sen\x1Bsor") + "\r\n" + record("h") + "\r\n",
         {"10.0.0.1", "h"},
         true},
        {"text after the zeros", record("a") + "\r\n" + record("b").replace(50, 1, "x") + "\r\n", {"a"}, true},
        {"record cut short", good + record("10.0.0.4").left(60), abc, true},
        {"line end cut off", good + record("10.0.0.4"), abc + QStringList{"10.0.0.4"}, true},
        {"plain text lines", "10.0.0.1\r\n10.0.0.2\r\n", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool damaged = !c.damaged;
        EXPECT_EQ(readIpHistory(c.bytes, &damaged), c.addresses);
        EXPECT_EQ(damaged, c.damaged);
    }
}

TEST(IpHistoryFile, RecordsAreHundredZeroPaddedBytesAndCrLf)
{
    const QByteArray bytes = writeIpHistory({QStringLiteral("10.0.0.5"), QStringLiteral("sensor")});
    // Two records of 100 bytes plus CR LF each. The 8 characters of the first address leave 92
    // zeros up to its line end at byte 100.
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

    // The middle record is all zeros: well formed, but it must not turn into an empty entry in the
    // list.
    QByteArray withEmpty =
        writeIpHistory({QStringLiteral("a")}) + QByteArray(100, '\0') + "\r\n" + writeIpHistory({QStringLiteral("b")});
    EXPECT_EQ(readIpHistory(withEmpty), QStringList({"a", "b"}));

    QByteArray lf = writeIpHistory({QStringLiteral("a"), QStringLiteral("b")});
    // With a bare LF a record is 101 bytes instead of 102, so a reader stepping by a fixed 102
    // would slip by one byte at the second record.
    lf.replace("\r\n", "\n");
    EXPECT_EQ(readIpHistory(lf), QStringList({"a", "b"}));
    EXPECT_TRUE(readIpHistory("garbage").isEmpty());
}

TEST(IpHistory, ReenteredAddressMovesToTopAndEleventhDropsTheOldest)
{
    const QStringList five = {"a", "b", "c", "d", "e"};
    // The list runs from newest to oldest. "c" is taken out of its old place before it goes to the
    // front, so it appears once and the rest keep their order.
    EXPECT_EQ(updatedHistory(five, "c"), QStringList({"c", "a", "b", "d", "e"}));

    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QString::number(i);
    const QStringList eleven = updatedHistory(ten, "new");
    ASSERT_EQ(eleven.size(), 10);
    EXPECT_EQ(eleven.front(), "new");
    // "new" followed by "0" to "8" makes ten, so "9", the last and therefore oldest entry, is the
    // one dropped.
    EXPECT_EQ(eleven.back(), "8");
    EXPECT_EQ(writeIpHistory(eleven).size(), 10 * 102);
    // 99 characters leave room for at least one closing zero in the 100-byte field.
    EXPECT_EQ(updatedHistory({}, QString(120, 'x')).front().size(), 99);
}

// Points the program's two file names at a temporary directory for the length of a test, so the
// tests neither read nor overwrite the configured files. A test writes its files with put() and
// then calls load(), which reads both.
class ConnectionFilesAtStart : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The order matters: TearDown restores the names by index, settings file first and address
        // history second.
        savedNames = {Program().conSettings, Program().ipComboBox};
        Program().conSettings = dir.filePath(QStringLiteral("ComSettings.cfg"));
        Program().ipComboBox = dir.filePath(QStringLiteral("IPComboBox.cfg"));
    }
    void TearDown() override
    {
        Program().conSettings = savedNames[0];
        Program().ipComboBox = savedNames[1];
        ProgramTest::TearDown();
    }
    static void put(const QString &name, const QByteArray &bytes)
    {
        QFile f(name);
        // A failed ASSERT returns from put() only, so the test itself would carry on. The file is
        // closed, and its data written out, when f goes out of scope, before load() opens it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void load()
    {
        // Clears the messages of the previous load, so shown() holds just those of this one. The
        // history is read before the settings, which is why its message comes first in the tests.
        toolkit::script::reset();
        InitIpComboBox();
        GetConnectionSettingsFromFile();
    }
    QTemporaryDir dir;
    QStringList savedNames;
};

TEST_F(ConnectionFilesAtStart, EachDamagedFileIsReportedOnceByName)
{
    Ui::InterfacePanel &ui = interfaceUi();
    put(Program().conSettings, utf16("1\r\n3\r\nsensor\r\n10001\r\n"));
    // The third record holds a control byte, so two addresses remain and the file is reported.
    put(Program().ipComboBox, writeIpHistory({"10.0.0.1", "10.0.0.2"}) + record("bad\x07") + "\r\n");
    load();
    const auto &shown = toolkit::script::shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "ATTENTION!");
    EXPECT_TRUE(shown[0].text.contains(Program().ipComboBox)) << shown[0].text.toStdString();
    EXPECT_EQ(shown[1].title, "ATTENTION!");
    EXPECT_TRUE(shown[1].text.contains(Program().conSettings)) << shown[1].text.toStdString();
    EXPECT_EQ(ui.StringIpAdress->count(), 2);
    // Nothing in the UTF-16 file is usable, so the link falls back to RS232 on port 1, although
    // the text itself said 1 and 3.
    EXPECT_EQ(CurrentLink().comprotocol, PROTOCOL_RS232);
    EXPECT_EQ(CurrentLink().comport, 1);

    // Files from another platform are not damaged: no message, and TCP/IP
    // stays TCP/IP behind a byte-order mark.
    put(Program().conSettings, "\xEF\xBB\xBF"
                               "1\r2\rsensor\r10001\r");
    QByteArray lf = writeIpHistory({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    lf.replace("\r\n", "\n");
    put(Program().ipComboBox, lf);
    load();
    EXPECT_TRUE(toolkit::script::shown().empty());
    EXPECT_EQ(ringValue(ui.EditCommunicationProtocol), PROTOCOL_TCP);
    EXPECT_EQ(ui.StringIpAdress->currentText(), "sensor");
    EXPECT_EQ(ui.StringPortNumber->text(), "10001");
    // "sensor" is shown as the current text without being added to the list, which still has its
    // three records.
    EXPECT_EQ(ui.StringIpAdress->count(), 3);
}

// A port text that atoi would read as the sensor's own port: the file is
// damaged, said once, and the sensor behind that port is not reached.
TEST_F(ConnectionFilesAtStart, APortTextThatIsNoPortIsDamageSaidOnceAndConnectsNowhere)
{
    sim::Simulator sensor{5};
    ASSERT_TRUE(sensor.listenTcp());
    Ui::InterfacePanel &ui = interfaceUi();
    // Emptied first, so that a text left from before cannot stand where the test expects an empty
    // field after the load.
    ui.StringPortNumber->setText(QString());
    const QByteArray port = QByteArray::number(sensor.tcpPort());
    put(Program().conSettings, "1\r\n1\r\n127.0.0.1\r\n" + port + "abc\r\n");
    load();
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_TRUE(toolkit::script::shown()[0].text.contains(Program().conSettings));
    EXPECT_EQ(ui.StringPortNumber->text(), QString());
    EXPECT_EQ(ui.StringIpAdress->currentText(), "127.0.0.1"); // the lines around it are read
    TryToConnect();
    // No connection and a port number of 0 show that the digits before "abc" were not used. The
    // message count stays at 1, so the failed attempt adds no second message.
    EXPECT_EQ(CurrentLink().tcpcon, 0);
    EXPECT_EQ(CurrentLink().portNum, 0);
    EXPECT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_TRUE(sensor.received().isEmpty());

    // Blanks around the digits are how a file may hold them.
    put(Program().conSettings, "1\r\n1\r\n127.0.0.1\r\n " + port + "  \r\n");
    load();
    EXPECT_TRUE(toolkit::script::shown().empty());
    TryToConnect();
    // The same simulator is reached once the port text is valid, so it was the bad text that held
    // back the first attempt.
    EXPECT_EQ(CurrentLink().tcpcon, 1);

    // The field takes only what can become a port.
    ui.StringPortNumber->clear();
    QTest::keyClicks(ui.StringPortNumber, QStringLiteral(" +1e3x"));
    // The blank, the sign and the letters are refused one by one as they are typed, which leaves
    // the digits 1 and 3.
    EXPECT_EQ(ui.StringPortNumber->text(), "13");
    ui.StringPortNumber->clear();
    QTest::keyClicks(ui.StringPortNumber, QStringLiteral("655359"));
    // 65535 is the highest port, so the sixth digit is refused and the first five stay.
    EXPECT_EQ(ui.StringPortNumber->text(), "65535");
}

} // namespace
