// The data recorder's operations: the panel for the chosen mode, the
// record time, the file choice with its header, and the four ways to
// record frames.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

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
void Record();
void RecordFrame();
void SlowDown();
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
