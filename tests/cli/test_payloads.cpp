// The sensors' names and what `watch` and `publish` make of a frame and of a
// sensor's state, checked directly.
#include "cli/payloads.h"
#include "cli/sensors.h"
#include "core/frame.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimeZone>

namespace
{

// Host, port and name are compared for accepted rows alone. A row with a reason leaves the loop
// before they are looked at, so the "" and 0 it holds there are only fillers.
struct PlaceCase {
    const char *text;
    const char *host;
    int port;
    const char *name;
    const char *reason; // a phrase of the refusal; nullptr when accepted
};

// Without "=NAME" the name is made from host and port, with each colon turned into "_" and the
// brackets gone: [fd00::7]:5000 gives fd00__7_5000. With it, the first "=" ends the place and the
// rest is the name, so "=a=b" names the sensor "a=b".
TEST(SensorPlaces, TcpPlacesAndTheirNames)
{
    const PlaceCase cases[] = {
        {"127.0.0.1:5000", "127.0.0.1", 5000, "127.0.0.1_5000", nullptr},
        {"sensor-7.plant:5001", "sensor-7.plant", 5001, "sensor-7.plant_5001", nullptr},
        {"[fd00::7]:5000", "fd00::7", 5000, "fd00__7_5000", nullptr},
        {"10.0.0.7:5000=line1-inlet", "10.0.0.7", 5000, "line1-inlet", nullptr},
        {"10.0.0.7:5000=a=b", "10.0.0.7", 5000, "a=b", nullptr},
        {"10.0.0.7:5000=", "", 0, "", "may not be empty"},
        {"10.0.0.7:5000=line/1", "", 0, "", "holds \"/\""},
        {"10.0.0.7:5000=line+", "", 0, "", "holds \"+\""},
        {"10.0.0.7:5000=#", "", 0, "", "holds \"#\""},
        {"10.0.0.7:5000=a,b", "", 0, "", "holds \",\""},
        {"10.0.0.7:5000=line 1", "", 0, "", "a blank or control character"},
        {"10.0.0.7:5000=$SYS", "", 0, "", "begins with \"$\""},
        {"10.0.0.7", "", 0, "", "--tcp wants HOST:PORT[=NAME]"},
        {":5000", "", 0, "", "--tcp wants HOST:PORT[=NAME]"},
        {"host:0", "", 0, "", "--tcp wants HOST:PORT[=NAME]"},
        {"host:65536", "", 0, "", "--tcp wants HOST:PORT[=NAME]"},
        {"host: 5000", "", 0, "", "--tcp wants HOST:PORT[=NAME]"},
        {"host:5000x=n", "", 0, "", "--tcp wants HOST:PORT[=NAME]"},
    };
    for (const PlaceCase &c : cases) {
        SCOPED_TRACE(c.text);
        const PlaceParse p = parseTcpPlace(QString::fromUtf8(c.text));
        if (c.reason) {
            EXPECT_FALSE(p.ok());
            EXPECT_TRUE(p.reason.contains(QString::fromUtf8(c.reason))) << qPrintable(p.reason);
            continue;
        }
        // Has to come before the fields are read, which say nothing about a refused place. As an
        // ASSERT it ends the whole test, so the rows after a failing one are not run.
        ASSERT_TRUE(p.ok()) << qPrintable(p.reason);
        EXPECT_EQ(p.place.kind, SensorPlace::Tcp);
        EXPECT_EQ(p.place.host, QString::fromUtf8(c.host));
        EXPECT_EQ(p.place.port, c.port);
        EXPECT_EQ(p.place.name, QString::fromUtf8(c.name));
    }
    // The host is held without brackets, so where() has to put them back; otherwise the port could
    // not be told from the last group of the address. The given name is not part of it.
    EXPECT_EQ(parseTcpPlace(QStringLiteral("[fd00::7]:5000=x")).place.where(), QLatin1String("[fd00::7]:5000"));
}

// The name is the device path without "/dev/", or without its leading "/" elsewhere, and "/", ":",
// "$" and blanks each become "_". Dots and dashes stay, so by-id and by-path names remain
// recognisable.
TEST(SensorPlaces, SerialDevicesAndTheirNames)
{
    const struct {
        const char *device;
        const char *name;
    } cases[] = {
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/pts/3", "pts_3"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", "serial_by-id_usb-FTDI_FT232R_A1-if00-port0"},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", "serial_by-path_pci-0000_00_14.0-usb-0_1_1.0-port0"},
        {"ttyS0", "ttyS0"},
        {"/tmp/my sensor", "tmp_my_sensor"},
        {"/dev/$odd", "_odd"},
    };
    for (const auto &c : cases) {
        const PlaceParse p = parseSerialPlace(QString::fromUtf8(c.device));
        ASSERT_TRUE(p.ok()) << c.device;
        EXPECT_EQ(p.place.name, QString::fromUtf8(c.name)) << c.device;
        // The derived name also has to pass the name check, so a forbidden character let through
        // would show here even if the row expected it.
        EXPECT_TRUE(sensorNameProblem(p.place.name).isEmpty()) << c.device;
        EXPECT_EQ(p.place.where(), QString::fromUtf8(c.device));
    }
    // Both leave nothing to make a name from: the first is empty, the second is empty once "/dev/"
    // is taken off.
    EXPECT_FALSE(parseSerialPlace(QString()).ok());
    EXPECT_FALSE(parseSerialPlace(QStringLiteral("/dev/")).ok());
}

// It is the name that must differ, not the address: `a` and `again` are on different hosts and
// still clash as line1. The refusal has to quote the name in question.
TEST(SensorPlaces, TwoSensorsMayNotShareAName)
{
    const SensorPlace a = parseTcpPlace(QStringLiteral("10.0.0.7:5000=line1")).place;
    const SensorPlace b = parseTcpPlace(QStringLiteral("10.0.0.8:5000=line2")).place;
    const SensorPlace c = parseSerialPlace(QStringLiteral("/dev/ttyUSB0")).place;
    EXPECT_TRUE(duplicateNameProblem({a, b, c}).isEmpty());
    const SensorPlace again = parseTcpPlace(QStringLiteral("10.0.0.9:5000=line1")).place;
    EXPECT_TRUE(duplicateNameProblem({a, b, again}).contains(QLatin1String("\"line1\"")));
    // The same place given twice is two sensors by the same name too.
    EXPECT_FALSE(duplicateNameProblem({c, c}).isEmpty());
}

// A prefix may have several levels and, unlike a sensor's name, blanks. Refused are empty levels,
// which a "/" at either end makes too, the MQTT wildcards "+" and "#", which a published topic may
// not hold, and a leading "$", which brokers keep for topics of their own.
TEST(SensorPlaces, TopicPrefixes)
{
    for (const char *good : {"vantor", "plant/hall2/line1", "a b"})
        EXPECT_TRUE(topicPrefixProblem(QString::fromUtf8(good)).isEmpty()) << good;
    for (const char *bad : {"", "/vantor", "vantor/", "plant//line", "plant/+", "plant/#", "$SYS"})
        EXPECT_FALSE(topicPrefixProblem(QString::fromUtf8(bad)).isEmpty()) << bad;
}

// A data reply whose every word differs, so that a field taken from the
// wrong word shows.
QByteArray dataReply()
{
    frame::Words w{};
    w[0] = frame::kReplyStart;
    w[1] = frame::kDataRequest;
    // Word i holds 101 * i, so a value names its source: 808 is word 8 and 1313 is word 13.
    for (int i = 2; i < frame::kWords; ++i)
        w[static_cast<size_t>(i)] = static_cast<uint16_t>(100 * i + i);
    // The largest 16-bit value: read as a signed word it would come out as -1.
    w[2] = 65535;
    QByteArray bytes(frame::kBytes, '\0');
    frame::encode(w, reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

TEST(FramePayloads, CsvFieldsComeFromTheirWords)
{
    const QByteArray reply = dataReply();
    const auto *bytes = reinterpret_cast<const uint8_t *>(reply.constData());
    EXPECT_TRUE(isDataReply(bytes));
    // R G B X Y INT from words 2-7, colour from 8, group from 13,
    // temperature from 12, trigger from 14; the raw signals (9-11) and the
    // spare words are not shown.
    EXPECT_EQ(csvValues(frameValues(bytes)), "65535,303,404,505,606,707,808,1313,1212,1414");
}

// The mode changes only the names of three fields, never their values: 1 and 3 give s, i, M, the
// others X, Y, INT, including 9, which stands for a mode outside the known ones.
TEST(FramePayloads, JsonHasTheCsvFieldsNamedByTheCalculationMode)
{
    const QByteArray reply = dataReply();
    const FrameValues v = frameValues(reinterpret_cast<const uint8_t *>(reply.constData()));
    const QByteArray time = "2025-03-01T14:05:09.123+01:00";
    const struct {
        int calcmode;
        const char *keys;
    } cases[] = {
        {0, "time,R,G,B,X,Y,INT,colour,group,temperature,trigger"},
        {1, "time,R,G,B,s,i,M,colour,group,temperature,trigger"},
        {2, "time,R,G,B,X,Y,INT,colour,group,temperature,trigger"},
        {3, "time,R,G,B,s,i,M,colour,group,temperature,trigger"},
        {9, "time,R,G,B,X,Y,INT,colour,group,temperature,trigger"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.calcmode);
        const QByteArray json = frameJson(time, v, c.calcmode);
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(json, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.constData();
        // In the CSV's order, as a reader of the raw message sees it.
        const QList<QByteArray> keys = QByteArray(c.keys).split(',');
        // QJsonObject sorts its keys, so the order can only be checked in the raw bytes. Each
        // search starts where the previous key was found; a key that comes too early is not found
        // again, and the -1 is below `at`.
        qsizetype at = 0;
        for (const QByteArray &k : keys) {
            // The quotes and the colon keep a short key such as R or i from matching inside
            // another word.
            const qsizetype found = json.indexOf('"' + k + "\":", at);
            ASSERT_GE(found, at) << k.constData() << " in " << json.constData();
            at = found;
        }
        // The search above finds missing keys but not surplus ones; the count does.
        EXPECT_EQ(o.size(), keys.size());
        EXPECT_EQ(o.value(QLatin1String("time")).toString(), QLatin1String(time));
        const QStringList values = QString::fromLatin1(csvValues(v)).split(QLatin1Char(','));
        // Starts at 1 because the CSV values have no time: keys[7], colour, belongs to values[6],
        // 808.
        for (int i = 1; i < keys.size(); ++i)
            EXPECT_EQ(o.value(QLatin1String(keys[i])).toInt(), values[i - 1].toInt()) << keys[i].constData();
    }
}

// The offset is always written as sign, hours and minutes. -(3 * 3600 + 1800) is -12600 seconds
// and must give -03:30, and UTC must give +00:00, where Qt's own ISO format would write "Z".
TEST(FramePayloads, TimestampKeepsItsShapeInEveryZone)
{
    const QDate day(2025, 3, 1);
    const QTime t(14, 5, 9, 123);
    EXPECT_EQ(isoTimestamp(QDateTime(day, t, QTimeZone(3600))), "2025-03-01T14:05:09.123+01:00");
    EXPECT_EQ(isoTimestamp(QDateTime(day, t, QTimeZone(-(3 * 3600 + 1800)))), "2025-03-01T14:05:09.123-03:30");
    EXPECT_EQ(isoTimestamp(QDateTime(day, t, QTimeZone::utc())), "2025-03-01T14:05:09.123+00:00");
}

// The time of a frame, worked out once a second, is the clock's time to the
// millisecond on every call, across the turn of each second.
TEST(FramePayloads, TimestampNowFollowsTheClock)
{
    // 2300 ms contain at least two turns of the second wherever in a second the run begins, which
    // is what the count at the end relies on.
    QElapsedTimer run;
    run.start();
    int seconds = 0;
    QByteArray last;
    while (run.elapsed() < 2300) {
        const QDateTime before = QDateTime::currentDateTime();
        const QByteArray now = isoTimestampNow();
        const QDateTime after = QDateTime::currentDateTime();
        const QDateTime parsed = QDateTime::fromString(QString::fromLatin1(now), Qt::ISODateWithMs);
        // msecsTo() gives 0 for an invalid time, so without this check an unreadable timestamp
        // would pass both comparisons below.
        ASSERT_TRUE(parsed.isValid()) << now.constData();
        // Milliseconds are cut, not rounded, on both sides.
        EXPECT_GE(before.msecsTo(parsed), 0) << now.constData();
        EXPECT_GE(parsed.msecsTo(after), 0) << now.constData();
        // Date, "T" and time to the millisecond take 23 characters, so the offset begins at index
        // 23.
        EXPECT_EQ(now.mid(23), isoTimestamp(after).mid(23)) << "offset";
        // The first 19 characters reach to the whole second. The first pass has nothing to compare
        // with and adds 0.
        seconds += !last.isEmpty() && last.left(19) != now.left(19);
        last = now;
        QThread::msleep(7);
    }
    EXPECT_GE(seconds, 2);
}

// A reply counts only if both its start word and its command fit; otherwise the answer is -1,
// which is no mode. The other words hold 77, so reading the wrong one would show.
TEST(FramePayloads, CalculationModeFromTheGeneralParameters)
{
    frame::Words w{};
    w[0] = frame::kReplyStart;
    w[1] = frame::kReadGeneral;
    for (int i = 2; i < frame::kWords; ++i)
        w[static_cast<size_t>(i)] = 77;
    // The parameters begin at word 2, so the 11th is word 2 + 10.
    w[12] = 3; // calcmode, the 11th general parameter
    uint8_t bytes[frame::kBytes];
    frame::encode(w, bytes);
    EXPECT_EQ(calcModeFromGeneralReply(bytes), 3);
    // Word 12 still holds 3 here and below, so the -1 can only come from the header words.
    w[1] = frame::kReadRow;
    frame::encode(w, bytes);
    EXPECT_EQ(calcModeFromGeneralReply(bytes), -1);
    w[0] = 0x0055;
    w[1] = frame::kReadGeneral;
    frame::encode(w, bytes);
    EXPECT_EQ(calcModeFromGeneralReply(bytes), -1);
    EXPECT_EQ(calcModeName(0), QLatin1String("X/Y INT"));
    EXPECT_EQ(calcModeName(3), QLatin1String("s/i/M"));
}

TEST(StatusPayloads, EachStateAsJson)
{
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda has one to
    // return. JSON that does not parse gives an empty object, and the lookups that follow fail as
    // well.
    const auto parse = [](const QByteArray &json) {
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(json, &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << json.constData();
        return o;
    };
    SensorStatus online;
    online.kind = SensorStatus::Online;
    // Quotes, a tab and a backslash would break the JSON if copied as they are; the version must
    // come back unchanged after parsing.
    online.version = QStringLiteral("VANTOR \"V6.3\"\t\\ 2025");
    online.calcmode = 1;
    online.dropped = 3;
    QJsonObject o = parse(statusJson(online));
    EXPECT_EQ(o.value(QLatin1String("state")).toString(), QLatin1String("online"));
    EXPECT_EQ(o.value(QLatin1String("version")).toString(), online.version);
    EXPECT_EQ(o.value(QLatin1String("calcmode")).toString(), QLatin1String("s/i M"));
    EXPECT_EQ(o.value(QLatin1String("dropped")).toInt(), 3);
    // Checked on the raw bytes, because the parsed object no longer knows that the state came
    // first.
    EXPECT_TRUE(statusJson(online).startsWith("{\"state\":\"online\""));

    // The reason is joined to the state behind "lost: ", colons of its own included. No version is
    // set, and its key is left out instead of being sent empty.
    SensorStatus lost;
    lost.kind = SensorStatus::Lost;
    lost.reason = QStringLiteral("time-out: no reply to the data request");
    lost.dropped = 12;
    o = parse(statusJson(lost));
    EXPECT_EQ(o.value(QLatin1String("state")).toString(),
              QLatin1String("lost: time-out: no reply to the data request"));
    EXPECT_EQ(o.value(QLatin1String("dropped")).toInt(), 12);
    EXPECT_FALSE(o.contains(QLatin1String("version")));

    // A status nobody has filled in is offline. The stray count appears only once there is
    // something to report.
    SensorStatus offline;
    o = parse(statusJson(offline));
    EXPECT_EQ(o.value(QLatin1String("state")).toString(), QLatin1String("offline"));
    EXPECT_FALSE(o.contains(QLatin1String("stray")));
    offline.stray = 4;
    EXPECT_EQ(parse(statusJson(offline)).value(QLatin1String("stray")).toInt(), 4);

    // Control characters leave as escapes, the C1 ones (a terminal's CSI,
    // U+009B) as well; other characters as UTF-8.
    online.version = QStringLiteral("A\u009B31mB\u0080\u009F\u00A0\u00F7\U0001F600");
    // U+0080 and U+009F are the two ends of the C1 range and U+00A0 is the first character past
    // it, so a limit off by one shows. U+1F600 is two UTF-16 units in the QString and must leave
    // as one four-byte UTF-8 sequence.
    const QByteArray escaped = statusJson(online);
    EXPECT_TRUE(escaped.contains("A\\u009b31mB\\u0080\\u009f\xC2\xA0\xC3\xB7\xF0\x9F\x98\x80")) << escaped.constData();
    EXPECT_EQ(parse(escaped).value(QLatin1String("version")).toString(), online.version);
    EXPECT_EQ(parse(willJson()).value(QLatin1String("state")).toString(), QLatin1String("offline"));
}

} // namespace
