// Triggered recording: every data frame the sensor sends by itself while
// it runs becomes one line, however the bytes arrive; a failed write ends
// it and says so; the sensor is told to stop at the end.
#include "close_fixture.h"
#include "recorder_fixture.h"

#include "core/link.h"
#include "core/recordreader.h"
#include "core/sensor.h"
#include "core/transport.h"
#include "full_disk.h"
#include "ui/linkbar.h"
#include "ui/panels.h"

#include "ui_main_panel.h"

#include <set>

namespace
{

struct Arrival {
    const char *name;
    bool tcp;
    int splitPieces;
    int extraBytes;
};

std::string ArrivalName(const ::testing::TestParamInfo<Arrival> &info)
{
    return info.param.name;
}

// A sensor flooding the link with `frames` data frames, made as they are
// read; once the last is taken, STOP TRIG is pressed.
class Flood : public Transport
{
  public:
    explicit Flood(qint64 frames) : left_(frames * frame::kBytes) {}
    bool isOpen() const override { return true; }
    void close() override {}
    void flush() override {}
    qint64 write(const char *, qint64 size) override { return size; }
    qint64 bytesToWrite() const override { return 0; }
    qint64 bytesAvailable() const override { return left_; }
    qint64 read(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, left_);
        for (qint64 i = 0; i < n; ++i, ++at_) {
            if (at_ % frame::kBytes == 0) {
                frame::Words w{};
                w[0] = frame::kReplyStart;
                w[1] = frame::kDataRequest;
                for (size_t k = 2; k < w.size(); ++k)
                    w[k] = static_cast<uint16_t>(at_ / frame::kBytes + k);
                frame::encode(w, current_);
            }
            data[i] = static_cast<char>(current_[at_ % frame::kBytes]);
        }
        left_ -= n;
        if (left_ == 0)
            QTest::mouseClick(recUi().ButtonStopTrigRec, Qt::LeftButton);
        return n;
    }

  private:
    qint64 left_;
    qint64 at_ = 0;
    uint8_t current_[frame::kBytes] = {};
};

} // namespace

class TriggeredRecording : public RecorderTest
{
  protected:
    void connect(bool tcp)
    {
        if (tcp) {
            ASSERT_TRUE(sensor.listenTcp());
            connectTcp(sensor);
        } else {
            connectPty(sensor);
        }
        // A scene without trigger events: the frames come only at the rate.
        sensor.setScene(sim::Scene::fixed(0x808080));
    }
    // START TRIG; the press returns while the recording runs.
    void pressStartTrig()
    {
        toolkit::script::confirmAnswers().push_back(1);
        QTest::mouseClick(recUi().ButtonStartTrigRec, Qt::LeftButton);
    }
    // START TRIG, and the recording until it has ended.
    void startTrig()
    {
        pressStartTrig();
        EXPECT_TRUE(WaitUntilLinkFree());
    }
    // Lets the sensor hear what the program sent last.
    static void settle() { QTest::qWait(100); }
    static bool stoppedSending(const sim::Simulator &s)
    {
        const auto &r = s.received();
        return !s.autoSend() && !r.isEmpty() && r.last()[1] == frame::kAutoSend && r.last()[2] == 0;
    }
    bool sensorStopped() const { return stoppedSending(sensor); }
};

class TriggeredArrivals : public TriggeredRecording, public ::testing::WithParamInterface<Arrival>
{
};

// The sensor sends for a while and falls quiet; STOP TRIG comes after:
// every frame it sent is a line, in the file as soon as it was counted.
TEST_P(TriggeredArrivals, EveryFrameSentBecomesALine)
{
    const Arrival a = GetParam();
    connect(a.tcp);
    const QString path = dir.filePath("trig.dat");
    choose(path);
    setMode(recorder::kTriggered);
    sim::Faults f;
    f.splitPieces = a.splitPieces;
    f.splitGapMs = 1;
    f.extraBytes = a.extraBytes;
    sensor.setFaults(f);
    sensor.setAutoRate(400);
    sensor.resetAutoCount();

    // Triggered recordings go on with the signal graph's courses.
    const uint64_t samplesBefore = signalCourse().graphcnt();
    int linesWhileRunning = -1, countedWhileRunning = -2, colourWhileRunning = 0;
    later(400, [&] { sensor.setAutoRate(0); });
    later(250, [&] {
        // Read by another handle in the middle of the recording.
        countedWhileRunning = recUi().DispFrameCounter->value();
        linesWhileRunning = static_cast<int>(lines(path).size());
        colourWhileRunning = GetButtonColor(recUi().ButtonStartTrigRec);
    });
    later(800, [] { QTest::mouseClick(recUi().ButtonStopTrigRec, Qt::LeftButton); });
    startTrig();
    settle();

    const qint64 sent = sensor.autoFramesSent();
    EXPECT_GT(sent, 60);
    EXPECT_EQ(lines(path).size(), sent);
    EXPECT_EQ(recUi().DispFrameCounter->value(), sent);
    EXPECT_EQ(signalCourse().graphcnt(), samplesBefore + static_cast<uint64_t>(sent));
    EXPECT_EQ(linesWhileRunning, countedWhileRunning);
    EXPECT_GT(linesWhileRunning, 0);
    EXPECT_EQ(colourWhileRunning, 0xFF0000);
    EXPECT_EQ(GetButtonColor(recUi().ButtonStartTrigRec), 0xE0E0E0);
    EXPECT_TRUE(saidSaved());
    EXPECT_TRUE(sensorStopped());
    // Command 50 with word 2 = 1 started it.
    bool started = false;
    for (const frame::Words &w : sensor.received())
        started = started || (w[1] == frame::kAutoSend && w[2] == 1);
    EXPECT_TRUE(started);
    EXPECT_TRUE(mainUi().ButtonGo->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(, TriggeredArrivals,
                         ::testing::Values(Arrival{"TcpWhole", true, 1, 0}, Arrival{"TcpSplit", true, 3, 0},
                                           Arrival{"TcpGarbageBetween", true, 1, 5}, Arrival{"PtyWhole", false, 1, 0},
                                           Arrival{"PtySplit", false, 2, 0}),
                         ArrivalName);

class TriggeredFullDisk : public TriggeredRecording, public ::testing::WithParamInterface<DiskFault>
{
};

TEST_P(TriggeredFullDisk, AFullDiskStopsTheRecordingAndSaysHowManyLinesWereWritten)
{
    FullDisk disk(GetParam());
    if (!disk.ready())
        GTEST_SKIP() << "no tmpfs here";
    connect(true);
    const QString path = disk.filePath("trig.dat");
    choose(path);
    setMode(recorder::kTriggered);
    disk.fill();
    sensor.setAutoRate(1000);
    later(5000, [] { QTest::mouseClick(recUi().ButtonStopTrigRec, Qt::LeftButton); }); // not needed if all is well
    toolkit::script::reset();
    startTrig();
    settle();

    EXPECT_FALSE(saidSaved());
    ASSERT_FALSE(messages().isEmpty());
    const QString said = messages().last();
    EXPECT_TRUE(said.startsWith("ATTENTION! / The record file could not be written! Recording has stopped."))
        << said.toStdString();
    const qsizetype n = lines(path).size();
    EXPECT_TRUE(said.contains(n == 1 ? QStringLiteral("1 line has been written")
                                     : QStringLiteral("%1 lines have been written").arg(n)))
        << said.toStdString() << " / " << n;
    EXPECT_TRUE(sensorStopped());
    EXPECT_EQ(CurrentLink().poll, 0);
}

INSTANTIATE_TEST_SUITE_P(, TriggeredFullDisk, ::testing::Values(DiskFault::FullTmpfs, DiskFault::FailingDevice),
                         DiskFaultName);

TEST_F(TriggeredRecording, AFileRemovedWhileRecordingStopsIt)
{
    connect(true);
    const QString path = dir.filePath("trig.dat");
    choose(path);
    setMode(recorder::kTriggered);
    sensor.setAutoRate(200);
    later(300, [&] { QFile::remove(path); });
    later(3000, [] { QTest::mouseClick(recUi().ButtonStopTrigRec, Qt::LeftButton); });
    startTrig();
    settle();
    EXPECT_FALSE(saidSaved());
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_TRUE(messages().last().contains("removed")) << messages().last().toStdString();
    EXPECT_TRUE(sensorStopped());
}

TEST_F(TriggeredRecording, ClosingThePanelEndsTheRecordingAndTheSensorsSending)
{
    connect(true);
    const QString path = dir.filePath("trig.dat");
    choose(path);
    setMode(recorder::kTriggered);
    sensor.setAutoRate(100);
    later(300, [] { GetPanel(recpanel)->close(); });
    QElapsedTimer t;
    t.start();
    startTrig();
    EXPECT_LT(t.elapsed(), 2000);
    settle();
    EXPECT_TRUE(sensorStopped());
    EXPECT_TRUE(saidSaved());
    EXPECT_GT(lines(path).size(), 0);

    // Closed while idle, it still tells the sensor to stop.
    sensor.clearReceived();
    GetPanel(recpanel)->close();
    settle();
    EXPECT_TRUE(sensorStopped());
}

// A sensor whose trigger never fired sent nothing: the end says so, and
// not only that the file was saved.
TEST_F(TriggeredRecording, NoTriggerEventIsToldAsSuch)
{
    connect(true);
    const QString path = dir.filePath("trig.dat");
    choose(path);
    setMode(recorder::kTriggered);
    sensor.setAutoRate(0);
    later(300, [] { QTest::mouseClick(recUi().ButtonStopTrigRec, Qt::LeftButton); });
    toolkit::script::reset();
    startTrig();
    settle();
    EXPECT_TRUE(lines(path).isEmpty());
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_FALSE(saidSaved());
    EXPECT_TRUE(messages().last().startsWith("INFO! / File has been saved!")) << messages().last().toStdString();
    EXPECT_TRUE(messages().last().contains("No trigger event came")) << messages().last().toStdString();
    EXPECT_TRUE(NoteShown().endsWith("0 lines: no trigger event came")) << NoteShown().toStdString();
    EXPECT_TRUE(EventLog().text().contains("no trigger event came"));
    EXPECT_TRUE(sensorStopped());
}

// More frames than 16 bits count, as fast as the recorder takes them: every
// one is a line and is counted, and what the recording holds meanwhile
// stays bounded (the signal graph's points, the bytes of a begun frame).
TEST_F(TriggeredRecording, AFloodOfFramesIsCountedPastSixteenBitsInBoundedMemory)
{
    connect(true);
    const QString path = dir.filePath("flood.dat");
    choose(path);
    setMode(recorder::kTriggered);
    constexpr qint64 kFrames = 70000;
    Flood flood(kFrames);
    InitPanelGraph();
    SetTriggeredStream([&flood] { return &flood; });
    startTrig();
    SetTriggeredStream({});
    settle();
    EXPECT_EQ(flood.bytesAvailable(), 0);
    EXPECT_EQ(RecordedFrames(), static_cast<double>(kFrames));
    EXPECT_EQ(recUi().DispFrameCounter->value(), kFrames);
    EXPECT_EQ(read(path).count("\r\n") - 1, kFrames);
    EXPECT_EQ(signalCourse().graphcnt(), static_cast<uint64_t>(kFrames));
    for (int s = 0; s < signalgraph::kSignals; ++s)
        EXPECT_LE(graphPointCount(s), static_cast<int>(signalgraph::kKeptPoints + 2)) << s;
    EXPECT_LT(TriggeredHeldMost(), frame::kBytes);
    EXPECT_TRUE(saidSaved());
    EXPECT_TRUE(sensorStopped());
}

// Ctrl+Q while the sensor sends on its own: the main loop returns at once,
// with the recording still running on it; the program's end records what
// came, tells the sensor to stop, and only then closes the link.
class TriggeredRecordingClosed : public TriggeredRecording, public ::testing::WithParamInterface<bool>
{
};

TEST_P(TriggeredRecordingClosed, CtrlQStopsTheSensorsSendingBeforeTheEnd)
{
    connect(GetParam());
    const QString path = dir.filePath("trig.dat");
    choose(path);
    setMode(recorder::kTriggered);
    sensor.setAutoRate(100);
    ASSERT_TRUE(ActivateMainWindow());
    toolkit::script::reset();
    pressStartTrig();
    QTest::qWait(300);
    PressCtrlQ();
    EXPECT_TRUE(QuitRequested());
    ASSERT_TRUE(TriggeredRecordingRunning()) << "no event loop ran since the close";
    const QStringList failed = EndAsTheProgramDoes();
    EXPECT_TRUE(failed.isEmpty()) << failed.join(' ').toStdString();
    EXPECT_FALSE(TriggeredRecordingRunning());
    EXPECT_FALSE(CurrentLink().busy());
    EXPECT_TRUE(saidSaved());
    EXPECT_GT(lines(path).size(), 0);
    EXPECT_EQ(lines(path).size(), recUi().DispFrameCounter->value());
    settle();
    EXPECT_TRUE(sensorStopped());
    const qint64 sent = sensor.autoFramesSent();
    settle();
    EXPECT_EQ(sensor.autoFramesSent(), sent) << "the sensor still sends";
}

INSTANTIATE_TEST_SUITE_P(Links, TriggeredRecordingClosed, ::testing::Bool(), LinkName);

// START TRIG returns while the sensor sends; the frames are recorded from
// the window's own event loop, and STOP TRIG from a queued event, no wait
// on the stack, ends it.
TEST_F(TriggeredRecording, ThePressReturnsAndAQueuedStopEndsIt)
{
    connect(true);
    const QString path = dir.filePath("trig.dat");
    choose(path);
    setMode(recorder::kTriggered);
    sensor.setAutoRate(200);
    toolkit::script::reset();
    pressStartTrig();
    EXPECT_TRUE(TriggeredRecordingRunning());
    EXPECT_TRUE(CurrentLink().busy());
    EXPECT_FALSE(saidSaved());
    // Other work that finds the link taken does not run.
    EXPECT_FALSE(CurrentLink().take());
    ASSERT_TRUE(QTest::qWaitFor([] { return RecordedFrames() >= 10; }, 5000));

    sensor.setAutoRate(0);
    QTest::qWait(100); // every frame sent has arrived
    bool waitOnStack = true, ranWhileRunning = false;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            waitOnStack = InsideWait();
            ranWhileRunning = TriggeredRecordingRunning();
            QTest::mouseClick(recUi().ButtonStopTrigRec, Qt::LeftButton);
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(WaitUntilLinkFree(5000));
    EXPECT_TRUE(ranWhileRunning);
    EXPECT_FALSE(waitOnStack);
    EXPECT_FALSE(TriggeredRecordingRunning());
    EXPECT_TRUE(saidSaved());
    EXPECT_EQ(lines(path).size(), sensor.autoFramesSent());
    EXPECT_EQ(GetButtonColor(recUi().ButtonStartTrigRec), 0xE0E0E0);
    settle();
    EXPECT_TRUE(sensorStopped());
}

// Two sensors, each on its own simulator, in triggered recording at once:
// each file holds exactly the frames its own sensor sent, and stopping one
// leaves the other recording.
TEST_F(TriggeredRecording, TwoSensorsRecordTheirOwnFramesAtOnce)
{
    Sensor &first = CurrentSensor();
    sim::Simulator otherSensor{12};
    ASSERT_TRUE(otherSensor.listenTcp());
    connect(true);
    sensor.setScene(sim::Scene::fixed(0xC02020));
    otherSensor.setScene(sim::Scene::fixed(0x2020C0));
    setMode(recorder::kTriggered);
    const QString a = dir.filePath("a.dat"), b = dir.filePath("b.dat");
    choose(a);
    sensor.setAutoRate(150);
    toolkit::script::reset();
    pressStartTrig();
    ASSERT_TRUE(TriggeredRecordingRunning(first));

    Sensor second;
    SetCurrentSensor(&second);
    Panels().showSensor(&second.link()); // as choosing it in the window does
    SetButtonsDimmed(0);                 // as the window does for a sensor whose link is free
    ShowRecorderOf(second);
    EXPECT_EQ(GetButtonColor(recUi().ButtonStartTrigRec), 0xE0E0E0);
    connectTcp(otherSensor);
    choose(b);
    otherSensor.setAutoRate(200);
    pressStartTrig();
    ASSERT_TRUE(TriggeredRecordingRunning(second));
    ASSERT_TRUE(TriggeredRecordingRunning(first));
    ASSERT_TRUE(QTest::qWaitFor([&] { return RecordedFrames(first) >= 20 && RecordedFrames(second) >= 20; }, 10000));

    sensor.setAutoRate(0);
    otherSensor.setAutoRate(0);
    QTest::qWait(150); // every frame sent has arrived
    QTest::mouseClick(recUi().ButtonStopTrigRec, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.link().busy(); }, 5000));
    EXPECT_FALSE(TriggeredRecordingRunning(second));
    EXPECT_TRUE(TriggeredRecordingRunning(first)) << "stopping the other sensor's recording stopped this one";

    SetCurrentSensor(&first);
    Panels().showSensor(&first.link());
    ShowRecorderOf(first);
    EXPECT_EQ(GetButtonColor(recUi().ButtonStartTrigRec), 0xFF0000);
    QTest::mouseClick(recUi().ButtonStopTrigRec, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilLinkFree(5000));
    settle();

    // The first sees red, the other blue: a frame of one in the other's
    // file would show as a red out of its range.
    const auto reds = [](const QString &path) {
        record::Recording r;
        QString error;
        EXPECT_TRUE(record::readRecording(path, &r, &error)) << error.toStdString();
        EXPECT_EQ(r.damaged, 0) << path.toStdString();
        return std::set<uint16_t>(r.values[0].begin(), r.values[0].end());
    };
    const std::set<uint16_t> redA = reds(a), redB = reds(b);
    ASSERT_FALSE(redA.empty());
    ASSERT_FALSE(redB.empty());
    EXPECT_GT(*redA.begin(), 2 * *redB.rbegin()) << *redA.begin() << " / " << *redB.rbegin();
    EXPECT_EQ(lines(a).size(), sensor.autoFramesSent());
    EXPECT_EQ(lines(b).size(), otherSensor.autoFramesSent());
    EXPECT_EQ(RecordedFrames(first), static_cast<double>(sensor.autoFramesSent()));
    EXPECT_EQ(RecordedFrames(second), static_cast<double>(otherSensor.autoFramesSent()));
    EXPECT_EQ(messages().count(QStringLiteral("INFO! / File has been saved!")), 2);
    EXPECT_TRUE(stoppedSending(sensor));
    EXPECT_TRUE(stoppedSending(otherSensor));
    second.link().close();
}

// The sensor goes away while it sends: what came is recorded and the end
// says the link was lost, from the event loop after the loss was seen.
TEST_F(TriggeredRecording, ALostLinkEndsItWithWhatCameAndSaysSo)
{
    connect(true);
    const QString path = dir.filePath("trig.dat");
    choose(path);
    setMode(recorder::kTriggered);
    sensor.setAutoRate(200);
    toolkit::script::reset();
    pressStartTrig();
    ASSERT_TRUE(QTest::qWaitFor([] { return RecordedFrames() >= 10; }, 5000));
    sensor.dropClient();
    ASSERT_TRUE(WaitUntilLinkFree(5000));
    EXPECT_FALSE(TriggeredRecordingRunning());
    const qsizetype n = lines(path).size();
    EXPECT_GE(n, 10);
    EXPECT_EQ(n, recUi().DispFrameCounter->value());
    EXPECT_FALSE(saidSaved());
    EXPECT_TRUE(NoteShown().startsWith("Recording cut: " + path)) << NoteShown().toStdString();
    EXPECT_TRUE(NoteShown().endsWith(": the link to the sensor was lost")) << NoteShown().toStdString();
    EXPECT_TRUE(
        messages().contains("ATTENTION! / " + recorder::interruptedText(path, "the link to the sensor was lost", n, 0)))
        << messages().join(" | ").toStdString();
    EXPECT_EQ(GetButtonColor(recUi().ButtonStartTrigRec), 0xE0E0E0);
}
