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

#include "ui_recorder_panel.h"

#include <QFileInfo>
#include <QLabel>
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

QString recFileName;   // the file being written, from the record-file text box
record::Writer writer; // open for the length of one recording
double frameCounter = 0;
bool frameSeen = false;
bool triggeredRunning = false;
qint64 heldMost = 0;
std::function<Transport *()> &triggeredStream()
{
    static std::function<Transport *()> source;
    return source;
}
Transport *stream()
{
    return triggeredStream() ? triggeredStream()() : activeTransport();
}
std::function<QDateTime()> &recordClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime now()
{
    return recordClock() ? recordClock()() : QDateTime::currentDateTime();
}

int recordMode()
{
    return ringValue(recUi().EditSelectDataRec);
}

void readFileNameFromBox()
{
    recFileName = recUi().DispRecFile->text().trimmed();
}

// The displays count as far as a spin box goes.
int shown(double count)
{
    return static_cast<int>(std::min(count, static_cast<double>(INT_MAX)));
}

void showFrameCounter()
{
    recUi().DispFrameCounter->setValue(shown(frameCounter));
}

// A recording may start; otherwise the operator is told why.
// `frameComing`: the recording takes a frame of its own first.
bool mayStart(int mode, bool frameComing = false)
{
    Sensor &sensor = CurrentSensor();
    const QString why = recorder::refusal(mode, recFileName, sensor.anzwerte, frameSeen || frameComing);
    if (why.isEmpty())
        return true;
    MessagePopup(QStringLiteral("ATTENTION!"), why);
    return false;
}

bool openForRecording()
{
    if (writer.open(recFileName))
        return true;
    MessagePopup(QStringLiteral("ATTENTION!"), recorder::writeFailureText(recFileName, writer.error(), 0));
    return false;
}

// The end of a timed or triggered recording: saved only when every line
// reached the file.
// Why the running recording ended before its time; empty while it has not.
QString interruption;

void finishRecording(qint64 planned = 0, bool triggered = false)
{
    writer.close();
    const qint64 lines = writer.linesWritten();
    // A triggered recording that got nothing was no recording: the
    // sensor's trigger input never fired.
    const bool noTrigger = triggered && lines == 0;
    if (writer.failed())
        ShowNote(QStringLiteral("Recording cut: %1, %2 lines: %3").arg(recFileName).arg(lines).arg(writer.error()));
    else if (!interruption.isEmpty())
        ShowNote(QStringLiteral("Recording cut: %1, %2 lines: %3").arg(recFileName).arg(lines).arg(interruption));
    else if (noTrigger)
        ShowNote(QStringLiteral("Recording stopped: %1, 0 lines: %2")
                     .arg(recFileName, QString::fromLatin1(recorder::kNoTriggerEvent)));
    else
        ShowNote(QStringLiteral("Recording stopped: %1, %2 lines").arg(recFileName).arg(lines));
    if (writer.failed())
        MessagePopup(QStringLiteral("ATTENTION!"),
                     recorder::writeFailureText(recFileName, writer.error(), writer.linesWritten()));
    else if (!interruption.isEmpty()) {
        // With the retries on, the bar's line is the notice: a popup here
        // would hold the link, and the retries with it, until its OK.
        if (!ReconnectsByItself())
            MessagePopup(QStringLiteral("ATTENTION!"),
                         recorder::interruptedText(recFileName, interruption, writer.linesWritten(), planned));
    } else if (noTrigger)
        MessagePopup(QStringLiteral("INFO!"), recorder::noTriggerText());
    else
        MessagePopup(QStringLiteral("INFO!"), QStringLiteral("File has been saved!"));
}

// A frame now in the current-value variables: onto the graph panel and to
// everything that shows received frames.
void showFrame()
{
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

// Reads what the transport holds into `pending` and records every whole
// data frame in it; the beginning of a frame stays for the next read.
void recordArrivedFrames(Transport *t, QByteArray &pending)
{
    if (t && t->isOpen()) {
        const qint64 n = std::min(t->bytesAvailable(), kBytesPerPass);
        if (n > 0) {
            const qsizetype had = pending.size();
            pending.resize(had + n);
            const qint64 got = t->read(pending.data() + had, n);
            pending.resize(had + std::max<qint64>(got, 0));
        }
    }
    const framesplit::Result r =
        framesplit::split(reinterpret_cast<const uint8_t *>(pending.constData()), static_cast<size_t>(pending.size()));
    for (const frame::Words &w : r.frames) {
        if (writer.failed())
            break;
        frame::encode(w, CurrentLink().szReadBuf);
        ReportReceivedFrame(CurrentLink().szReadBuf);
        GetRxBufData();
        CopyDatatoVars();
        showFrame();
        if (!ToFile()) {
            CurrentLink().poll = 0;
            break;
        }
        ++frameCounter;
        showFrameCounter();
    }
    pending.remove(0, static_cast<qsizetype>(r.consumed));
    heldMost = std::max<qint64>(heldMost, pending.size());
}

} // namespace

void SetRecordClock(std::function<QDateTime()> clock)
{
    recordClock() = std::move(clock);
}
void SetTriggeredStream(std::function<Transport *()> source)
{
    triggeredStream() = std::move(source);
}
qint64 TriggeredHeldMost()
{
    return heldMost;
}
bool FrameReceivedSinceStart()
{
    return frameSeen;
}
void ForgetReceivedFrames()
{
    frameSeen = false;
}
void NoteFrameReceived()
{
    frameSeen = true;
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

bool WriteFileHeader()
{
    // The whole file is replaced by the header, or stays as it was. The
    // lines follow it one at a time, which only a regular file can take.
    QString why = notRegularFileReason(recFileName);
    if (why.isEmpty() &&
        saveFileChecked(recFileName, record::header(record::formatFor(recFileName), CurrentSensor().calcmode), &why))
        return true;
    MessagePopup(QStringLiteral("ATTENTION!"),
                 QStringLiteral("The header could not be written to the record file! \n%1 \nReason: %2 \n"
                                "The file has not been selected.")
                     .arg(recFileName, why));
    return false;
}

void SelRecFile()
{
    QString path;
    const int chosen = FileSelectPopup(ProgramDirectory(), QStringLiteral("record.dat"), QStringLiteral("*.dat;;*.csv"),
                                       QStringLiteral("FILENAME!"), true, &path);
    if (chosen <= 0 || path.isEmpty()) {
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("No filename was choosen! \nRecording will not be done! "));
        return;
    }
    const QString previous = recFileName;
    if (QFileInfo::exists(path)) {
        if (!ConfirmPopup(QStringLiteral("ATTENTION!"), recorder::replaceExistingText()))
            return;
        MessagePopup(QStringLiteral("ATTENTION!"), recorder::notOpenElsewhereText(36));
    }
    recFileName = path;
    if (!WriteFileHeader()) {
        recFileName = previous;
        return;
    }
    recUi().DispRecFile->clear();
    recUi().DispRecFile->setText(path);
}

bool ToFile(Sensor &sensor)
{
    const record::Values v{sensor.dataR,   sensor.dataG,   sensor.dataB,    sensor.dataX,     sensor.dataY,
                           sensor.dataINT, sensor.dataCOL, sensor.dataTemp, sensor.dataGroup, sensor.dataTrigger};
    return writer.append(record::line(v, now(), record::formatFor(recFileName), RowName(sensor.dataCOL)));
}

bool ToFile()
{
    return ToFile(CurrentSensor());
}

bool RecordFrame(std::shared_ptr<void> hold, std::function<void()> ended)
{
    Sensor &sensor = CurrentSensor();
    interruption.clear();
    sensor.otcrec = 0;
    CalcRecTime();
    frameCounter = 0;
    showFrameCounter();
    MeasuringLoop::Run run;
    run.hold = std::move(hold);
    // The interval runs from the start of one request to the start of the
    // next.
    run.beforeRequest = [](Sensor &s) { s.recstart = Timer(); };
    run.nextRequestAt = [](Sensor &s) { return s.recstart + s.zeitint; };
    run.frame = [](Sensor &s) {
        Ui::RecPanel &u = recUi();
        showFrame();
        // A line only for a frame that came: a missing reply is no
        // measurement.
        if (!ToFile(s))
            return false;
        if (recordMode() == recorder::kIntervalCount) {
            ++s.otcrec;
            u.DispRecordedValues->setValue(shown(s.otcrec));
            u.DispRemaining->setValue(static_cast<int>(s.anzwerte - s.otcrec));
            if (s.otcrec == s.anzwerte)
                s.link().poll = 0;
        } else {
            ++frameCounter;
            showFrameCounter();
        }
        return true;
    };
    run.ended = [&sensor, ended = std::move(ended)](LoopEnd why) {
        if (why == LoopEnd::NoReply) {
            const ExchangeFailure f = sensor.measuring().failure();
            interruption = f == ExchangeFailure::Closed || f == ExchangeFailure::NotOpen
                               ? QStringLiteral("the link to the sensor was lost")
                               : QStringLiteral("the sensor did not answer");
            SetPopupTimeout();
        }
        if (ended)
            ended();
    };
    return sensor.measuring().start(std::move(run));
}

bool Record(std::shared_ptr<void> hold)
{
    readFileNameFromBox();
    CalcRecTime();
    if (!mayStart(recordMode()))
        return false;
    if (!ConfirmPopup(QStringLiteral("ATTENTION!"),
                      QStringLiteral("Are you sure, that you have selected the right file name?")))
        return false;
    MessagePopup(QStringLiteral("ATTENTION!"), recorder::notOpenElsewhereText(34));
    if (!openForRecording())
        return false;
    ShowNote(QStringLiteral("Recording started: %1").arg(recFileName));
    Ui::RecPanel &u = recUi();
    SetButtonColor(u.ButtonStartRecord, kRunningColour);
    setTimedControlsEnabled(false);
    const bool started = RecordFrame(std::move(hold), [] {
        Sensor &sensor = CurrentSensor();
        setTimedControlsEnabled(true);
        finishRecording(recordMode() == recorder::kIntervalCount ? sensor.anzwerte : 0);
        SetButtonColor(recUi().ButtonStartRecord, kIdleColour);
    });
    if (!started) { // the link was taken meanwhile
        writer.close();
        setTimedControlsEnabled(true);
        SetButtonColor(u.ButtonStartRecord, kIdleColour);
    }
    return started;
}

void TriggeredRecord()
{
    Sensor &sensor = CurrentSensor();
    interruption.clear();
    sensor.order = frame::kAutoSend;
    FillTxBuf(frame::kAutoSend, 1, 0, 0);
    // From here on the frames the sensor sends stay with the transport until
    // this loop takes them, also those that come while a frame is written.
    SetStreamReceive(true);
    if (!SendFrame()) {
        interruption = QStringLiteral("the sensor could not be told to send its frames");
        SetStreamReceive(false);
        SetPopupTimeout();
        return;
    }
    frameCounter = 0;
    showFrameCounter();
    CurrentLink().poll = 1;
    interruption.clear();
    triggeredRunning = true;
    heldMost = 0;
    QByteArray pending;
    while (CurrentLink().poll == 1) {
        Transport *t = stream();
        if (!t || !t->isOpen()) {
            interruption = QStringLiteral("the link to the sensor was lost");
            CurrentLink().poll = 0; // the link is gone; nothing more can come
            break;
        }
        WaitUntil([t] { return CurrentLink().poll != 1 || !t->isOpen() || t->bytesAvailable() > 0; }, kPollSlice);
        recordArrivedFrames(t, pending);
        // With bytes always waiting the wait above returns at once: STOP
        // and the rest of the window get their turn here.
        ProcessSystemEvents();
    }
    // What arrived before the stop is recorded too.
    if (!writer.failed())
        recordArrivedFrames(stream(), pending);
    triggeredRunning = false;
    SetStreamReceive(false);
}

void RecordManually()
{
    Sensor &sensor = CurrentSensor();
    readFileNameFromBox();
    if (!mayStart(recorder::kManual, true))
        return;
    // Each press is a measurement of its own: with the link free a new
    // frame is taken for it; while GO (or another loop) measures, the
    // frame it received last is the current one.
    LinkUse use{false};
    if (use) {
        if (!GetDataFrame()) {
            ShowNote(QStringLiteral("Manual record not written: %1: the sensor did not answer").arg(recFileName));
            SetPopupTimeout();
            return;
        }
        HandFrameToConsumers();
    } else if (CurrentLink().poll != 1) {
        // Work that is no measuring loop holds the link: the values of the
        // last frame are not the current ones.
        ShowLinkBusy(QStringLiteral("MANUAL RECORD"));
        return;
    } else if (!mayStart(recorder::kManual)) {
        return;
    }
    if (!openForRecording())
        return;
    SetPanelGraphData();
    const bool written = ToFile();
    writer.close();
    if (!written || writer.failed()) {
        ShowNote(QStringLiteral("Manual record not written: %1: %2").arg(recFileName, writer.error()));
        MessagePopup(QStringLiteral("ATTENTION!"), recorder::writeFailureText(recFileName, writer.error(), 0));
        return;
    }
    ++sensor.otcrec;
    recUi().DispRecordedValues->setValue(shown(sensor.otcrec));
}

// ------------------------------------------------------------ callbacks' glue

void StartTriggeredRecording()
{
    readFileNameFromBox();
    if (!mayStart(recorder::kTriggered))
        return;
    if (!ConfirmPopup(QStringLiteral("ATTENTION!"),
                      QStringLiteral("Are you sure, that you have selected the right file name?")))
        return;
    LinkUse use;
    if (!use)
        return;
    MessagePopup(QStringLiteral("ATTENTION!"), recorder::notOpenElsewhereText(42));
    if (!openForRecording())
        return;
    ShowNote(QStringLiteral("Triggered recording started: %1").arg(recFileName));
    Ui::RecPanel &u = recUi();
    SetButtonColor(u.ButtonStartTrigRec, kRunningColour);
    // The sensor sends on its own until it is told to stop: a close meanwhile
    // tells it first.
    restore::PendingRestore autoSending(QStringLiteral("Stopping the sensor's automatic sending"),
                                        QStringLiteral("the sensor may still send its frames on its own"),
                                        [] { return StopAutoSend(); });
    TriggeredRecord();
    if (StopAutoSend())
        autoSending.done();
    finishRecording(0, true);
    SetButtonColor(u.ButtonStartTrigRec, kIdleColour);
}

bool TriggeredRecordingRunning()
{
    return triggeredRunning;
}

double RecordedFrames()
{
    return frameCounter;
}
