// What the sensor was last confirmed to hold against what the panels would
// send: whole transfers, transfers that stopped part way, and words no
// transfer ever told about.
#include "core/unsent.h"

#include <gtest/gtest.h>

namespace
{

using unsent::Image;

Image numbered(uint16_t base)
{
    Image img{};
    for (int i = 0; i < frame::kParaWords; ++i)
        img[static_cast<size_t>(i)] = static_cast<uint16_t>(base + i);
    return img;
}

std::vector<int> wordsOf(std::initializer_list<unsent::WordRange> ranges)
{
    std::vector<int> out;
    for (const unsent::WordRange &r : ranges)
        for (int i = r.first; i <= r.last; ++i)
            out.push_back(i);
    return out;
}

TEST(Unsent, TheFramesCarryEveryWordOnce)
{
    EXPECT_EQ(unsent::generalWords().first, 0);
    EXPECT_EQ(unsent::generalWords().last, 15);
    int next = frame::kGeneralWords;
    for (int r = 0; r < frame::kRows; ++r) {
        EXPECT_EQ(unsent::rowWords(r).first, next) << r;
        EXPECT_EQ(unsent::rowWords(r).last, frame::groupWordIndex(r)) << r;
        next = unsent::rowWords(r).last + 1;
    }
    EXPECT_EQ(next, frame::kParaWords);
}

TEST(Unsent, NothingDiffersFromASensorNoTransferToldAbout)
{
    unsent::SensorCopy sensor;
    EXPECT_FALSE(sensor.anyKnown());
    EXPECT_TRUE(sensor.differing(numbered(7)).empty());
}

TEST(Unsent, AfterAWholeTransferEveryChangedWordDiffersInImageOrder)
{
    unsent::SensorCopy sensor;
    const Image sent = numbered(100);
    sensor.confirm(sent);
    EXPECT_TRUE(sensor.differing(sent).empty());
    Image panel = sent;
    panel[201] = 1;
    panel[0] = 0;
    panel[frame::rowWordIndex(12, 3)] ^= 0x8000;
    EXPECT_EQ(sensor.differing(panel), (std::vector<int>{0, frame::rowWordIndex(12, 3), 201}));
    // Changed back: no longer a change.
    EXPECT_TRUE(sensor.differing(sent).empty());
    sensor.forget();
    EXPECT_TRUE(sensor.differing(panel).empty());
}

// A write or read that stopped confirmed the frames before the step that
// failed; what the sensor holds at that step and after it stays as known
// before (here: the image `old` of an earlier whole transfer).
TEST(Unsent, AStoppedTransferConfirmsOnlyTheFramesBeforeItsStop)
{
    const Image old = numbered(0);
    const Image now = numbered(1000); // differs from `old` in every word
    struct Case {
        const char *name;
        TransferStop stop;
        std::vector<int> stillDiffering; // words of `now` the sensor does not hold
    };
    const std::vector<int> all = wordsOf({{0, frame::kParaWords - 1}});
    const Case cases[] = {
        {"went through", {TransferStop::None, -1, {}}, {}},
        {"EEPROM store failed after the RAM was written", {TransferStop::Store, -1, QStringLiteral("TIMEOUT")}, {}},
        {"EEPROM load failed", {TransferStop::Load, -1, QStringLiteral("TIMEOUT")}, all},
        {"general frame failed", {TransferStop::General, -1, QStringLiteral("echo differs")}, all},
        {"row 0 failed", {TransferStop::Row, 0, QStringLiteral("TIMEOUT")}, wordsOf({{16, 201}})},
        {"row 12 failed",
         {TransferStop::Row, 12, QStringLiteral("TIMEOUT")},
         wordsOf({unsent::rowWords(12), {unsent::rowWords(13).first, 201}})},
        {"row 30 failed", {TransferStop::Row, 30, QStringLiteral("TIMEOUT")}, wordsOf({unsent::rowWords(30)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unsent::SensorCopy sensor;
        sensor.confirm(old);
        sensor.confirmUntil(now, c.stop);
        EXPECT_EQ(sensor.differing(now), c.stillDiffering);
        // What was not confirmed is still what the sensor held before.
        for (int i : c.stillDiffering)
            EXPECT_EQ(sensor.word(i), old[static_cast<size_t>(i)]) << i;
    }
}

TEST(Unsent, AStoppedFirstTransferLeavesTheRestUnknown)
{
    unsent::SensorCopy sensor;
    Image panel = numbered(5);
    sensor.confirmUntil(panel, {TransferStop::Row, 2, QStringLiteral("TIMEOUT")});
    EXPECT_TRUE(sensor.known(15));
    EXPECT_TRUE(sensor.known(unsent::rowWords(1).last));
    EXPECT_FALSE(sensor.known(unsent::rowWords(2).first));
    for (uint16_t &w : panel)
        ++w;
    // Only words known can differ.
    EXPECT_EQ(sensor.differing(panel), wordsOf({{0, unsent::rowWords(1).last}}));
}

} // namespace
