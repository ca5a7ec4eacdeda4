// What a change-log record says of a write, as both programs build it: the
// values changed against what the sensor was known to hold, where the
// sensor is, and how the write ended.
#include "core/changerecord.h"

#include <gtest/gtest.h>

namespace
{

using changelog::Change;

// Checks how a write is put into words: two parameter images or factor sets become a list of named
// changes, an address becomes a sensor name or place, and a stop or a read-back becomes an outcome
// line. The image tests turn on SensorCopy, which knows only the words confirmed to it; a word it
// does not know is listed without an old value, even if it happens to be equal. The sample image
// numbers its words from 1, so each value tells which word it came from.
backup::Image sample()
{
    backup::Image img{};
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<uint16_t>(i + 1);
    return img;
}

TEST(ChangeRecord, AgainstTheConfirmedCopyOnlyWordsKnownEqualAreLeftOut)
{
    const backup::Image held = sample();
    backup::Image written = held;
    written[0] = 777;                       // power: known, changed
    written[frame::rowWordIndex(4, 0)] = 9; // row 4 w1: not known, listed without its old value
    // A new copy knows nothing, so the first call lists every word of the image.
    unsent::SensorCopy copy;
    EXPECT_EQ(changelog::imageChanges(copy, written).size(), static_cast<qsizetype>(written.size()))
        << "nothing known: every value, none with an old one";

    TransferStop stop;
    stop.step = TransferStop::Row;
    stop.row = 4; // the general parameters and rows 0..3 went through
    copy.confirmUntil(held, stop);
    const QList<Change> changes = changelog::imageChanges(copy, written);
    // Stops the test here if the list is too short for the indexing that follows.
    ASSERT_GE(changes.size(), 2);
    EXPECT_EQ(changes[0], (Change{QStringLiteral("power"), QStringLiteral("1"), QStringLiteral("777")}));
    // The old value is missing although held has one, because the transfer stopped at row 4 and
    // that row was never confirmed.
    EXPECT_EQ(changes[1], (Change{QStringLiteral("row 4 w1"), std::nullopt, QStringLiteral("9")}));
    // Rows 4..30 are not known: their six words each are listed.
    EXPECT_EQ(changes.size(), 1 + (frame::kRows - 4) * (frame::kRowWords + 1));
    // Skips power, the one entry whose old value was confirmed.
    for (const Change &c : changes.mid(1))
        EXPECT_FALSE(c.old) << c.name.toStdString();

    copy.confirm(held);
    // With the whole image confirmed only the two edited words remain, and row 4 w1 is now listed
    // because it differs, not because it is unknown.
    EXPECT_EQ(changelog::imageChanges(copy, written).size(), 2);
    EXPECT_TRUE(changelog::imageChanges(copy, held).isEmpty());
}

TEST(ChangeRecord, AMaxcolnoAboveWhatTheSensorGivesBackChangesNothing)
{
    backup::Image held = sample();
    // The sensor gives back no more than 31 here, so a written 40 against a held 31 is no
    // difference. Otherwise every later write of the same image would record a change.
    held[frame::GeneralWord::Maxcolno] = 31;
    backup::Image written = held;
    written[frame::GeneralWord::Maxcolno] = 40;
    unsent::SensorCopy copy;
    copy.confirm(held);
    EXPECT_TRUE(changelog::imageChanges(copy, written).isEmpty());
    // The form that takes an optional image must follow the same rule as the one that takes a
    // SensorCopy.
    EXPECT_TRUE(changelog::imageChanges(std::optional(held), written).isEmpty());
}

TEST(ChangeRecord, FactorsByColour)
{
    const backup::Factors now{1000, 1024, 990};
    // The old set comes first and the new one second. Only green differs, 1100 to 1024, so the
    // equal factors are left out.
    EXPECT_EQ(changelog::factorChanges(backup::Factors{1000, 1100, 990}, now),
              (QList<Change>{{QStringLiteral("green"), QStringLiteral("1100"), QStringLiteral("1024")}}));
    // Without an old set all three factors are listed, since none can be shown to be unchanged.
    const QList<Change> unknown = changelog::factorChanges(std::nullopt, now);
    ASSERT_EQ(unknown.size(), 3);
    EXPECT_EQ(unknown[2], (Change{QStringLiteral("blue"), std::nullopt, QStringLiteral("990")}));
}

TEST(ChangeRecord, PlacesAndOutcomes)
{
    EXPECT_EQ(changelog::sensorName(true, QStringLiteral("10.0.0.7"), 5000, {}), QStringLiteral("10.0.0.7:5000"));
    // An IPv6 address gets brackets, so that its own colons cannot be confused with the one before
    // the port.
    EXPECT_EQ(changelog::sensorPlace(true, QStringLiteral("::1"), 5000, {}), QStringLiteral("tcp:[::1]:5000"));
    // When the first argument is false the host and port are ignored, and the device path is the
    // place as it stands, without a prefix.
    EXPECT_EQ(changelog::sensorPlace(false, QStringLiteral("ignored"), 1, QStringLiteral("/dev/ttyUSB0")),
              QStringLiteral("/dev/ttyUSB0"));

    // Only a stop in a row names its number: the 3 given with the table block does not show in the
    // text, nor does the -1 of the store.
    const struct {
        TransferStop::Step step;
        int row;
        const char *outcome;
    } cases[] = {
        {TransferStop::Row, 5, "stopped at row 5: TIMEOUT"},
        {TransferStop::Store, -1, "stopped at the EEPROM store: TIMEOUT"},
        {TransferStop::TableBlock, 3, "stopped at the cube-root table: TIMEOUT"},
    };
    for (const auto &c : cases) {
        TransferStop stop;
        stop.step = c.step;
        stop.row = c.row;
        EXPECT_EQ(changelog::stoppedOutcome(stop, QStringLiteral("TIMEOUT")), QLatin1String(c.outcome));
    }
    EXPECT_EQ(changelog::readBackOutcome({}), QLatin1String(changelog::kReadBackEqual));
    // The outcome gives the number of differing values, not their names.
    EXPECT_EQ(changelog::readBackOutcome({QStringLiteral("a"), QStringLiteral("b")}),
              QStringLiteral("read back different in 2 values"));
}

} // namespace
