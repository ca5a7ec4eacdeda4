// The attribute file: its exact bytes, round trips, and what a reader makes
// of files that are short, damaged or written on another platform.
#include "core/attrfile.h"

#include "core/sensor.h"

#include <QByteArrayList>
#include <gtest/gtest.h>

namespace
{

using attrfile::Attributes;

Attributes builtIn()
{
    Sensor &cs = CurrentSensor();
    Attributes a;
    std::copy(std::begin(cs.sicolarr), std::end(cs.sicolarr), a.colours.begin());
    return a;
}

// Built-in colours, row 0 named, row 30 named, the rest empty.
const QByteArray kGolden = "  16711680\r\n   8453888\r\n       255\r\n"
                           "         0\r\n  16744640\r\n  16776960\r\n"
                           "   8421376\r\n   8388736\r\n   8454143\r\n"
                           "  16711808\r\n   4194432\r\n  16711935\r\n"
                           "     32768\r\n   4227200\r\n   8388608\r\n"
                           "  16711680\r\n   8453888\r\n       255\r\n"
                           "         0\r\n  16744640\r\n  16776960\r\n"
                           "   8421376\r\n   8388736\r\n   8454143\r\n"
                           "  16711808\r\n   4194432\r\n  16711935\r\n"
                           "     32768\r\n   4227200\r\n   8388608\r\n"
                           "  16711680\r\n   8453888\r\n       255\r\n"
                           "         0\r\n  16744640\r\n  16776960\r\n"
                           "   8421376\r\n   8388736\r\n   8454143\r\n"
                           "  16711808\r\n   4194432\r\n  16711935\r\n"
                           "     32768\r\n   4227200\r\n   8388608\r\n"
                           "Red cap\r\n"
                           "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                           "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
                           "Last row\r\n";

Attributes goldenAttributes()
{
    Attributes a = builtIn();
    a.names[0] = QStringLiteral("Red cap");
    a.names[30] = QStringLiteral("Last row");
    return a;
}

// Every field different from the built-in values, so a value that is not
// read back shows.
Attributes distinctive()
{
    Attributes a;
    for (int i = 0; i < kIndicatorColours; ++i)
        a.colours[static_cast<size_t>(i)] = 0x010203 * (i + 1);
    a.colours[44] = -1; // the entries are signed; a negative must survive too
    for (int k = 0; k < attrfile::kRowNames; ++k)
        a.names[static_cast<size_t>(k)] = QStringLiteral("row %1 ").arg(k);
    a.names[3] = QString(attrfile::kNameMax, QChar(u'x'));
    a.names[4] = QString();
    a.names[5] = QStringLiteral("  Grün, leading and trailing spaces  ");
    return a;
}

Attributes blankWithMarkers()
{
    Attributes a;
    a.colours.fill(0x123456);
    a.names.fill(QStringLiteral("keep"));
    return a;
}

TEST(AttrFile, WritesTheGoldenBytes)
{
    EXPECT_EQ(attrfile::encode(goldenAttributes()), kGolden);
}

TEST(AttrFile, RoundTripKeepsEveryEntryAndName)
{
    const Attributes original = distinctive();
    Attributes read = blankWithMarkers();
    const attrfile::ReadReport report = attrfile::decode(attrfile::encode(original), &read);
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(read.colours, original.colours); // entries 31..44 included
    EXPECT_EQ(read.names, original.names);     // the 99-character name included
}

TEST(AttrFile, ReadsEveryLineEndAndAByteOrderMark)
{
    QByteArray lf = kGolden;
    lf.replace("\r\n", "\n");
    QByteArray cr = kGolden;
    cr.replace("\r\n", "\r");
    QByteArray noFinalBreak = kGolden;
    noFinalBreak.chop(2);
    for (const QByteArray &bytes : {kGolden, lf, cr, "\xEF\xBB\xBF" + kGolden, noFinalBreak}) {
        Attributes read = blankWithMarkers();
        EXPECT_TRUE(attrfile::decode(bytes, &read).complete()) << bytes.left(40).toStdString();
        EXPECT_EQ(read.colours, goldenAttributes().colours);
        EXPECT_EQ(read.names, goldenAttributes().names);
    }
}

// Only the file's first bytes can be its byte-order mark; a row name that
// starts with U+FEFF keeps it through any number of saves and loads.
TEST(AttrFile, AByteOrderMarkInANameSurvivesEverySaveAndLoad)
{
    Attributes a = builtIn();
    a.names[0] = QStringLiteral("\uFEFF\uFEFF");
    a.names[7] = QStringLiteral("\uFEFFseven");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Attributes read = builtIn();
        ASSERT_TRUE(attrfile::decode(attrfile::encode(a), &read).complete());
        EXPECT_EQ(read.names, a.names);
        a = read;
    }
    // With the file's own mark in front as well.
    Attributes read = builtIn();
    ASSERT_TRUE(attrfile::decode("\xEF\xBB\xBF" + attrfile::encode(a), &read).complete());
    EXPECT_EQ(read.names[0], QStringLiteral("\uFEFF\uFEFF"));
}

TEST(AttrFile, NamesAreCutAndCannotSplitALine)
{
    Attributes a = builtIn();
    a.names[0] = QString(150, QChar(u'y'));
    a.names[1] = QStringLiteral("two\nlines\r");
    const QByteArray bytes = attrfile::encode(a);
    EXPECT_EQ(bytes.count("\r\n"), attrfile::kLines);
    Attributes read = builtIn();
    ASSERT_TRUE(attrfile::decode(bytes, &read).complete());
    EXPECT_EQ(read.names[0], QString(attrfile::kNameMax, QChar(u'y')));
    EXPECT_EQ(read.names[1], QStringLiteral("two lines "));

    // A hand-made file with an overlong line and a control byte.
    QByteArray handMade = kGolden;
    handMade.replace("Red cap", QByteArray(120, 'z') + "");
    handMade.replace("Last row", "tab\there");
    ASSERT_TRUE(attrfile::decode(handMade, &read).complete());
    EXPECT_EQ(read.names[0], QString(attrfile::kNameMax, QChar(u'z')));
    EXPECT_EQ(read.names[30], QStringLiteral("tab here"));
}

TEST(AttrFile, ShortOrDamagedFilesKeepWhatTheyDoNotProvide)
{
    const QList<QByteArray> lines = kGolden.split('\n');
    const QByteArray tenColours = lines.mid(0, 10).join('\n') + '\n';
    const QByteArray coloursAndFiveNames = lines.mid(0, 50).join('\n') + '\n';
    QByteArray garbled = kGolden;
    garbled.replace("       255\r\n", "      2x55\r\n"); // entries 2, 17 and 32

    struct Case {
        const char *name;
        QByteArray bytes;
        int colours, names;
        bool garbled = false; // colour lines unreadable rather than missing
    };
    const Case cases[] = {
        {"empty", "", 0, 0},
        {"ten colours", tenColours, 10, 0},
        {"colours and five names", coloursAndFiveNames, 45, 5},
        {"garbled colour lines", garbled, 42, 31, true},
        {"text after the last name", kGolden + "extra\r\n", 45, 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Attributes read = blankWithMarkers();
        const attrfile::ReadReport report = attrfile::decode(c.bytes, &read);
        EXPECT_FALSE(report.complete());
        EXPECT_EQ(report.colours, c.colours);
        EXPECT_EQ(report.names, c.names);
        const Attributes golden = goldenAttributes();
        for (int i = 0; i < kIndicatorColours; ++i) {
            const bool lost = c.garbled ? i % 15 == 2 : i >= c.colours;
            EXPECT_EQ(read.colours[static_cast<size_t>(i)], lost ? 0x123456 : golden.colours[static_cast<size_t>(i)])
                << "entry " << i;
        }
        for (int k = 0; k < attrfile::kRowNames; ++k)
            EXPECT_EQ(read.names[static_cast<size_t>(k)],
                      k < c.names ? golden.names[static_cast<size_t>(k)] : QStringLiteral("keep"))
                << "row " << k;
    }
}

} // namespace
