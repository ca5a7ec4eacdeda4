// The recorder panel: the controls of each mode, the record time, choosing
// the file, timed, manual and triggered recording, and how each stops.
#include "recorder_fixture.h"

#include "core/checkedsave.h"
#include "core/link.h"
#include "core/sensor.h"
#include "full_disk.h"
#include "ui/linkbar.h"

#include "ui_tableattr_panel.h"

#include <QElapsedTimer>
#include <QTableWidget>
#include <algorithm>

namespace
{
const QDateTime kExampleTime(QDate(2024, 3, 7), QTime(14, 5, 9));
}

TEST(RecorderLogic, RecordTimeIsIntervalTimesCountInDaysHoursMinutesSeconds)
{
    struct Case {
        uint16_t interval, count;
        uint32_t d, h, m, s;
    };
    const Case cases[] = {
        {1, 10, 0, 0, 0, 10},
        {3600, 48, 2, 0, 0, 0},
        {61, 61, 0, 1, 2, 1},
        {65535, 65535, 49708, 18, 3, 45},
    };
    for (const Case &c : cases) {
        const recorder::RecordTime t = recorder::recordTime(c.interval, c.count);
        EXPECT_EQ(t.days, c.d);
        EXPECT_EQ(t.hours, c.h);
        EXPECT_EQ(t.minutes, c.m);
        EXPECT_EQ(t.seconds, c.s) << c.interval << " x " << c.count;
    }
}

TEST(RecorderLogic, RecordingsWithoutAFileACountOrAFrameAreRefused)
{
    using namespace recorder;
    EXPECT_FALSE(refusal(kIntervalCount, "", 10, true).isEmpty());
    EXPECT_FALSE(refusal(kTriggered, "   ", 10, true).isEmpty());
    EXPECT_FALSE(refusal(kIntervalCount, "/tmp/r.dat", 0, true).isEmpty());
    EXPECT_TRUE(refusal(kIntervalContinuous, "/tmp/r.dat", 0, true).isEmpty()); // the count is not used
    EXPECT_FALSE(refusal(kManual, "/tmp/r.dat", 10, false).isEmpty());
    EXPECT_TRUE(refusal(kManual, "/tmp/r.dat", 10, true).isEmpty());
    EXPECT_TRUE(refusal(kTriggered, "/tmp/r.dat", 10, false).isEmpty());
}

TEST_F(RecorderTest, EachModeShowsItsControls)
{
    Ui::RecPanel &u = recUi();
    struct Case {
        int mode;
        std::vector<QWidget *> shown;
    };
    const std::vector<QWidget *> all = {u.EditInterval,       u.EditRecVal,         u.DispRecordDays,
                                        u.DispRecordSeconds,  u.DispRecordedValues, u.DispRemaining,
                                        u.DispFrameCounter,   u.ButtonStartRecord,  u.ButtonStopRecord,
                                        u.ButtonStartTrigRec, u.ButtonStopTrigRec,  u.ButtonManualRecord};
    const Case cases[] = {
        {0,
         {u.EditInterval, u.EditRecVal, u.DispRecordDays, u.DispRecordSeconds, u.DispRecordedValues, u.DispRemaining,
          u.ButtonStartRecord, u.ButtonStopRecord}},
        {1, {u.EditInterval, u.DispFrameCounter, u.ButtonStartRecord, u.ButtonStopRecord}},
        {2, {u.DispRecordedValues, u.ButtonManualRecord}},
        {3, {u.DispFrameCounter, u.ButtonStartTrigRec, u.ButtonStopTrigRec}},
    };
    ShowChildPanel(NAV_RECORDER);
    for (const Case &c : cases) {
        setMode(c.mode);
        for (QWidget *w : all) {
            const bool expected = std::find(c.shown.begin(), c.shown.end(), w) != c.shown.end();
            EXPECT_EQ(w->isVisible(), expected) << "mode " << c.mode << " " << w->objectName().toStdString();
        }
        for (QWidget *w : {static_cast<QWidget *>(u.ButtonSelRecFile), static_cast<QWidget *>(u.DispRecFile),
                           static_cast<QWidget *>(u.EditSelectDataRec)})
            EXPECT_TRUE(w->isVisible());
    }
}

TEST_F(RecorderTest, RecordTimeFollowsIntervalAndCount)
{
    Ui::RecPanel &u = recUi();
    u.EditInterval->setValue(3600);
    u.EditRecVal->setValue(48);
    CalcRecTime();
    EXPECT_EQ(u.DispRecordDays->value(), 2);
    EXPECT_EQ(u.DispRecordHours->value(), 0);
    EXPECT_EQ(u.DispRecordMinutes->value(), 0);
    EXPECT_EQ(u.DispRecordSeconds->value(), 0);
    EXPECT_EQ(u.DispRemaining->value(), 48);
    EXPECT_EQ(u.DispRecordedValues->value(), 0);
}

// ------------------------------------------------------------ file choice

TEST_F(RecorderTest, ANewFileHoldsExactlyTheHeader)
{
    const QString path = dir.filePath("record.dat");
    choose(path);
    EXPECT_EQ(read(path), record::header(record::Format::Dat));
    EXPECT_EQ(read(path).size(), 62);
    EXPECT_EQ(recUi().DispRecFile->text(), path);
}

TEST_F(RecorderTest, AnExistingFileIsReplacedOnlyAfterTheOperatorReadThatItsContentsGo)
{
    const QString old = dir.filePath("old.dat");
    FullDisk::write(old, "precious data\r\n");
    choose(old, 0); // declined
    EXPECT_EQ(read(old), "precious data\r\n");
    EXPECT_TRUE(recUi().DispRecFile->text().isEmpty());

    choose(old, 1);
    EXPECT_EQ(read(old), record::header(record::Format::Dat));
    EXPECT_EQ(recUi().DispRecFile->text(), old);
    const auto &shown = toolkit::script::shown();
    const auto confirm = std::find_if(shown.begin(), shown.end(), [](const auto &p) { return p.kind == "confirm"; });
    ASSERT_NE(confirm, shown.end());
    EXPECT_TRUE(confirm->text.startsWith("File already exist! \nDo you want to select existing file?"));
    EXPECT_TRUE(confirm->text.contains("contents will be deleted"));
    EXPECT_TRUE(messages().contains("ATTENTION! /  Make sure, that the file is not opened by any other program." +
                                    QString(36, ' ') + "\n Otherwise it can not be saved."));
}

TEST_F(RecorderTest, CancellingKeepsThePreviousFile)
{
    const QString first = dir.filePath("first.dat");
    choose(first);
    toolkit::script::fileAnswers().push_back({0, {}});
    QTest::mouseClick(recUi().ButtonSelRecFile, Qt::LeftButton);
    EXPECT_TRUE(messages().contains("ATTENTION! / No filename was choosen! \nRecording will not be done! "));
    EXPECT_EQ(recUi().DispRecFile->text(), first);
}

TEST_F(RecorderTest, AHeaderThatCannotBeWrittenLeavesTheOldFileAndTheBox)
{
    const QString first = dir.filePath("first.dat");
    choose(first);
    const QString old = dir.filePath("old.dat");
    FullDisk::write(old, "precious data\r\n");
    {
        FailingSaves full(7);
        choose(old, 1);
    }
    EXPECT_EQ(read(old), "precious data\r\n");
    EXPECT_EQ(recUi().DispRecFile->text(), first);
    EXPECT_TRUE(messages().last().contains("could not be written"));
}

// ------------------------------------------------------------ refusals and manual record

TEST_F(RecorderTest, EmptyFileBoxIsRefusedAndNothingStarts)
{
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    sensor.clearReceived();
    for (int mode : {recorder::kIntervalCount, recorder::kTriggered, recorder::kManual}) {
        toolkit::script::reset();
        setMode(mode);
        NoteFrameReceived();
        QWidget *start = mode == recorder::kIntervalCount ? static_cast<QWidget *>(recUi().ButtonStartRecord)
                         : mode == recorder::kTriggered   ? static_cast<QWidget *>(recUi().ButtonStartTrigRec)
                                                          : static_cast<QWidget *>(recUi().ButtonManualRecord);
        QTest::mouseClick(start, Qt::LeftButton);
        ASSERT_EQ(toolkit::script::shown().size(), 1u) << mode;
        EXPECT_EQ(toolkit::script::shown()[0].kind, "message");
        EXPECT_TRUE(toolkit::script::shown()[0].text.contains("No record file has been chosen!"));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(sensor.received().isEmpty());
}

// With the link free every press is a measurement of its own: one data
// request, one line with the frame it brought, never the last line again.
TEST_F(RecorderTest, ManualRecordTakesANewFrameForEachPressWhileTheLinkIsFree)
{
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    const QString path = dir.filePath("manual.dat");
    choose(path);
    setMode(recorder::kManual);
    toolkit::script::reset();
    sensor.clearReceived();
    QList<QByteArray> expected;
    for (int press = 1; press <= 3; ++press) {
        // What the panel held before is not what the line may carry.
        CurrentSensor().dataR = 0, CurrentSensor().dataG = 0, CurrentSensor().dataB = 0;
        QTest::mouseClick(recUi().ButtonManualRecord, Qt::LeftButton);
        EXPECT_EQ(std::count_if(sensor.received().begin(), sensor.received().end(),
                                [](const frame::Words &w) { return w[1] == frame::kDataRequest; }),
                  press);
        EXPECT_GT(CurrentSensor().dataR + CurrentSensor().dataG + CurrentSensor().dataB, 0)
            << "no frame came for press " << press;
        expected << QByteArray::number(CurrentSensor().dataR) + '\t' + QByteArray::number(CurrentSensor().dataG) +
                        '\t' + QByteArray::number(CurrentSensor().dataB);
    }
    const QList<QByteArray> got = lines(path);
    ASSERT_EQ(got.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(got[i].mid(26).left(expected[i].size()), expected[i]) << got[i].toStdString();
    EXPECT_EQ(recUi().DispRecordedValues->value(), 3);
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    EXPECT_TRUE(recUi().ButtonManualRecord->isEnabled());
    EXPECT_FALSE(CurrentLink().busy());
}

// While GO measures, the press writes the frame GO received last; before
// GO's first frame there is nothing to write, and work that is no
// measuring loop makes the press wait for the link.
TEST_F(RecorderTest, ManualRecordDuringGoWritesItsCurrentFrameAndNothingElseWhileTheLinkIsBusy)
{
    Sensor &cs = CurrentSensor();
    const QString path = dir.filePath("manual.dat");
    choose(path);
    setMode(recorder::kManual);
    toolkit::script::reset();
    {
        GoRunning go;
        QTest::mouseClick(recUi().ButtonManualRecord, Qt::LeftButton);
        EXPECT_TRUE(messages().value(0).contains("No data frame has been received yet!"));
        EXPECT_EQ(read(path), record::header(record::Format::Dat));

        // A frame as the measuring loop hands it on.
        cs.dataR = 1000, cs.dataG = 2000, cs.dataB = 3000, cs.dataX = 1200, cs.dataY = 1300, cs.dataINT = 2000;
        cs.dataCOL = 3, cs.dataTemp = 35;
        HandFrameToConsumers();
        SetRecordClock([] { return kExampleTime; });
        QTest::mouseClick(recUi().ButtonManualRecord, Qt::LeftButton);
        const QByteArray line("03-07-2024\0\0\t14:05:09\0\0\0\0\t1000\t2000\t3000\t1200\t1300\t2000\t3\t35\r\n", 62);
        EXPECT_EQ(read(path), record::header(record::Format::Dat) + line);
        EXPECT_EQ(recUi().DispRecordedValues->value(), 1);
    }
    {
        // A transfer, not a loop: the last frame is not the current one.
        const LinkToken transfer = CurrentLink().take();
        const QByteArray before = read(path);
        QTest::mouseClick(recUi().ButtonManualRecord, Qt::LeftButton);
        EXPECT_EQ(read(path), before);
        EXPECT_TRUE(NoteShown().contains("MANUAL RECORD")) << NoteShown().toStdString();
        EXPECT_EQ(recUi().DispRecordedValues->value(), 1);
    }
    // No sensor to ask: no line either.
    const QByteArray before = read(path);
    QTest::mouseClick(recUi().ButtonManualRecord, Qt::LeftButton);
    EXPECT_EQ(read(path), before);
    EXPECT_TRUE(NoteShown().startsWith("Manual record not written")) << NoteShown().toStdString();
    EXPECT_TRUE(recUi().ButtonManualRecord->isEnabled());
}

// The CSV form ends every line with the name the matched row has on TABLE
// ATTRIBUTES (none for 255, no row matched).
TEST_F(RecorderTest, CsvFileGetsCsvHeaderAndLinesWithTheRowsName)
{
    Sensor &cs = CurrentSensor();
    const QString path = dir.filePath("record.csv");
    choose(path);
    setMode(recorder::kManual);
    QTableWidget *names = taUi().GridAttr;
    if (!names->item(3, 0))
        names->setItem(3, 0, new QTableWidgetItem);
    names->item(3, 0)->setText(QStringLiteral("cap, red"));
    cs.dataR = 1, cs.dataG = 2, cs.dataB = 3, cs.dataX = 4, cs.dataY = 5, cs.dataINT = 6, cs.dataCOL = 255,
    cs.dataTemp = 36;
    NoteFrameReceived();
    SetRecordClock([] { return kExampleTime; });
    GoRunning go;
    QTest::mouseClick(recUi().ButtonManualRecord, Qt::LeftButton);
    cs.dataCOL = 3;
    QTest::mouseClick(recUi().ButtonManualRecord, Qt::LeftButton);
    names->item(3, 0)->setText(QString());
    const QByteArray time = record::isoTime(kExampleTime);
    EXPECT_EQ(read(path), record::csvHeader(CurrentSensor().calcmode) + time + ",1,2,3,4,5,6,255,0,36,0,\n" + time +
                              ",1,2,3,4,5,6,3,0,36,0,\"cap, red\"\n");
}

// In an s/i mode the header names the columns s, i, M, as vantor-cli's
// watch does; the group and the trigger of the frame are in the line.
TEST_F(RecorderTest, CsvHeaderNamesTheColumnsByTheCalculationMode)
{
    Sensor &cs = CurrentSensor();
    const uint16_t mode = cs.calcmode;
    cs.calcmode = 3;
    const QString path = dir.filePath("si.csv");
    choose(path);
    cs.calcmode = mode;
    setMode(recorder::kManual);
    cs.dataR = 1, cs.dataG = 2, cs.dataB = 3, cs.dataX = 4, cs.dataY = 5, cs.dataINT = 6, cs.dataCOL = 255,
    cs.dataTemp = 36;
    cs.dataGroup = 9, cs.dataTrigger = 1;
    NoteFrameReceived();
    SetRecordClock([] { return kExampleTime; });
    GoRunning go;
    QTest::mouseClick(recUi().ButtonManualRecord, Qt::LeftButton);
    cs.dataGroup = 0, cs.dataTrigger = 0;
    EXPECT_EQ(read(path), "time,R,G,B,s,i,M,colour,group,temperature,trigger,name\n" + record::isoTime(kExampleTime) +
                              ",1,2,3,4,5,6,255,9,36,1,\n");
}

// ------------------------------------------------------------ timed recording

// What this holds is the order and the count: three requests, each after
// the line of the reply before it was in the file, three lines, then the
// end. How far apart the requests are is a matter of the machine's load
// (a busy machine wakes the wait late, or an earlier reply early), so the
// interval is measured in bench/ (bench_recorder), not asserted here.
TEST_F(RecorderTest, CountOfThreeAtOneSecondRecordsThreeLinesInOrder)
{
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    const QString path = dir.filePath("timed.dat");
    choose(path);
    recUi().EditRecVal->setValue(3);
    // The lines in the file when each request reached the sensor.
    QList<qsizetype> linesAtRequest;
    QObject::connect(&sensor, &sim::Simulator::frameReceived, &sensor, [&](const frame::Words &w) {
        if (w[1] == frame::kDataRequest)
            linesAtRequest << read(path).count("\r\n") - 1;
    });
    int colourWhileRunning = 0;
    bool intervalDimmed = false;
    later(300, [&] {
        colourWhileRunning = GetButtonColor(recUi().ButtonStartRecord);
        intervalDimmed = !recUi().EditInterval->isEnabled();
    });
    toolkit::script::confirmAnswers().push_back(1);
    QTest::mouseClick(recUi().ButtonStartRecord, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilLinkFree());

    EXPECT_EQ(lines(path).size(), 3);
    EXPECT_EQ(linesAtRequest, (QList<qsizetype>{0, 1, 2}));
    EXPECT_EQ(recUi().DispRecordedValues->value(), 3);
    EXPECT_EQ(recUi().DispRemaining->value(), 0);
    EXPECT_TRUE(saidSaved());
    EXPECT_EQ(colourWhileRunning, 0xFF0000);
    EXPECT_TRUE(intervalDimmed);
    EXPECT_EQ(GetButtonColor(recUi().ButtonStartRecord), 0xE0E0E0);
    EXPECT_TRUE(recUi().EditInterval->isEnabled());
    EXPECT_EQ(CurrentLink().poll, 0);
    // The recording fed the signal graph from a fresh start.
    EXPECT_EQ(signalCourse().graphcnt(), 3u);
}

TEST_F(RecorderTest, StopDuringTheWaitEndsWithoutAnotherLine)
{
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    const QString path = dir.filePath("stopped.dat");
    choose(path);
    setMode(recorder::kIntervalContinuous);
    recUi().EditInterval->setValue(5);
    later(300, [] { QTest::mouseClick(recUi().ButtonStopRecord, Qt::LeftButton); });
    toolkit::script::confirmAnswers().push_back(1);
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(recUi().ButtonStartRecord, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilLinkFree());
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_EQ(lines(path).size(), 1);
    EXPECT_EQ(recUi().DispFrameCounter->value(), 1);
    EXPECT_TRUE(saidSaved());
}

// A missing reply is no measurement: the recording ends without a line
// that repeats the previous frame.
TEST_F(RecorderTest, TimeOutEndsTheRecordingWithoutALineForTheMissingFrame)
{
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    const QString path = dir.filePath("timeout.dat");
    choose(path);
    setMode(recorder::kIntervalContinuous);
    sim::Faults f;
    f.silenceAfter = 2;
    sensor.setFaults(f);
    toolkit::script::confirmAnswers().push_back(1);
    QTest::mouseClick(recUi().ButtonStartRecord, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilLinkFree());
    EXPECT_EQ(lines(path).size(), 2);
    EXPECT_EQ(recUi().DispFrameCounter->value(), 2);
    EXPECT_TRUE(PanelVisible(interfacepanel)); // the time-out handling ran
    // Both lines are in the file, but the recording did not finish: it is
    // not called saved as if it had.
    EXPECT_FALSE(saidSaved());
    EXPECT_TRUE(messages().contains(QStringLiteral("ATTENTION! / ") +
                                    recorder::interruptedText(path, QStringLiteral("the sensor did not answer"), 2, 0)))
        << messages().join(QLatin1Char('\n')).toStdString();
}

// ------------------------------------------------------------ write failures

TEST_F(RecorderTest, AFolderThatWasRemovedIsReportedAndNothingIsCalledSaved)
{
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    QDir(dir.path()).mkdir("sub");
    const QString path = dir.filePath("sub/rec.dat");
    choose(path);
    ASSERT_TRUE(QDir(dir.filePath("sub")).removeRecursively());
    sensor.clearReceived();
    toolkit::script::confirmAnswers().push_back(1);
    QTest::mouseClick(recUi().ButtonStartRecord, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilLinkFree());
    EXPECT_FALSE(saidSaved());
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_TRUE(messages().last().contains("could not be written"));
    EXPECT_TRUE(messages().last().contains("0 lines have been written"));
    EXPECT_TRUE(sensor.received().isEmpty()) << "no request without a file to write to";
    EXPECT_NE(GetButtonColor(recUi().ButtonStartRecord), 0xFF0000);
}
