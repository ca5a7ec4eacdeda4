// SEND CF in the change log: the factors it changed against what the
// sensor was last read or confirmed to hold, and the cube-root table, each
// with where it stopped.
#include "program_fixture.h"

#include "core/changelog.h"
#include "core/changerecord.h"
#include "core/sensor.h"
#include "ui/changejournal.h"
#include "ui_calib_panel.h"

#include <QTemporaryDir>
#include <QTest>

namespace
{

class CalibChanges : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        changejournal::setFile(dir.filePath(QStringLiteral("changes.sqlite")));
        CurrentSensor().confirmedFactors.reset();
        ASSERT_TRUE(sensor.listenTcp());
        connectTcp(sensor);
        sensor.factors() = {1000, 1010, 1020};
        ShowChildPanel(NAV_CALIB);
    }
    void TearDown() override
    {
        changejournal::setFile({});
        SetButtonsDimmed(0);
        ProgramTest::TearDown();
    }
    QList<changelog::Record> records() const
    {
        changelog::ChangeLog log(dir.filePath(QStringLiteral("changes.sqlite")));
        QString warning;
        return log.records({}, &warning).value_or(QList<changelog::Record>{});
    }
    static void setFields(uint16_t r, uint16_t g, uint16_t b)
    {
        calibUi().EditCFR->setValue(r);
        calibUi().EditCFG->setValue(g);
        calibUi().EditCFB->setValue(b);
    }

    QTemporaryDir dir;
    sim::Simulator sensor{5};
};

TEST_F(CalibChanges, SendCfRecordsTheFactorsItChangedAndTheTable)
{
    // Not read first: no old value is known.
    setFields(990, 1010, 1030);
    QTest::mouseClick(calibUi().ButtonSendCF, Qt::LeftButton);
    QList<changelog::Record> written = records();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].command, QStringLiteral("send cf"));
    EXPECT_EQ(written[0].memory, QStringLiteral("factors"));
    EXPECT_EQ(written[0].changes.size(), 3);
    EXPECT_FALSE(written[0].changes[0].old);
    EXPECT_EQ(written[0].outcome, QLatin1String(changelog::kWrittenEchoChecked));
    EXPECT_EQ(written[1].memory, QStringLiteral("cube-root table"));
    EXPECT_EQ(written[1].outcome, QLatin1String(changelog::kWrittenEchoChecked));

    // Read, then one changed: only that one, with what the sensor held.
    QTest::mouseClick(calibUi().ButtonGetCF, Qt::LeftButton);
    setFields(990, 1010, 1044);
    QTest::mouseClick(calibUi().ButtonSendCF, Qt::LeftButton);
    written = records();
    ASSERT_EQ(written.size(), 4);
    EXPECT_EQ(written[2].changes,
              (QList<changelog::Change>{{QStringLiteral("blue"), QStringLiteral("1030"), QStringLiteral("1044")}}));
    // What SEND CF confirmed counts as held the next time.
    setFields(990, 1011, 1044);
    QTest::mouseClick(calibUi().ButtonSendCF, Qt::LeftButton);
    written = records();
    ASSERT_EQ(written.size(), 6);
    EXPECT_EQ(written[4].changes,
              (QList<changelog::Change>{{QStringLiteral("green"), QStringLiteral("1010"), QStringLiteral("1011")}}));
}

TEST_F(CalibChanges, AStoppedTableIsRecordedAtItsFrame)
{
    setFields(990, 1010, 1030);
    sim::Faults f;
    f.silenceAfter = 1 + 1 + 4; // the factors, the table's start and its blocks 0..3
    sensor.setFaults(f);
    QTest::mouseClick(calibUi().ButtonSendCF, Qt::LeftButton);
    const QList<changelog::Record> written = records();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].outcome, QLatin1String(changelog::kWrittenEchoChecked));
    EXPECT_EQ(written[1].outcome, QStringLiteral("stopped at frame 5 of 19 of the cube-root table: TIMEOUT"))
        << written[1].outcome.toStdString();
}

} // namespace
