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
// are the sensor's (core/sensor.h).

void InitRecordPanel();
void CalcRecTime(Sensor &sensor);
void CalcRecTime(); // on CurrentSensor()
void SelRecFile();
bool WriteFileHeader();
bool ToFile(Sensor &sensor);
bool ToFile(); // on CurrentSensor()
// Timed recording (modes 0 and 1): the confirmations, then the loop is
// started and this returns; the recording ends on the event loop, with
// its message. `hold` (the press's LinkUse) holds the link until then;
// without one the loop takes the link. False when nothing was started.
bool Record(std::shared_ptr<void> hold = {});
// The timed loop itself; `ended` follows it, after the link was given back.
bool RecordFrame(std::shared_ptr<void> hold, std::function<void()> ended);
void TriggeredRecord();
void RecordManually();
// START TRIG: the confirmations, TriggeredRecord, and the sensor told to
// stop sending afterwards.
void StartTriggeredRecording();
bool TriggeredRecordingRunning();
// Frames recorded so far by the running (or last) timed-continuous or triggered recording.
double RecordedFrames();
// The measuring loops' consumer: a frame has been received, so MANUAL
// RECORD has values to write.
void NoteFrameReceived();

// For tests: the clock the record lines are stamped with (unset: the PC's
// clock), and whether a frame has been received since the start.
void SetRecordClock(std::function<QDateTime()> clock);
bool FrameReceivedSinceStart();
void ForgetReceivedFrames();
// For tests: where the triggered loop takes its bytes from (unset: the
// link's transport), and the most bytes of a begun frame it held between
// two passes of the last triggered recording.
void SetTriggeredStream(std::function<Transport *()> source);
qint64 TriggeredHeldMost();
