// Choosing a part of a configuration: which words an item names, which
// frames carry them, what a merge keeps of the sensor, and when the rows of
// a file would mean other colours in the sensor.
#include "core/backupfile.h"
#include "core/onlyitems.h"

#include <gtest/gtest.h>

namespace
{

using onlyitems::Image;

// Word i holds base + i, so a value tells its own index: word 2 of ramp(100) is 102. A word taken
// from the wrong place or the wrong image then shows up in a plain comparison.
Image ramp(uint16_t base)
{
    Image im{};
    for (size_t i = 0; i < im.size(); ++i)
        im[i] = static_cast<uint16_t>(base + i);
    return im;
}

struct ItemCase {
    const char *text;
    std::vector<int> words; // the words chosen, in order
};

TEST(OnlyItems, EachKindOfItemNamesItsWords)
{
    std::vector<int> row5, rows3to4, groups;
    for (int j = 0; j < 6; ++j)
        row5.push_back(frame::rowWordIndex(5, j));
    for (int r = 3; r <= 4; ++r)
        for (int j = 0; j < 6; ++j)
            rows3to4.push_back(frame::rowWordIndex(r, j));
    for (int r = 0; r < frame::kRows; ++r)
        groups.push_back(frame::groupWordIndex(r));
    // A parse yields a set of bits, so the order of the items and the blanks around them do not
    // matter: both spellings of power and average give words 0 and 2. In the text w counts from 1
    // while rowWordIndex counts from 0, hence "row 5 w1" is rowWordIndex(5, 0).
    const ItemCase cases[] = {
        {"power,average", {0, 2}},
        {" average , power ", {0, 2}},
        {"row 5", row5},
        {"rows 3-4", rows3to4},
        {"rows 3 - 4", rows3to4},
        {"groups", groups},
        {"row 5 w1", {frame::rowWordIndex(5, 0)}},
        {"frei16,row 30 group", {15, frame::groupWordIndex(30)}},
    };
    for (const ItemCase &c : cases) {
        const onlyitems::Parse p = onlyitems::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(p.ok()) << c.text << ": " << qPrintable(p.reason);
        std::vector<int> got;
        // The bits are collected by rising index, so the lists in the table must be in rising
        // order too, whatever the order of the items in the text.
        for (int i = 0; i < frame::kParaWords; ++i)
            if (p.words.test(static_cast<size_t>(i)))
                got.push_back(i);
        EXPECT_EQ(got, c.words) << c.text;
    }
}

TEST(OnlyItems, AnItemThatNamesNothingIsRefusedByName)
{
    // Row 30 is the last one, so 31 is refused both alone and as the end of a range, and a range
    // must not run downwards. One bad item refuses the whole text: "power,,average" fails although
    // both its names are good.
    const struct {
        const char *text, *said;
    } cases[] = {
        {"powr", "there is no item \"powr\""},
        {"power,,average", "an empty item"},
        {"row 31", "there is no \"row 31\""},
        {"row -1", "there is no \"row -1\""},
        {"rows 7-3", "\"rows 7-3\" is no range of rows"},
        {"rows 0-31", "\"rows 0-31\" is no range of rows"},
        {"row 5 w6", "there is no item \"row 5 w6\""},
        {"", "--only wants items"},
    };
    for (const auto &c : cases) {
        const onlyitems::Parse p = onlyitems::parse(QString::fromLatin1(c.text));
        EXPECT_FALSE(p.ok()) << c.text;
        EXPECT_TRUE(p.reason.contains(QLatin1String(c.said))) << c.text << ": " << qPrintable(p.reason);
    }
}

TEST(OnlyItems, MergeTakesOnlyTheChosenWordsAndTheirFramesAreSent)
{
    // The two images differ by 4900 in every word, so a word taken from the wrong side cannot pass
    // unnoticed.
    const Image held = ramp(100), file = ramp(5000);
    const onlyitems::Parse p = onlyitems::parse(QStringLiteral("average,row 7 group"));
    ASSERT_TRUE(p.ok());
    const Image merged = onlyitems::merge(held, file, p.words);
    for (size_t i = 0; i < merged.size(); ++i) {
        const bool chosen = i == 2 || i == static_cast<size_t>(frame::groupWordIndex(7));
        EXPECT_EQ(merged[i], chosen ? file[i] : held[i]) << i;
    }
    // What a restore would change is exactly the chosen words.
    EXPECT_EQ(backup::diffImages(held, merged).size(), 2);

    const onlyitems::Frames f = onlyitems::framesOf(p.words);
    // Word 2 lies in the general frame and the group of row 7 in that row's frame, which makes two
    // frames for two words.
    EXPECT_TRUE(f.general);
    EXPECT_EQ(f.count(), 2);
    EXPECT_TRUE(f.rows[7]);
    // Groups live in the row frames alone, so the general frame stays out and the count is one
    // frame per row.
    const onlyitems::Frames rowsOnly = onlyitems::framesOf(onlyitems::parse(QStringLiteral("groups")).words);
    EXPECT_FALSE(rowsOnly.general);
    EXPECT_EQ(rowsOnly.count(), frame::kRows);
    EXPECT_EQ(onlyitems::framesOf(onlyitems::all()).count(), 1 + frame::kRows);
}

TEST(OnlyItems, RowsAreToldAsRuns)
{
    // The braces set the flags to false; without them the array would start with indeterminate
    // values.
    std::array<bool, frame::kRows> rows{};
    EXPECT_EQ(onlyitems::rowsText(rows), QString());
    rows[3] = true;
    EXPECT_EQ(onlyitems::rowsText(rows), QStringLiteral("row 3"));
    // Rows 3 and 4 touch and become one run, while 7 and 30 stand alone. The word turns plural as
    // soon as more than one row is named.
    rows[4] = rows[7] = rows[30] = true;
    EXPECT_EQ(onlyitems::rowsText(rows), QStringLiteral("rows 3-4, 7, 30"));
    rows = {};
    for (int r = 0; r < 12; ++r)
        rows[static_cast<size_t>(r)] = true;
    EXPECT_EQ(onlyitems::rowsText(rows), QStringLiteral("rows 0-11"));
}

TEST(OnlyItems, RowsOfAnotherCalculationModeAreRefusedUnlessTheModeComesWithThem)
{
    // The images are equal except for the mode, so a problem reported for row 5 comes from the row
    // being chosen, not from its words being different.
    Image held = ramp(0), file = ramp(0);
    held[frame::GeneralWord::Calcmode] = 2;
    file[frame::GeneralWord::Calcmode] = 3;
    const auto problem = [&](const char *items) {
        return onlyitems::modeProblem(held, file, onlyitems::parse(QString::fromLatin1(items)).words);
    };
    EXPECT_TRUE(problem("row 5").contains(QLatin1String("calculation mode 3 and the sensor runs in mode 2")));
    EXPECT_FALSE(problem("rows 0-3").isEmpty());
    // With calcmode among the items the sensor would get mode 3 together with the rows, so their
    // meaning is kept.
    EXPECT_TRUE(problem("row 5,calcmode").isEmpty());
    EXPECT_TRUE(problem("groups").isEmpty()); // a group means the same in every mode
    EXPECT_TRUE(problem("power").isEmpty());
    // The lambda holds both images by reference, so this change is seen by the next call.
    file[frame::GeneralWord::Calcmode] = 2;
    EXPECT_TRUE(problem("row 5").isEmpty());
}

TEST(OnlyItems, TheLineOfAWordIsFoundInEitherKindOfFile)
{
    backup::Backup b;
    b.ram = ramp(1);
    b.eeprom = ramp(2);
    const QByteArray text = backup::write(b);
    // Line numbers count from 1, hence the line - 1 when indexing the split text; the check for >
    // 0 keeps that index from going below zero. Calcmode is word 10, so ramp(1) gives 11 in the
    // ram part and ramp(2) gives 12 in the eeprom part. Without a section name the ram line is the
    // one found.
    const int line = onlyitems::lineOf(text, frame::GeneralWord::Calcmode);
    ASSERT_GT(line, 0);
    EXPECT_TRUE(text.split('\n')[line - 1].startsWith("calcmode = 11")) << text.split('\n')[line - 1].constData();
    const int eepromLine = onlyitems::lineOf(text, frame::GeneralWord::Calcmode, QStringLiteral("eeprom"));
    EXPECT_GT(eepromLine, line);
    EXPECT_TRUE(text.split('\n')[eepromLine - 1].startsWith("calcmode = 12"));
    // In a file of bare numbers, word i stands on line i + 1.
    EXPECT_EQ(onlyitems::lineOf("1\n2\n3\n", 2), 3);
}

} // namespace
