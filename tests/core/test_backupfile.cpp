// The backup file: names that do not depend on the calculation mode, the
// text written and read back, every way a file is refused with its line,
// and the differences of two configurations by name.
#include "core/backupfile.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace
{

using backup::Backup;
using backup::Image;

Image distinct(uint16_t shift)
{
    Image im{};
    const uint16_t general[16] = {777, 1, 16, 2, 65535, 4095, 31, 2, 5, 3, 0, 1, 4095, 1, 4711, 65535};
    std::copy(std::begin(general), std::end(general), im.begin());
    for (int i = frame::kGeneralWords; i < frame::kParaWords; ++i)
        im[static_cast<size_t>(i)] = static_cast<uint16_t>(1000 + 37 * i + shift);
    im[0] = static_cast<uint16_t>(im[0] + shift);
    return im;
}

Backup distinctBackup()
{
    Backup b;
    b.notes << QStringLiteral("made for a test");
    b.version = QStringLiteral("VANTOR-SIM  V6.3");
    b.ram = distinct(0);
    b.eeprom = distinct(5);
    b.factors = {1024, 750, 1300};
    attrfile::Attributes a;
    for (int i = 0; i < kIndicatorColours; ++i)
        a.colours[static_cast<size_t>(i)] = 0x010203 * i;
    for (int i = 0; i < attrfile::kRowNames; ++i)
        a.names[static_cast<size_t>(i)] = QStringLiteral("row name %1 = \u00e4").arg(i);
    b.attributes = a;
    return b;
}

std::optional<Backup> parse(const QByteArray &bytes, LineFault *fault = nullptr)
{
    LineFault ignored;
    return backup::parse(bytes, fault ? fault : &ignored);
}

TEST(BackupNames, EveryWordHasOneNameThatLeadsBackToIt)
{
    const struct {
        int index;
        const char *name;
    } cases[] = {{0, "power"},     {10, "calcmode"},    {15, "frei16"},           {16, "row 0 w1"},
                 {20, "row 0 w5"}, {21, "row 0 group"}, {16 + 6 * 5, "row 5 w1"}, {201, "row 30 group"}};
    for (const auto &c : cases)
        EXPECT_EQ(backup::wordName(c.index), QLatin1String(c.name));
    for (int i = 0; i < frame::kParaWords; ++i)
        EXPECT_EQ(backup::wordIndex(backup::wordName(i)), i) << i;
    EXPECT_EQ(backup::wordIndex(QStringLiteral("  row   5  w1 ")), 16 + 6 * 5);
    for (const char *unknown : {"row 31 w1", "row 5 w6", "row 5 X", "frei17", "Power", ""})
        EXPECT_EQ(backup::wordIndex(QLatin1String(unknown)), -1) << unknown;
}

TEST(BackupNames, LabelsFollowTheCalculationModeWhereTheColumnHasOne)
{
    const int row5 = frame::kGeneralWords + 6 * 5;
    const struct {
        int index, calcmode;
        const char *label;
    } cases[] = {{row5, 0, "row 5 X"},         {row5 + 2, 0, "row 5 CTO"}, {row5 + 4, 1, "row 5 MTO"},
                 {row5 + 2, 2, "row 5 INT"},   {row5 + 3, 3, "row 5 TOL"}, {row5 + 4, 2, "row 5 w5"},
                 {row5 + 5, 0, "row 5 group"}, {row5, 7, "row 5 w1"},      {0, 2, "power"}};
    for (const auto &c : cases)
        EXPECT_EQ(backup::wordLabel(c.index, c.calcmode), QLatin1String(c.label));
}

TEST(BackupFile, WrittenAndReadBackUnchanged)
{
    const Backup b = distinctBackup();
    const QByteArray text = backup::write(b);
    LineFault fault;
    const auto back = parse(text, &fault);
    ASSERT_TRUE(back) << fault.line << ": " << fault.reason.toStdString();
    EXPECT_EQ(back->version, b.version);
    EXPECT_EQ(back->ram, b.ram);
    EXPECT_EQ(back->eeprom, b.eeprom);
    EXPECT_EQ(back->factors, b.factors);
    ASSERT_TRUE(back->attributes);
    EXPECT_EQ(back->attributes->colours, b.attributes->colours);
    EXPECT_EQ(back->attributes->names, b.attributes->names);

    for (const char *line : {"format = 1\n", "\n[ram]\n", "\npower = 777\n", "\nrow 5 w1 = ", "\nrow 30 group = ",
                             "\n[eeprom]\n", "\nblue = 1300\n", "\ncolour 44 = 0x", "# made for a test\n"})
        EXPECT_TRUE(text.contains(line)) << line;
    // Without the optional section the file is still whole.
    Backup plain = b;
    plain.attributes.reset();
    const auto noAttributes = parse(backup::write(plain));
    ASSERT_TRUE(noAttributes);
    EXPECT_FALSE(noAttributes->attributes);
}

// Two backups of one configuration in different modes differ only in the
// calcmode line and the comments that explain the positions.
TEST(BackupFile, DataLinesDoNotDependOnTheCalculationMode)
{
    Backup a = distinctBackup(), b = distinctBackup();
    a.ram[10] = a.eeprom[10] = 0;
    b.ram[10] = b.eeprom[10] = 2;
    const auto dataLines = [](const QByteArray &text) {
        QStringList lines;
        for (const QByteArray &l : text.split('\n'))
            if (!l.startsWith('#') && !l.startsWith("calcmode"))
                lines << QString::fromUtf8(l);
        return lines;
    };
    EXPECT_EQ(dataLines(backup::write(a)), dataLines(backup::write(b)));
}

TEST(BackupFile, ReadsWhatAnEditorMayHaveMadeOfIt)
{
    QByteArray text = backup::write(distinctBackup());
    text.replace("\n", "\r\n");
    text = "\xEF\xBB\xBF" + text;
    text.replace("power = 777", "  power=777   ");
    text.replace("[eeprom]", "  [ eeprom ]  ");
    text += "\r\n# a comment at the end\r\n\r\n";
    const auto b = parse(text);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->ram[0], 777);
    EXPECT_EQ(b->eeprom, distinct(5));
}

struct Refusal {
    const char *name;
    std::function<QByteArray(const QByteArray &)> damage;
    int line; // 0: the line of `at` in the good file; -1: the last line of the damaged one
    const char *at;
    const char *reason;
};

void PrintTo(const Refusal &r, std::ostream *os)
{
    *os << r.name;
}

class BackupRefused : public ::testing::TestWithParam<Refusal>
{
};

int lineOf(const QByteArray &text, const char *start)
{
    const qsizetype at = text.indexOf(QByteArray("\n") + start);
    return at < 0 ? -1 : static_cast<int>(text.left(at + 1).count('\n')) + 1;
}

QByteArray replaced(const QByteArray &text, const char *from, const char *to)
{
    QByteArray t = text;
    const qsizetype at = t.indexOf(QByteArray("\n") + from);
    if (at < 0)
        return t;
    const qsizetype end = t.indexOf('\n', at + 1);
    return t.left(at + 1) + to + t.mid(end);
}

TEST_P(BackupRefused, WithTheLineAndTheReason)
{
    const Refusal &r = GetParam();
    const QByteArray good = backup::write(distinctBackup());
    LineFault fault;
    const QByteArray damaged = r.damage(good);
    EXPECT_FALSE(parse(damaged, &fault));
    EXPECT_EQ(fault.line, r.line > 0 ? r.line : r.line < 0 ? damaged.count('\n') : lineOf(good, r.at));
    EXPECT_TRUE(fault.reason.contains(QLatin1String(r.reason))) << fault.reason.toStdString();
}

const Refusal kRefusals[] = {
    {"Empty", [](const QByteArray &) { return QByteArray(); }, 1, "", "the file is empty"},
    {"OnlyComments", [](const QByteArray &) { return QByteArray("# nothing\n\n"); }, 1, "", "the file is empty"},
    {"Binary", [](const QByteArray &t) { return replaced(t, "hold", "hold = \x01\x02"); }, 0, "hold",
     "control character"},
    {"ZeroByte", [](const QByteArray &) { return QByteArray("format = 1\n[ram]\npower\0 = 1\n", 25); }, 3, "",
     "zero byte"},
    {"Picture", [](const QByteArray &) { return QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 12); }, 1, "", "not UTF-8"},
    {"NotUtf8", [](const QByteArray &t) { return replaced(t, "version", "version = \xC3\x28"); }, 0, "version",
     "not UTF-8"},
    {"CutInTheMiddleOfALine", [](const QByteArray &t) { return t.left(t.indexOf("\nrow 7 w3 = ") + 10); }, 0,
     "row 7 w3", "no line end"},
    {"CutAfterALine", [](const QByteArray &t) { return t.left(t.indexOf("\n[eeprom]") + 1); }, -1, "",
     "ends without its [eeprom] section"},
    {"NoFormatLine", [](const QByteArray &t) { return replaced(t, "format", "# no format"); }, 0, "[sensor]",
     "no \"format = 1\""},
    {"NewerFormat", [](const QByteArray &t) { return replaced(t, "format", "format = 2"); }, 0, "format",
     "format 2 is newer"},
    {"UnknownName", [](const QByteArray &t) { return replaced(t, "frei16", "frei17 = 3"); }, 0, "frei16",
     "unknown name \"frei17\" in [ram]"},
    {"UnknownRowCell", [](const QByteArray &t) { return replaced(t, "row 3 group", "row 3 w6 = 1"); }, 0, "row 3 group",
     "unknown name \"row 3 w6\""},
    {"UnknownSection", [](const QByteArray &t) { return replaced(t, "[factors]", "[network]"); }, 0, "[factors]",
     "unknown section [network]"},
    {"MissingName", [](const QByteArray &t) { return replaced(t, "row 30 group", "# gone"); }, 0, "[ram]",
     "[ram] lacks row 30 group"},
    {"TwiceAName", [](const QByteArray &t) { return replaced(t, "pmode", "power = 1"); }, 0, "pmode",
     "\"power\" in [ram] a second time"},
    {"ValueTooLarge", [](const QByteArray &t) { return replaced(t, "row 2 w2", "row 2 w2 = 65536"); }, 0, "row 2 w2",
     "not a number in 0..65535"},
    {"ValueNotANumber", [](const QByteArray &t) { return replaced(t, "red", "red = 1.5"); }, 0, "red", "not a number"},
    {"NotANameValueLine", [](const QByteArray &t) { return replaced(t, "hold", "hold 65535"); }, 0, "hold",
     "not a \"name = value\" line"},
    {"BadColour", [](const QByteArray &t) { return replaced(t, "colour 3", "colour 3 = red"); }, 0, "colour 3",
     "not a colour"},
    {"MissingFactor", [](const QByteArray &t) { return replaced(t, "green", "# gone"); }, 0, "[factors]",
     "[factors] lacks green"},
};

INSTANTIATE_TEST_SUITE_P(Files, BackupRefused, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// A sensor may hold a value its control cannot show: the backup keeps it,
// says so beside it, and reads back with the value named by its line.
TEST(BackupFile, AValueOutsideItsControlIsKeptAndNamed)
{
    Backup b = distinctBackup();
    b.ram[1] = 6144;  // pmode
    b.eeprom[10] = 9; // calcmode
    b.eeprom[2] = 0;  // average
    EXPECT_EQ(backup::outOfRangeValues(b),
              QStringList({"[ram] pmode 6144 is not one of 0..1", "[eeprom] average 0 is outside 1..255",
                           "[eeprom] calcmode 9 is not one of 0..3"}));
    const QByteArray text = backup::write(b);
    EXPECT_TRUE(text.contains("\n# pmode 6144 is not one of 0..1: kept as the sensor held it; restore writes it only "
                              "with --force\npmode = 6144\n"))
        << text.constData();
    const auto back = parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ram, b.ram);
    EXPECT_EQ(back->eeprom, b.eeprom);
    ASSERT_EQ(back->outOfRange.size(), 3u);
    EXPECT_EQ(back->outOfRange[0].line, lineOf(text, "pmode"));
    EXPECT_EQ(back->outOfRange[0].reason, "[ram] pmode 6144 is not one of 0..1");
    EXPECT_EQ(back->outOfRange[2].reason, "[eeprom] calcmode 9 is not one of 0..3");
    EXPECT_TRUE(backup::diffBackups(b, *back).isEmpty());
    // A file of values within range names none.
    EXPECT_TRUE(parse(backup::write(distinctBackup()))->outOfRange.empty());
}

TEST(BackupFile, TwiceASectionNamesItsFirstLine)
{
    // The case above has no line of its own to point at in the good file.
    const QByteArray good = backup::write(distinctBackup());
    LineFault fault;
    EXPECT_FALSE(parse(good + "[ram]\n", &fault));
    EXPECT_EQ(fault.line, good.count('\n') + 1);
    EXPECT_TRUE(fault.reason.contains(QStringLiteral("first at line %1").arg(lineOf(good, "[ram]"))))
        << fault.reason.toStdString();
}

TEST(ParameterFile, WholeOrRefusedWithTheFilesLine)
{
    QByteArray good;
    for (uint16_t v : distinct(0))
        good += QByteArray::number(v).rightJustified(10, ' ') + "\r\n";
    EXPECT_EQ(backup::parseParameterFile(good, nullptr), distinct(0));
    QByteArray outOfRange = good;
    outOfRange.replace(12, 10, "         7"); // pmode, on the second line
    const struct {
        QByteArray bytes;
        int line;
        const char *reason;
    } bad[] = {
        {good.left(good.size() - 12), 202, "ends after 201 numbers"},
        {good + "         5\r\n", 203, "goes on after"},
        // Blank lines are passed over, so the line named is the file's own.
        {"\r\n" + outOfRange, 3, "pmode 7"},
    };
    for (const auto &c : bad) {
        LineFault fault;
        EXPECT_FALSE(backup::parseParameterFile(c.bytes, &fault));
        EXPECT_EQ(fault.line, c.line);
        EXPECT_TRUE(fault.reason.contains(QLatin1String(c.reason))) << fault.reason.toStdString();
    }
}

TEST(ParameterFile, ToldApartFromABackupByItsFirstLine)
{
    EXPECT_TRUE(backup::isParameterFile("       777\r\n"));
    EXPECT_TRUE(backup::isParameterFile("\xEF\xBB\xBF\r\n\t 0\r\n"));
    EXPECT_FALSE(backup::isParameterFile(backup::write(distinctBackup())));
    EXPECT_FALSE(backup::isParameterFile("format = 1\n"));
    EXPECT_FALSE(backup::isParameterFile(""));
    EXPECT_FALSE(backup::isParameterFile("-1\n"));
}

TEST(BackupDiff, OneLinePerDifferenceByName)
{
    const int row5 = frame::kGeneralWords + 6 * 5;
    Image a = distinct(0);
    a[10] = 0; // calcmode X/Y INT
    const struct {
        const char *name;
        std::function<void(Image &)> change;
        QStringList lines;
    } cases[] = {
        {"equal", [](Image &) {}, {}},
        {"general", [](Image &b) { b[0] = 654; }, {"power: 777 -> 654"}},
        {"row cell by its label",
         [&](Image &b) { b[row5] = 1210; },
         {QStringLiteral("row 5 X: %1 -> 1210").arg(a[row5])}},
        {"group", [&](Image &b) { b[row5 + 5] = 3; }, {QStringLiteral("row 5 group: %1 -> 3").arg(a[row5 + 5])}},
        {"maxcolno above the table reads as 31", [](Image &b) { b[6] = 50; }, {}},
        {"maxcolno below", [](Image &b) { b[6] = 30; }, {"maxcolno: 31 -> 30"}},
        {"another mode: rows by position",
         [&](Image &b) {
             b[10] = 2;
             b[row5 + 2] = 9;
         },
         {"calcmode: 0 -> 2", QStringLiteral("row 5 w3: %1 -> 9").arg(a[row5 + 2])}},
        {"in image order",
         [&](Image &b) {
             b[201] = 1;
             b[0] = 1;
         },
         {"power: 777 -> 1", QStringLiteral("row 30 group: %1 -> 1").arg(a[201])}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Image b = a;
        c.change(b);
        EXPECT_EQ(backup::diffImages(a, b), c.lines);
    }
}

TEST(BackupDiff, BackupsSectionBySection)
{
    const Backup a = distinctBackup();
    Backup b = a;
    b.version = QStringLiteral("ANOTHER SENSOR"); // not configuration
    b.ram[0] = 1;
    b.eeprom[1] = 0;
    b.factors[2] = 1000;
    b.attributes->colours[3] = 0xFF0000;
    b.attributes->names[4] = QStringLiteral("Lid");
    const QStringList lines = backup::diffBackups(a, b);
    EXPECT_EQ(lines, (QStringList{"ram power: 777 -> 1", "eeprom pmode: 1 -> 0", "factors blue: 1300 -> 1000",
                                  "attributes colour 3: 0x030609 -> 0xFF0000",
                                  QStringLiteral("attributes name 4: \"row name 4 = \u00e4\" -> \"Lid\"")}));
    Backup c = a;
    c.attributes.reset();
    EXPECT_EQ(backup::diffBackups(a, c), QStringList{"attributes: only in the first file"});
    EXPECT_EQ(backup::diffBackups(c, a), QStringList{"attributes: only in the second file"});
}

} // namespace
