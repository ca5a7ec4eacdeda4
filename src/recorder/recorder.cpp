#include "recorder/recorder.h"

#include "core/attributes.h"
#include "core/checkedsave.h"
#include "core/commands.h"
#include "core/framesplit.h"
#include "core/image.h"
#include "core/inputfile.h"
#include "core/link.h"
#include "core/measuring.h"
#include "core/pendingrestore.h"
#include "core/recorderstate.h"
#include "core/recordfile.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "core/transport.h"
#include "display/signalgraph.h"
#include "recorder/recorder_logic.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"
#include "ui/usersettings.h"

#include "ui_recorder_panel.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <initializer_list>

namespace
{

constexpr int kRunningColour = 0xFF0000;
constexpr int kIdleColour = 0xE0E0E0;
// How often a wait looks at the run flag: STOP ends it within this time.
constexpr double kPollSlice = 0.05;
// Bytes taken from the link per pass of the triggered loop: a sensor that
// sends faster than the frames are recorded must not keep the window from
// STOP for longer than a few hundredths of a second.
constexpr qint64 kBytesPerPass = 512 * frame::kBytes;
// The per-user settings of the new file every N minutes or MB.
constexpr char kSplitByKey[] = "recorder/newFileBy";
constexpr char kSplitEveryKey[] = "recorder/newFileEvery";
enum SplitBy : int { kSplitNever = 0, kSplitMinutes = 1, kSplitMegabytes = 2 };

// The panel shows the current sensor's recording; another sensor's
// recording goes on without touching it.
bool onPanel(const Sensor &sensor)
{
    return &sensor == &CurrentSensor();
}

Transport *stream(Sensor &sensor)
{
    const RecorderState &r = sensor.recorder();
    return r.stream ? r.stream() : sensor.link().activeTransport();
}

QDateTime now(Sensor &sensor)
{
    const RecorderState &r = sensor.recorder();
    return r.clock ? r.clock() : QDateTime::currentDateTime();
}

int recordMode()
{
    return ringValue(recUi().EditSelectDataRec);
}

void readFileNameFromBox(Sensor &sensor)
{
    sensor.recorder().fileName = recUi().DispRecFile->text().trimmed();
}

// The displays count as far as a spin box goes.
int shown(double count)
{
    return static_cast<int>(std::min(count, static_cast<double>(INT_MAX)));
}

void showFrameCounter(Sensor &sensor)
{
    if (onPanel(sensor))
        recUi().DispFrameCounter->setValue(shown(sensor.recorder().frameCounter));
}

// A recording may start; otherwise the operator is told why.
// `frameComing`: the recording takes a frame of its own first.
bool mayStart(Sensor &sensor, int mode, bool frameComing = false)
{
    const RecorderState &r = sensor.recorder();
    const QString why = recorder::refusal(mode, r.fileName, sensor.anzwerte, r.frameSeen || frameComing);
    if (why.isEmpty())
        return true;
    MessagePopup(QStringLiteral("ATTENTION!"), why);
    return false;
}

// The new-file setting as the panel holds it, for a recording in `mode`:
// only the continuous modes make a row of files.
splitfiles::Rule panelSplitRule(int mode)
{
    if (mode != recorder::kIntervalContinuous && mode != recorder::kTriggered)
        return {};
    const Ui::RecPanel &u = recUi();
    switch (u.EditSplitBy->currentIndex()) {
    case kSplitMinutes: return splitfiles::everyMinutes(u.EditSplitEvery->value());
    case kSplitMegabytes: return splitfiles::everyMegabytes(u.EditSplitEvery->value());
    default: return {};
    }
}

void showSplitUnit()
{
    Ui::RecPanel &u = recUi();
    const int by = u.EditSplitBy->currentIndex();
    u.EditSplitEvery->setSuffix(by == kSplitMegabytes ? QStringLiteral(" MB") : QStringLiteral(" min"));
    u.EditSplitEvery->setEnabled(by != kSplitNever && !CurrentSensor().recorder().timedRunning &&
                                 !CurrentSensor().recorder().triggeredRunning);
}

// The name of what was written, for the operator: the chosen file, or the
// files of a split recording.
QString writtenName(const RecorderState &r)
{
    if (!r.writer.splitting())
        return r.fileName;
    const QStringList &made = r.writer.filesMade();
    if (made.isEmpty())
        return r.fileName;
    if (made.size() == 1)
        return made.first();
    return QStringLiteral("%1 ... %2 (%3 files)").arg(made.first(), made.last()).arg(made.size());
}

bool openForRecording(Sensor &sensor, const splitfiles::Rule &rule = {})
{
    RecorderState &r = sensor.recorder();
    const QByteArray header = record::header(record::formatFor(r.fileName), sensor.calcmode);
    if (r.writer.open(r.fileName, rule, header, now(sensor)))
        return true;
    MessagePopup(QStringLiteral("ATTENTION!"), recorder::writeFailureText(r.fileName, r.writer.error(), 0));
    return false;
}

// The end of a timed or triggered recording: saved only when every line
// reached the file.
void finishRecording(Sensor &sensor, qint64 planned = 0, bool triggered = false)
{
    RecorderState &r = sensor.recorder();
    r.writer.close();
    const qint64 lines = r.writer.linesWritten();
    const QString name = writtenName(r);
    const QString linesText = lines == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(lines);
    // A triggered recording that got nothing was no recording: the
    // sensor's trigger input never fired.
    const bool noTrigger = triggered && lines == 0;
    if (r.writer.failed())
        ShowNote(QStringLiteral("Recording cut: %1, %2: %3").arg(name, linesText, r.writer.error()));
    else if (!r.interruption.isEmpty())
        ShowNote(QStringLiteral("Recording cut: %1, %2: %3").arg(name, linesText, r.interruption));
    else if (noTrigger)
        ShowNote(QStringLiteral("Recording stopped: %1, 0 lines: %2")
                     .arg(name, QString::fromLatin1(recorder::kNoTriggerEvent)));
    else
        ShowNote(QStringLiteral("Recording stopped: %1, %2").arg(name, linesText));
    if (r.writer.failed())
        MessagePopup(QStringLiteral("ATTENTION!"), recorder::writeFailureText(name, r.writer.error(), lines));
    else if (!r.interruption.isEmpty()) {
        // With the retries on, the bar's line is the notice: a popup here
        // would hold the link, and the retries with it, until its OK.
        if (!ReconnectsByItself())
            MessagePopup(QStringLiteral("ATTENTION!"), recorder::interruptedText(name, r.interruption, lines, planned));
    } else if (noTrigger)
        MessagePopup(QStringLiteral("INFO!"), recorder::noTriggerText());
    else
        MessagePopup(QStringLiteral("INFO!"), QStringLiteral("File has been saved!"));
}

// A frame now in the current-value variables: onto the graph panel and to
// everything that shows received frames, when the panels show this sensor.
void showFrame(Sensor &sensor)
{
    if (!onPanel(sensor))
        return;
    SetPanelGraphData();
    HandFrameToConsumers();
}

void setTimedControlsEnabled(bool on)
{
    Ui::RecPanel &u = recUi();
    for (QWidget *w : {static_cast<QWidget *>(u.EditInterval), static_cast<QWidget *>(u.EditRecVal),
                       static_cast<QWidget *>(u.ButtonStartRecord)})
        w->setEnabled(on);
}

// The new-file setting holds for the recording it started with.
void setSplitControlsEnabled(bool on)
{
    recUi().EditSplitBy->setEnabled(on);
    showSplitUnit();
}

// Reads what the transport holds into `pending` and records every whole
// data frame in it; the beginning of a frame stays for the next read.
void recordArrivedFrames(Sensor &sensor, Transport *t, QByteArray &pending)
{
    RecorderState &r = sensor.recorder();
    if (t && t->isOpen()) {
        const qint64 n = std::min(t->bytesAvailable(), kBytesPerPass);
        if (n > 0) {
            const qsizetype had = pending.size();
            pending.resize(had + n);
            const qint64 got = t->read(pending.data() + had, n);
            pending.resize(had + std::max<qint64>(got, 0));
        }
    }
    const framesplit::Result split =
        framesplit::split(reinterpret_cast<const uint8_t *>(pending.constData()), static_cast<size_t>(pending.size()));
    SensorLink &link = sensor.link();
    for (const frame::Words &w : split.frames) {
        if (r.writer.failed())
            break;
        frame::encode(w, link.szReadBuf);
        link.reportReceivedFrame(link.szReadBuf);
        GetRxBufData(sensor);
        CopyDatatoVars(sensor);
        showFrame(sensor);
        if (!ToFile(sensor)) {
            link.poll = 0;
            break;
        }
        ++r.frameCounter;
        showFrameCounter(sensor);
    }
    pending.remove(0, static_cast<qsizetype>(split.consumed));
    r.heldMost = std::max<qint64>(r.heldMost, pending.size());
}

// A triggered recording on the event loop: each pass takes what the sensor
// sent since the last, from a timer, never inside the transport's signal,
// so that what a frame leads to (the displays, the file, the end's popup)
// runs outside Qt's socket code. A pass follows at once while bytes wait or
// when more arrive; otherwise one comes every poll slice to look at `poll`
// and the link. Each sensor's recording is its own object, on its link.
class TriggeredRun : public QObject
{
  public:
    TriggeredRun(Sensor &sensor, std::function<void()> ended)
        : QObject(&sensor.link()), sensor_(sensor), ended_(std::move(ended))
    {
        tick_.setSingleShot(true);
        connect(&tick_, &QTimer::timeout, this, [this] { pass(); });
    }

    void start(Transport *t)
    {
        if (t) {
            // A pass soon after the bytes came: the signal itself only
            // brings the next pass forward.
            connect(t, &Transport::readyRead, this, [this] { soon(); });
            connect(t, &Transport::disconnected, this, [this] { soon(); });
        }
        // Bytes may be waiting already; the press returns first.
        soon();
    }

    // What arrived is recorded and the recording ends now.
    void end()
    {
        if (ending_)
            return;
        ending_ = true;
        tick_.stop();
        RecorderState &r = sensor_.recorder();
        // What arrived before the stop is recorded too.
        if (!r.writer.failed())
            recordArrivedFrames(sensor_, stream(sensor_), pending_);
        r.triggeredRunning = false;
        sensor_.link().setStreamReceive(false);
        std::function<void()> ended = std::move(ended_);
        deleteLater();
        if (ended)
            ended();
    }

  private:
    void soon()
    {
        if (!ending_)
            tick_.start(0);
    }

    bool stopped() const { return sensor_.link().poll != 1 || WaitsCancelled(); }

    void pass()
    {
        RecorderState &r = sensor_.recorder();
        SensorLink &link = sensor_.link();
        if (stopped()) {
            end();
            return;
        }
        Transport *t = stream(sensor_);
        if (!t || !t->isOpen()) {
            r.interruption = QStringLiteral("the link to the sensor was lost");
            link.poll = 0; // the link is gone; nothing more can come
            end();
            return;
        }
        recordArrivedFrames(sensor_, t, pending_);
        if (stopped()) {
            end();
            return;
        }
        // A sensor that sends faster than the frames are recorded leaves
        // bytes waiting: the next pass comes after the window's events.
        tick_.start(t->bytesAvailable() > 0 ? 0 : static_cast<int>(kPollSlice * 1000));
    }

    Sensor &sensor_;
    std::function<void()> ended_;
    QTimer tick_;
    QByteArray pending_;
    bool ending_ = false;
};

} // namespace

void SetRecordClock(std::function<QDateTime()> clock)
{
    CurrentSensor().recorder().clock = std::move(clock);
}
void SetTriggeredStream(std::function<Transport *()> source)
{
    CurrentSensor().recorder().stream = std::move(source);
}
qint64 TriggeredHeldMost()
{
    return CurrentSensor().recorder().heldMost;
}
bool FrameReceivedSinceStart()
{
    return CurrentSensor().recorder().frameSeen;
}
void ForgetReceivedFrames()
{
    CurrentSensor().recorder().frameSeen = false;
}
void NoteFrameReceived(Sensor &sensor)
{
    sensor.recorder().frameSeen = true;
}
void NoteFrameReceived()
{
    NoteFrameReceived(CurrentSensor());
}

void InitRecordPanel()
{
    Ui::RecPanel &u = recUi();
    // The path box has its group's title for a label.
    if (u.DispRecFile->accessibleName().isEmpty())
        u.DispRecFile->setAccessibleName(QStringLiteral("RECORD FILE"));
    const unsigned shown = recorder::controlsShown(recordMode());
    const auto show = [shown](unsigned which, std::initializer_list<QWidget *> widgets) {
        for (QWidget *w : widgets)
            w->setVisible((shown & which) != 0);
    };
    using namespace recorder;
    show(kInterval, {u.EditInterval, u.LabelInterval});
    show(kCount, {u.EditRecVal, u.LabelRecVal});
    show(kRecordTime, {u.LabelRecordTime, u.DispRecordDays, u.LabelRecordDays, u.DispRecordHours, u.LabelRecordHours,
                       u.DispRecordMinutes, u.LabelRecordMinutes, u.DispRecordSeconds, u.LabelRecordSeconds});
    show(kRecorded, {u.DispRecordedValues, u.LabelRecordedValues});
    show(kRemaining, {u.DispRemaining, u.LabelRemaining});
    show(kFrameCounter, {u.DispFrameCounter, u.LabelFrameCounter});
    show(kStart, {u.ButtonStartRecord});
    show(kStop, {u.ButtonStopRecord});
    show(kStartTrig, {u.ButtonStartTrigRec});
    show(kStopTrig, {u.ButtonStopTrigRec});
    show(kManualRecord, {u.ButtonManualRecord});
    show(kSplit, {u.LabelSplit, u.EditSplitBy, u.EditSplitEvery});
    showSplitUnit();
}

void ShowRecorderOf(Sensor &sensor)
{
    Ui::RecPanel &u = recUi();
    const RecorderState &r = sensor.recorder();
    u.DispRecFile->clear();
    u.DispRecFile->setText(r.fileName);
    u.DispFrameCounter->setValue(shown(r.frameCounter));
    u.DispRecordedValues->setValue(shown(sensor.otcrec));
    if (recordMode() == recorder::kIntervalCount)
        u.DispRemaining->setValue(sensor.anzwerte > sensor.otcrec ? static_cast<int>(sensor.anzwerte - sensor.otcrec)
                                                                  : 0);
    SetButtonColor(u.ButtonStartRecord, r.timedRunning ? kRunningColour : kIdleColour);
    SetButtonColor(u.ButtonStartTrigRec, r.triggeredRunning ? kRunningColour : kIdleColour);
    setTimedControlsEnabled(!r.timedRunning);
    setSplitControlsEnabled(!r.timedRunning && !r.triggeredRunning);
}

void InitRecordSplit()
{
    Ui::RecPanel &u = recUi();
    const int by = UserSetting(kSplitByKey, 0).toInt();
    const int every = UserSetting(kSplitEveryKey, u.EditSplitEvery->value()).toInt();
    const QSignalBlocker quietBy(u.EditSplitBy), quietEvery(u.EditSplitEvery);
    u.EditSplitBy->setCurrentIndex(by >= kSplitNever && by <= kSplitMegabytes ? by : kSplitNever);
    u.EditSplitEvery->setValue(every);
    showSplitUnit();
}

void SaveRecordSplit()
{
    const Ui::RecPanel &u = recUi();
    showSplitUnit();
    SaveUserSettings({{kSplitByKey, u.EditSplitBy->currentIndex()}, {kSplitEveryKey, u.EditSplitEvery->value()}});
}

QString RecordSplitSettingsFile()
{
    return UserSettingsFile();
}

void CalcRecTime(Sensor &sensor)
{
    Ui::RecPanel &u = recUi();
    sensor.zeitint = static_cast<uint16_t>(u.EditInterval->value());
    sensor.anzwerte = static_cast<uint16_t>(u.EditRecVal->value());
    u.DispRecordedValues->setValue(0);
    u.DispRemaining->setValue(sensor.anzwerte);
    const recorder::RecordTime t = recorder::recordTime(sensor.zeitint, sensor.anzwerte);
    sensor.reczeit = t.days;
    u.DispRecordDays->setValue(static_cast<int>(t.days));
    u.DispRecordHours->setValue(static_cast<int>(t.hours));
    u.DispRecordMinutes->setValue(static_cast<int>(t.minutes));
    u.DispRecordSeconds->setValue(static_cast<int>(t.seconds));
}

void CalcRecTime()
{
    CalcRecTime(CurrentSensor());
}

bool WriteFileHeader(Sensor &sensor)
{
    // The whole file is replaced by the header, or stays as it was. The
    // lines follow it one at a time, which only a regular file can take.
    const QString &fileName = sensor.recorder().fileName;
    QString why = notRegularFileReason(fileName);
    if (why.isEmpty() && saveFileChecked(fileName, record::header(record::formatFor(fileName), sensor.calcmode), &why))
        return true;
    MessagePopup(QStringLiteral("ATTENTION!"),
                 QStringLiteral("The header could not be written to the record file! \n%1 \nReason: %2 \n"
                                "The file has not been selected.")
                     .arg(fileName, why));
    return false;
}

bool WriteFileHeader()
{
    return WriteFileHeader(CurrentSensor());
}

void SelRecFile()
{
    Sensor &sensor = CurrentSensor();
    RecorderState &r = sensor.recorder();
    QString path;
    const int chosen = FileSelectPopup(ProgramDirectory(), QStringLiteral("record.dat"), QStringLiteral("*.dat;;*.csv"),
                                       QStringLiteral("FILENAME!"), true, &path);
    if (chosen <= 0 || path.isEmpty()) {
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("No filename was choosen! \nRecording will not be done! "));
        return;
    }
    const QString previous = r.fileName;
    if (QFileInfo::exists(path)) {
        if (!ConfirmPopup(QStringLiteral("ATTENTION!"), recorder::replaceExistingText()))
            return;
        MessagePopup(QStringLiteral("ATTENTION!"), recorder::notOpenElsewhereText(36));
    }
    r.fileName = path;
    if (!WriteFileHeader(sensor)) {
        r.fileName = previous;
        return;
    }
    recUi().DispRecFile->clear();
    recUi().DispRecFile->setText(path);
}

bool ToFile(Sensor &sensor)
{
    RecorderState &r = sensor.recorder();
    const record::Values v{sensor.dataR,   sensor.dataG,   sensor.dataB,    sensor.dataX,     sensor.dataY,
                           sensor.dataINT, sensor.dataCOL, sensor.dataTemp, sensor.dataGroup, sensor.dataTrigger};
    // One stamp for the line and for the file it goes to.
    const QDateTime when = now(sensor);
    return r.writer.append(record::line(v, when, record::formatFor(r.fileName), RowName(sensor.dataCOL)), when);
}

bool ToFile()
{
    return ToFile(CurrentSensor());
}

bool RecordFrame(std::shared_ptr<void> hold, std::function<void()> ended)
{
    Sensor &sensor = CurrentSensor();
    RecorderState &r = sensor.recorder();
    r.interruption.clear();
    sensor.otcrec = 0;
    CalcRecTime(sensor);
    r.frameCounter = 0;
    showFrameCounter(sensor);
    // The mode the recording started in, whichever sensor the panel shows
    // meanwhile.
    const int mode = recordMode();
    MeasuringLoop::Run run;
    run.hold = std::move(hold);
    // The interval runs from the start of one request to the start of the
    // next.
    run.beforeRequest = [](Sensor &s) { s.recstart = Timer(); };
    run.nextRequestAt = [](Sensor &s) { return s.recstart + s.zeitint; };
    run.frame = [mode](Sensor &s) {
        RecorderState &rs = s.recorder();
        showFrame(s);
        // A line only for a frame that came: a missing reply is no
        // measurement.
        if (!ToFile(s))
            return false;
        if (mode == recorder::kIntervalCount) {
            ++s.otcrec;
            if (onPanel(s)) {
                Ui::RecPanel &u = recUi();
                u.DispRecordedValues->setValue(shown(s.otcrec));
                u.DispRemaining->setValue(static_cast<int>(s.anzwerte - s.otcrec));
            }
            if (s.otcrec == s.anzwerte)
                s.link().poll = 0;
        } else {
            ++rs.frameCounter;
            showFrameCounter(s);
        }
        return true;
    };
    run.ended = [&sensor, ended = std::move(ended)](LoopEnd why) {
        RecorderState &rs = sensor.recorder();
        if (why == LoopEnd::NoReply) {
            const ExchangeFailure f = sensor.measuring().failure();
            rs.interruption = f == ExchangeFailure::Closed || f == ExchangeFailure::NotOpen
                                  ? QStringLiteral("the link to the sensor was lost")
                                  : QStringLiteral("the sensor did not answer");
            if (onPanel(sensor))
                SetPopupTimeout();
            else
                sensor.link().poll = 0;
        }
        rs.timedRunning = false;
        if (ended)
            ended();
    };
    r.timedRunning = true;
    const bool started = sensor.measuring().start(std::move(run));
    if (!started)
        r.timedRunning = false;
    return started;
}

bool Record(std::shared_ptr<void> hold)
{
    Sensor &sensor = CurrentSensor();
    RecorderState &r = sensor.recorder();
    readFileNameFromBox(sensor);
    CalcRecTime(sensor);
    if (!mayStart(sensor, recordMode()))
        return false;
    if (!ConfirmPopup(QStringLiteral("ATTENTION!"),
                      QStringLiteral("Are you sure, that you have selected the right file name?")))
        return false;
    MessagePopup(QStringLiteral("ATTENTION!"), recorder::notOpenElsewhereText(34));
    if (!openForRecording(sensor, panelSplitRule(recordMode())))
        return false;
    ShowNote(QStringLiteral("Recording started: %1").arg(writtenName(r)));
    Ui::RecPanel &u = recUi();
    SetButtonColor(u.ButtonStartRecord, kRunningColour);
    setTimedControlsEnabled(false);
    setSplitControlsEnabled(false);
    const int mode = recordMode();
    const bool started = RecordFrame(std::move(hold), [&sensor, mode] {
        const bool shownHere = onPanel(sensor);
        if (shownHere) {
            setTimedControlsEnabled(true);
            setSplitControlsEnabled(!sensor.recorder().triggeredRunning);
        }
        finishRecording(sensor, mode == recorder::kIntervalCount ? sensor.anzwerte : 0);
        if (shownHere)
            SetButtonColor(recUi().ButtonStartRecord, kIdleColour);
    });
    if (!started) { // the link was taken meanwhile
        r.writer.close();
        setTimedControlsEnabled(true);
        setSplitControlsEnabled(true);
        SetButtonColor(u.ButtonStartRecord, kIdleColour);
    }
    return started;
}

std::function<void()> TriggeredRecord(Sensor &sensor, std::function<void()> ended)
{
    RecorderState &r = sensor.recorder();
    SensorLink &link = sensor.link();
    r.interruption.clear();
    sensor.order = frame::kAutoSend;
    FillTxBuf(sensor, frame::kAutoSend, 1, 0, 0);
    // From here on the frames the sensor sends stay with the transport until
    // the recording takes them, also those that come while a frame is written.
    link.setStreamReceive(true);
    if (!link.sendFrame(kWriteTimeoutMs)) {
        r.interruption = QStringLiteral("the sensor could not be told to send its frames");
        link.setStreamReceive(false);
        if (onPanel(sensor))
            SetPopupTimeout();
        if (ended)
            ended();
        return {};
    }
    r.frameCounter = 0;
    showFrameCounter(sensor);
    link.poll = 1;
    r.interruption.clear();
    r.triggeredRunning = true;
    r.heldMost = 0;
    auto *run = new TriggeredRun(sensor, std::move(ended));
    run->start(stream(sensor));
    return [run = QPointer<TriggeredRun>(run)] {
        if (run)
            run->end();
    };
}

void RecordManually()
{
    Sensor &sensor = CurrentSensor();
    RecorderState &r = sensor.recorder();
    readFileNameFromBox(sensor);
    if (!mayStart(sensor, recorder::kManual, true))
        return;
    // Each press is a measurement of its own: with the link free a new
    // frame is taken for it; while GO (or another loop) measures, the
    // frame it received last is the current one.
    LinkUse use{false};
    if (use) {
        if (!GetDataFrame(sensor)) {
            ShowNote(QStringLiteral("Manual record not written: %1: the sensor did not answer").arg(r.fileName));
            SetPopupTimeout();
            return;
        }
        HandFrameToConsumers();
    } else if (sensor.link().poll != 1) {
        // Work that is no measuring loop holds the link: the values of the
        // last frame are not the current ones.
        ShowLinkBusy(QStringLiteral("MANUAL RECORD"));
        return;
    } else if (!mayStart(sensor, recorder::kManual)) {
        return;
    }
    if (!openForRecording(sensor))
        return;
    SetPanelGraphData();
    const bool written = ToFile(sensor);
    r.writer.close();
    if (!written || r.writer.failed()) {
        ShowNote(QStringLiteral("Manual record not written: %1: %2").arg(r.fileName, r.writer.error()));
        MessagePopup(QStringLiteral("ATTENTION!"), recorder::writeFailureText(r.fileName, r.writer.error(), 0));
        return;
    }
    ++sensor.otcrec;
    recUi().DispRecordedValues->setValue(shown(sensor.otcrec));
}

// ------------------------------------------------------------ callbacks' glue

void StartTriggeredRecording()
{
    Sensor &sensor = CurrentSensor();
    RecorderState &r = sensor.recorder();
    readFileNameFromBox(sensor);
    if (!mayStart(sensor, recorder::kTriggered))
        return;
    if (!ConfirmPopup(QStringLiteral("ATTENTION!"),
                      QStringLiteral("Are you sure, that you have selected the right file name?")))
        return;
    // Held until the recording has ended and the sensor was told to stop.
    auto use = std::make_shared<LinkUse>();
    if (!*use)
        return;
    MessagePopup(QStringLiteral("ATTENTION!"), recorder::notOpenElsewhereText(42));
    if (!openForRecording(sensor, panelSplitRule(recorder::kTriggered)))
        return;
    ShowNote(QStringLiteral("Triggered recording started: %1").arg(writtenName(r)));
    Ui::RecPanel &u = recUi();
    SetButtonColor(u.ButtonStartTrigRec, kRunningColour);
    setSplitControlsEnabled(false);
    // The sensor sends on its own until it is told to stop: a close meanwhile
    // tells it first.
    auto autoSending = std::make_shared<restore::PendingRestore>(
        QStringLiteral("Stopping the sensor's automatic sending"),
        QStringLiteral("the sensor may still send its frames on its own"), [&sensor] { return StopAutoSend(sensor); });
    auto ended = [&sensor, use = std::move(use), autoSending]() mutable {
        if (StopAutoSend(sensor))
            autoSending->done();
        autoSending.reset();
        // The link is free again before the end is told, as after a timed
        // recording.
        use.reset();
        const bool shownHere = onPanel(sensor);
        finishRecording(sensor, 0, true);
        if (shownHere) {
            SetButtonColor(recUi().ButtonStartTrigRec, kIdleColour);
            setSplitControlsEnabled(!sensor.recorder().timedRunning);
        }
    };
    const std::function<void()> endNow = TriggeredRecord(sensor, std::move(ended));
    if (endNow)
        autoSending->setEndWork(endNow);
}

bool TriggeredRecordingRunning(Sensor &sensor)
{
    return sensor.recorder().triggeredRunning;
}

bool TriggeredRecordingRunning()
{
    return TriggeredRecordingRunning(CurrentSensor());
}

double RecordedFrames(Sensor &sensor)
{
    return sensor.recorder().frameCounter;
}

double RecordedFrames()
{
    return RecordedFrames(CurrentSensor());
}
