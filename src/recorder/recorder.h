// The data recorder's operations: the panel for the chosen mode, the
// record time, the file choice with its header, and the four ways to
// record frames.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class Sensor;
class Transport;

// The recorder's counters (zeitint, anzwerte, otcrec, reczeit, recstart)
// are the sensor's (core/sensor.h), and so are its file, writer and the
// state of its recordings (core/recorderstate.h): each sensor records on
// its own. The panel starts recordings of CurrentSensor() and shows its
// recording; the forms without a sensor act on CurrentSensor().

void InitRecordPanel();
// Puts `sensor`'s recording on the panel (its file, counts, running
// buttons): for when the panel comes to show another sensor.
void ShowRecorderOf(Sensor &sensor);
// The new-file setting (NEW FILE: NEVER, EVERY N MINUTES, EVERY N MB) of
// the continuous and triggered modes, kept per user: read onto the panel,
// saved when the operator changes it.
void InitRecordSplit();
void SaveRecordSplit();
QString RecordSplitSettingsFile();
void CalcRecTime(Sensor &sensor);
void CalcRecTime(); // on CurrentSensor()
void SelRecFile();
bool WriteFileHeader(Sensor &sensor);
bool WriteFileHeader(); // on CurrentSensor()
bool ToFile(Sensor &sensor);
bool ToFile(); // on CurrentSensor()
// Timed recording (modes 0 and 1): the confirmations, then the loop is
// started and this returns; the recording ends on the event loop, with
// its message. `hold` (the press's LinkUse) holds the link until then;
// without one the loop takes the link. False when nothing was started.
bool Record(std::shared_ptr<void> hold = {});
// The timed loop itself; `ended` follows it, after the link was given back.
bool RecordFrame(std::shared_ptr<void> hold, std::function<void()> ended);
// The triggered loop itself: the sensor told to send its frames on its
// own, then this returns; the frames are recorded as they arrive, on the
// event loop, until `poll` is cleared, the link is lost or a line cannot be
// written. `ended` follows once, after the stream was given back (within
// this call when the order did not go). Returns what ends it now, recording
// what arrived, for a close that has no event loop left (empty once ended).
std::function<void()> TriggeredRecord(Sensor &sensor, std::function<void()> ended);
void RecordManually();
// START TRIG: the confirmations, TriggeredRecord, then this returns; at the
// recording's end the sensor is told to stop sending and the end is told.
void StartTriggeredRecording();
bool TriggeredRecordingRunning(Sensor &sensor);
bool TriggeredRecordingRunning(); // on CurrentSensor()
// Frames recorded so far by the running (or last) timed-continuous or triggered recording.
double RecordedFrames(Sensor &sensor);
double RecordedFrames(); // on CurrentSensor()
// The measuring loops' consumer: a frame has been received, so MANUAL
// RECORD has values to write.
void NoteFrameReceived(Sensor &sensor);
void NoteFrameReceived(); // on CurrentSensor()

// For tests, on CurrentSensor(): the clock the record lines are stamped
// with (unset: the PC's clock), and whether a frame has been received
// since the start.
void SetRecordClock(std::function<QDateTime()> clock);
bool FrameReceivedSinceStart();
void ForgetReceivedFrames();
// For tests, on CurrentSensor(): where the triggered loop takes its bytes from (unset: the
// link's transport), and the most bytes of a begun frame it held between
// two passes of the last triggered recording.
void SetTriggeredStream(std::function<Transport *()> source);
qint64 TriggeredHeldMost();
