// The recorder's row of files (NEW FILE every N minutes or MB) and the
// recorder of each sensor on its own: two sensors record at once into two
// files, and the panel shows the current one's recording.
#include "recorder_fixture.h"

#include "core/link.h"
#include "core/recorderstate.h"
#include "core/recordreader.h"
#include "core/sensor.h"
#include "core/splitfiles.h"
#include "core/transport.h"
#include "full_disk.h"
#include "ui/linkbar.h"
#include "ui/panels.h"

#include <QDir>
#include <QSettings>
#include <optional>

namespace
{

const QDateTime kStart(QDate(2026, 3, 1), QTime(6, 0, 0));

// `frames` data frames, word 2 (R) counting up from 0, as fast as they are
// read; STOP TRIG once the last one is taken.
class Numbered : public Transport
{
  public:
    explicit Numbered(qint64 frames) : left_(frames * frame::kBytes) {}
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
                w[2] = static_cast<uint16_t>(at_ / frame::kBytes);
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

class SplitRecording : public RecorderTest
{
  protected:
    void SetUp() override
    {
        RecorderTest::SetUp();
        // The per-user setting goes to a home of this test's own.
        oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    }
    void TearDown() override
    {
        setSplit(0, 60);
        SetTriggeredStream({});
        qputenv("XDG_CONFIG_HOME", oldConfigHome);
        RecorderTest::TearDown();
    }
    // NEW FILE as the operator sets it.
    static void setSplit(int by, int every)
    {
        Ui::RecPanel &u = recUi();
        u.EditSplitBy->setCurrentIndex(by);
        emit u.EditSplitBy->activated(by);
        u.EditSplitEvery->setValue(every);
        emit u.EditSplitEvery->editingFinished();
    }
    // Every stamp 10 ms after the one before: 100 frames a second.
    void tickingClock()
    {
        SetRecordClock([this] {
            ++ticks;
            if (ticks == failFrom)
                failing.emplace(10);
            return kStart.addMSecs(10 * ticks);
        });
    }
    // The files of a split recording of `chosen`, by name.
    QStringList rowOf(const QString &chosen) const
    {
        const QFileInfo f(chosen);
        QStringList names =
            QDir(f.path()).entryList({f.completeBaseName() + "_*." + f.suffix()}, QDir::Files, QDir::Name);
        for (QString &n : names)
            n = QDir(f.path()).filePath(n);
        return names;
    }
    // R of every line of `files`, read back in turn.
    static std::vector<uint16_t> redOf(const QStringList &files)
    {
        std::vector<uint16_t> red;
        for (const QString &name : files) {
            record::Recording r;
            QString error;
            EXPECT_TRUE(record::readRecording(name, &r, &error)) << error.toStdString();
            EXPECT_EQ(r.damaged, 0) << name.toStdString();
            red.insert(red.end(), r.values[0].begin(), r.values[0].end());
        }
        return red;
    }
    // START TRIG, and the recording until it has ended.
    void startTrig()
    {
        toolkit::script::confirmAnswers().push_back(1);
        QTest::mouseClick(recUi().ButtonStartTrigRec, Qt::LeftButton);
        EXPECT_TRUE(WaitUntilLinkFree());
    }

    QByteArray oldConfigHome;
    qint64 ticks = 0, failFrom = -1;
    std::optional<FailingSaves> failing;
};

} // namespace

// The setting is the operator's: kept per user, read back at the next
// start, and shown only with the modes that make a row of files.
TEST_F(SplitRecording, TheSettingIsKeptPerUserAndShownWithTheContinuousModes)
{
    ShowChildPanel(NAV_RECORDER);
    setSplit(2, 5);
    EXPECT_EQ(recUi().EditSplitEvery->suffix(), " MB");
    const QSettings kept(RecordSplitSettingsFile(), QSettings::IniFormat);
    EXPECT_TRUE(RecordSplitSettingsFile().startsWith(dir.path()));
    EXPECT_EQ(kept.value("recorder/newFileBy").toInt(), 2);
    EXPECT_EQ(kept.value("recorder/newFileEvery").toInt(), 5);
    recUi().EditSplitBy->setCurrentIndex(0);
    recUi().EditSplitEvery->setValue(60);
    InitRecordSplit();
    EXPECT_EQ(recUi().EditSplitBy->currentIndex(), 2);
    EXPECT_EQ(recUi().EditSplitEvery->value(), 5);
    for (int mode : {0, 1, 2, 3}) {
        setMode(mode);
        const bool shown = mode == recorder::kIntervalContinuous || mode == recorder::kTriggered;
        EXPECT_EQ(recUi().EditSplitBy->isVisible(), shown) << mode;
        EXPECT_EQ(recUi().EditSplitEvery->isVisible(), shown) << mode;
    }
    setSplit(0, 5);
    EXPECT_FALSE(recUi().EditSplitEvery->isEnabled()) << "N means nothing without a new file";
}

// A triggered recording of 20 000 frames, a new file every minute by a
// clock of 100 frames a second: four files, each with its header and
// named after its start, and every frame in one of them, in order.
TEST_F(SplitRecording, TriggeredFramesGoIntoANewFileEveryMinuteNoneLostOrTwice)
{
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    const QString chosen = dir.filePath("record.dat");
    choose(chosen);
    setMode(recorder::kTriggered);
    setSplit(1, 1);
    tickingClock();
    constexpr qint64 kFrames = 20000;
    Numbered flood(kFrames);
    SetTriggeredStream([&flood] { return &flood; });
    startTrig();
    SetTriggeredStream({});

    EXPECT_EQ(flood.bytesAvailable(), 0);
    const QStringList files = rowOf(chosen);
    ASSERT_EQ(files.size(), 4) << files.join(' ').toStdString();
    EXPECT_EQ(files.first(), splitfiles::nameFor(chosen, kStart.addMSecs(10)));
    for (const QString &f : files)
        EXPECT_TRUE(read(f).startsWith(record::header(record::Format::Dat))) << f.toStdString();
    const std::vector<uint16_t> red = redOf(files);
    ASSERT_EQ(red.size(), static_cast<size_t>(kFrames));
    for (size_t i = 0; i < red.size(); ++i)
        ASSERT_EQ(red[i], static_cast<uint16_t>(i)) << "line " << i;
    EXPECT_EQ(read(chosen), record::header(record::Format::Dat)) << "the chosen file keeps only its header";
    EXPECT_EQ(RecordedFrames(), static_cast<double>(kFrames));
    EXPECT_TRUE(saidSaved());
    EXPECT_TRUE(NoteShown().contains("(4 files)")) << NoteShown().toStdString();
}

// The second file cannot be made: the recording stops and says why, and
// the first keeps every frame it took.
TEST_F(SplitRecording, ASwitchThatCannotMakeItsFileStopsTheRecordingWithTheReason)
{
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    const QString chosen = dir.filePath("record.dat");
    choose(chosen);
    setMode(recorder::kTriggered);
    setSplit(1, 1);
    failFrom = 100; // every file made from then on fails
    tickingClock();
    Numbered flood(20000);
    SetTriggeredStream([&flood] { return &flood; });
    startTrig();
    SetTriggeredStream({});
    failing.reset();

    const QStringList files = rowOf(chosen);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const std::vector<uint16_t> red = redOf(files);
    // The start took the first stamp and the lines the next: 60 s at 100
    // frames a second, less that one.
    EXPECT_EQ(red.size(), 5999u);
    EXPECT_FALSE(saidSaved());
    ASSERT_FALSE(messages().isEmpty());
    const QString said = messages().last();
    EXPECT_TRUE(said.startsWith("ATTENTION! / The record file could not be written! Recording has stopped."))
        << said.toStdString();
    EXPECT_TRUE(said.contains(splitfiles::nameFor(chosen, kStart.addSecs(60)))) << said.toStdString();
    EXPECT_TRUE(said.contains("5999 lines have been written")) << said.toStdString();
    EXPECT_EQ(CurrentLink().poll, 0);
}

// Two sensors, each recording on its own link into its own file at once;
// the panel shows the recording of the sensor that is current.
TEST_F(SplitRecording, TwoSensorsRecordAtOnceIntoTwoFiles)
{
    Sensor &first = CurrentSensor();
    sim::Simulator otherSensor{12};
    ASSERT_TRUE(sensor.listenTcp());
    ASSERT_TRUE(otherSensor.listenTcp());
    connectTcp(sensor);
    setMode(recorder::kIntervalContinuous);
    const QString a = dir.filePath("a.dat"), b = dir.filePath("b.dat");
    choose(a);
    toolkit::script::confirmAnswers().push_back(1);
    QTest::mouseClick(recUi().ButtonStartRecord, Qt::LeftButton);
    ASSERT_TRUE(first.recorder().timedRunning);

    Sensor second;
    // As choosing a sensor in the window does: the panels act on its link.
    SetCurrentSensor(&second);
    Panels().showSensor(&second.link());
    // As the window does for a sensor whose link is free: its controls are
    // not dimmed by the other sensor's work.
    SetButtonsDimmed(0);
    ShowRecorderOf(second);
    EXPECT_TRUE(recUi().DispRecFile->text().isEmpty());
    EXPECT_EQ(GetButtonColor(recUi().ButtonStartRecord), 0xE0E0E0);
    EXPECT_TRUE(recUi().ButtonStartRecord->isEnabled());
    connectTcp(otherSensor);
    choose(b);
    toolkit::script::confirmAnswers().push_back(1);
    QTest::mouseClick(recUi().ButtonStartRecord, Qt::LeftButton);
    EXPECT_TRUE(second.recorder().timedRunning);
    // Both take their second frame a second after their first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return RecordedFrames(first) >= 2 && RecordedFrames(second) >= 2; }, 10000));
    QTest::mouseClick(recUi().ButtonStopRecord, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !second.link().busy(); }, 5000));
    const int secondLines = static_cast<int>(lines(b).size());

    SetCurrentSensor(&first);
    Panels().showSensor(&first.link());
    ShowRecorderOf(first);
    EXPECT_EQ(recUi().DispRecFile->text(), a);
    EXPECT_EQ(GetButtonColor(recUi().ButtonStartRecord), 0xFF0000);
    EXPECT_FALSE(recUi().ButtonStartRecord->isEnabled());
    EXPECT_TRUE(first.recorder().timedRunning) << "stopping the other sensor's recording left this one running";
    QTest::mouseClick(recUi().ButtonStopRecord, Qt::LeftButton);
    ASSERT_TRUE(WaitUntilLinkFree());
    ShowRecorderOf(first);
    EXPECT_EQ(GetButtonColor(recUi().ButtonStartRecord), 0xE0E0E0);

    const int firstLines = static_cast<int>(lines(a).size());
    EXPECT_GE(firstLines, 2);
    EXPECT_GE(secondLines, 2);
    EXPECT_EQ(RecordedFrames(first), firstLines);
    EXPECT_EQ(RecordedFrames(second), secondLines);
    EXPECT_EQ(recUi().DispFrameCounter->value(), firstLines);
    // Each file holds its own sensor's frames: each simulator was asked
    // once per line of its file.
    const auto requests = [](const sim::Simulator &s) {
        return std::count_if(s.received().begin(), s.received().end(),
                             [](const frame::Words &w) { return w[1] == frame::kDataRequest; });
    };
    EXPECT_EQ(requests(sensor), firstLines);
    EXPECT_EQ(requests(otherSensor), secondLines);
    second.link().close();
}
