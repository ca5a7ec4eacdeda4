// The event log behind the link bar and the bar's texts: what the operator
// reads about the link, the transfers and the changes not yet sent.
#include "core/eventlog.h"
#include "core/transactions.h"

#include <gtest/gtest.h>

namespace
{

// Pins down the log's limit and its saved form, then the wording that turns link states, change
// counts and transfer results into text. The log tests stamp their entries from this one fixed
// time, so the saved lines can be compared byte for byte. The text functions are called directly
// with plain values, without a log.
const QDateTime kWhen(QDate(2025, 4, 1), QTime(14, 3, 12));

TEST(EventLog, KeepsTheLatestFiveHundredOldestDroppedFirst)
{
    eventlog::Log log;
    // Seven entries more than fit: entries 0 to 6 drop out, the front becomes entry 7, and the
    // last one added is 500 + 7 - 1 = 506.
    for (int i = 0; i < eventlog::kCapacity + 7; ++i)
        log.add(QStringLiteral("entry %1").arg(i), kWhen.addSecs(i));
    ASSERT_EQ(log.entries().size(), static_cast<size_t>(eventlog::kCapacity));
    EXPECT_EQ(log.entries().front().text, QStringLiteral("entry 7"));
    EXPECT_EQ(log.entries().back().text, QStringLiteral("entry 506"));
    log.clear();
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(log.text().isEmpty());
}

TEST(EventLog, SavedAsOneLinePerEntryWithItsTime)
{
    eventlog::Log log;
    log.add(QStringLiteral("Connected: VANTOR-SIM"), kWhen);
    // A reason from the system may hold line ends; the entry stays one line.
    log.add(QStringLiteral("Link lost: peer\r\nclosed"), kWhen.addSecs(65));
    log.add(QStringLiteral("Ré-essai"), kWhen.addDays(1));
    // A line is date and time, two blanks, the text and a bare LF. The CR and the LF inside the
    // second entry become one blank each, which gives the two blanks before "closed". The accented
    // letter is saved as two UTF-8 bytes.
    EXPECT_EQ(log.text(), QByteArray("2025-04-01 14:03:12  Connected: VANTOR-SIM\n"
                                     "2025-04-01 14:04:17  Link lost: peer  closed\n"
                                     "2025-04-02 14:03:12  R\xC3\xA9-essai\n"));
}

TEST(EventLog, LinkStateTexts)
{
    using eventlog::LinkState;
    struct Case {
        LinkState state;
        QString detail;
        int attempt;
        QString text;
    };
    // An empty detail takes its colon or brackets with it. Blanks around the detail are cut, but
    // the two inside it stay. The attempt number shows up in the Retrying texts; the other cases
    // pass 0.
    const Case cases[] = {
        {LinkState::NoLink, {}, 0, QStringLiteral("No link")},
        {LinkState::NoLink, QStringLiteral("UnableToEstablishConnection: connection refused by 127.0.0.1:5101"), 0,
         QStringLiteral("No link: UnableToEstablishConnection: connection refused by 127.0.0.1:5101")},
        {LinkState::Connected, QStringLiteral("  VANTOR-SIM  V6.3  "), 0,
         QStringLiteral("Connected: VANTOR-SIM  V6.3")},
        {LinkState::Lost, QStringLiteral("no answer (TIMEOUT)"), 0, QStringLiteral("Link lost: no answer (TIMEOUT)")},
        {LinkState::Retrying, QStringLiteral("no answer"), 3, QStringLiteral("Retrying 3 (no answer)")},
        {LinkState::Retrying, {}, 1, QStringLiteral("Retrying 1")},
        {LinkState::Restored, QStringLiteral("VANTOR-SIM"), 0, QStringLiteral("Link restored: VANTOR-SIM")},
        {LinkState::Busy, QStringLiteral("Send"), 0, QStringLiteral("Link busy: Send not started")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eventlog::linkStateText(c.state, c.detail, c.attempt), c.text) << c.text.toStdString();
}

TEST(EventLog, UnsentChangesCountedInWords)
{
    EXPECT_EQ(eventlog::unsentChangesText(0), QString());
    // A count below zero reads like zero: an empty text, not "-1 changes".
    EXPECT_EQ(eventlog::unsentChangesText(-1), QString());
    EXPECT_EQ(eventlog::unsentChangesText(1), QStringLiteral("1 change not sent"));
    EXPECT_EQ(eventlog::unsentChangesText(3), QStringLiteral("3 changes not sent"));
}

TEST(TransferNotes, SayWhatWasDoneAndWhenOrWhereItStopped)
{
    const QTime at(14, 3, 12);
    // The first flag tells send from get, the second EEPROM from RAM. The echo is mentioned for
    // sends alone, since a get has no echo to report.
    EXPECT_EQ(transferDoneText(true, false, at), QStringLiteral("RAM written, every frame echoed 14:03:12"));
    EXPECT_EQ(transferDoneText(true, true, at), QStringLiteral("EEPROM written, every frame echoed 14:03:12"));
    EXPECT_EQ(transferDoneText(false, false, at), QStringLiteral("RAM read 14:03:12"));
    EXPECT_EQ(transferDoneText(false, true, at), QStringLiteral("EEPROM read 14:03:12"));

    struct Case {
        bool send, eeprom;
        TransferStop stop;
        QString text;
    };
    // The number in a TransferStop counts for the Row stage; the others pass -1, which must not
    // reach the text. Row 0 is a real row and has to be named. An empty reason reads "no reply".
    const Case cases[] = {
        {true,
         false,
         {TransferStop::Row, 12, QStringLiteral("TIMEOUT")},
         QStringLiteral("Send to RAM stopped at row 12: TIMEOUT")},
        {true,
         true,
         {TransferStop::General, -1, QStringLiteral("echo differs")},
         QStringLiteral("Send to EEPROM stopped at the general parameters: echo differs")},
        {true,
         true,
         {TransferStop::Store, -1, QStringLiteral("TIMEOUT")},
         QStringLiteral("Send to EEPROM stopped at the store into the EEPROM: TIMEOUT")},
        {false,
         true,
         {TransferStop::Load, -1, QStringLiteral("link closed")},
         QStringLiteral("Get from EEPROM stopped at the load of the EEPROM: link closed")},
        {false,
         false,
         {TransferStop::Row, 0, QStringLiteral("wrong reply")},
         QStringLiteral("Get from RAM stopped at row 0: wrong reply")},
        {false, false, {TransferStop::Row, 30, QString()}, QStringLiteral("Get from RAM stopped at row 30: no reply")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(transferStoppedText(c.send, c.eeprom, c.stop), c.text);
}

} // namespace
