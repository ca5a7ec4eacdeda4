// The line file: what is written reads back, and a file damaged in any of
// the ways the connection files are tested keeps what can be read and
// says it is damaged.
#include "core/linefile.h"

#include <gtest/gtest.h>

namespace
{

// Writes sensor places as lines, reads them back, and then gives the reader files with one thing
// wrong at a time. The reader drops a line it cannot use, keeps the others and reports the damage
// through its flag. This helper makes the UTF-16 case: a byte order mark, then a zero byte behind
// each character, which is right for ASCII text.
QByteArray utf16(const QByteArray &text)
{
    QByteArray out("\xFF\xFE", 2);
    for (const char c : text)
        out += QByteArray(1, c) + QByteArray(1, '\0');
    return out;
}

TEST(LineFile, WritesOneTabSeparatedCrLfLineASensorAndReadsItBack)
{
    // The second place is given no name, so one is made from its address: the brackets go and the
    // colons become underscores, fd00__7_5001.
    const QList<SensorPlace> places = {
        parseTcpPlace(QStringLiteral("10.0.0.7:5000=press")).place,
        parseTcpPlace(QStringLiteral("[fd00::7]:5001")).place,
        parseSerialPlace(QStringLiteral("/dev/ttyUSB0=Öfen-2"), true).place,
    };
    const QByteArray bytes = writeLineFile(places);
    // The literal is split after \x96 because the letters f and e would otherwise be read as more
    // digits of the hex escape.
    EXPECT_EQ(bytes, "tcp\t10.0.0.7:5000\tpress\r\ntcp\t[fd00::7]:5001\tfd00__7_5001\r\n"
                     "serial\t/dev/ttyUSB0\t\xC3\x96"
                     "fen-2\r\n");
    // Starts as true, so the reader has to set it to false itself.
    bool damaged = true;
    const QList<SensorPlace> back = readLineFile(bytes, &damaged);
    EXPECT_FALSE(damaged);
    ASSERT_EQ(back.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].kind, places[i].kind);
        EXPECT_EQ(back[i].where(), places[i].where());
        EXPECT_EQ(back[i].name, places[i].name);
    }
}

TEST(LineFile, DamagedFilesKeepTheSensorsThatCanBeReadAndSaySo)
{
    const QByteArray a = "tcp\t10.0.0.7:5000\tpress\r\n";
    const QByteArray b = "serial\t/dev/ttyUSB0\toven\r\n";
    QByteArray many;
    // One sensor over the limit, with distinct names and ports so that nothing but the number is
    // wrong.
    for (int i = 0; i < kLineSensorsMax + 1; ++i)
        many += "tcp\t10.0.0.7:" + QByteArray::number(5000 + i) + "\ts" + QByteArray::number(i) + "\r\n";
    struct Case {
        const char *what;
        QByteArray bytes;
        QStringList names;
        bool damaged;
    };
    // Other line ends and a UTF-8 mark are not damage, but blank lines and an empty file are. Of
    // two lines with the same name the first is kept. The NUL case states its length of 26, since
    // the text would otherwise end at the NUL.
    const Case cases[] = {
        {"as written", a + b, {"press", "oven"}, false},
        {"LF", "tcp\t10.0.0.7:5000\tpress\nserial\t/dev/ttyUSB0\toven\n", {"press", "oven"}, false},
        {"CR only", "tcp\t10.0.0.7:5000\tpress\rserial\t/dev/ttyUSB0\toven\r", {"press", "oven"}, false},
        {"UTF-8 mark", "\xEF\xBB\xBF" + a, {"press"}, false},
        {"UTF-16", utf16(a), {}, true},
        {"binary", QByteArray(4000, '\x9C'), {}, true},
        {"empty", "", {}, true},
        {"blank lines", a + "\r\n\r\n" + b, {"press", "oven"}, true},
        {"control bytes", "tcp\t10.0.0.7:5000\tpr\x01ss\r\n" + b, {"oven"}, true},
        {"NUL", QByteArray("tcp\t10.0.0.7:5000\tpress\0\r\n", 26) + b, {"oven"}, true},
        {"no UTF-8", "tcp\t10.0.0.7:5000\tpr\xE9ss\r\n" + b, {"oven"}, true},
        {"unknown kind", "udp\t10.0.0.7:5000\tpress\r\n" + b, {"oven"}, true},
        {"no port", "tcp\t10.0.0.7:99999\tpress\r\n" + b, {"oven"}, true},
        {"port text", "tcp\t10.0.0.7:5000abc\tpress\r\n" + b, {"oven"}, true},
        {"a name with a blank", "tcp\t10.0.0.7:5000\tpre ss\r\n" + b, {"oven"}, true},
        {"no name", "tcp\t10.0.0.7:5000\t\r\n" + b, {"oven"}, true},
        {"a field too many", "tcp\t10.0.0.7:5000\tpress\tx\r\n" + b, {"oven"}, true},
        {"a name twice", a + "tcp\t10.0.0.8:5000\tpress\r\n" + b, {"press", "oven"}, true},
        {"cut in the last line", a + "serial\t/dev/tty", {"press"}, true},
        {"too many sensors", many, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set to the opposite of what is expected, so a flag the reader leaves alone fails the
        // case.
        bool damaged = !c.damaged;
        const QList<SensorPlace> places = readLineFile(c.bytes, &damaged);
        EXPECT_EQ(damaged, c.damaged);
        if (QLatin1String(c.what) == QLatin1String("too many sensors")) {
            // The sensors up to the limit are kept; their number is checked in place of a long
            // list of names.
            EXPECT_EQ(places.size(), kLineSensorsMax);
            continue;
        }
        QStringList names;
        for (const SensorPlace &p : places)
            names << p.name;
        EXPECT_EQ(names, c.names);
    }
}

} // namespace
