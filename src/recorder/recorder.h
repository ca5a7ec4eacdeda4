// The data recorder's operations: the panel for the chosen mode, the
// record time, the file choice with its header, and the four ways to
// record frames.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

class Transport;

extern uint16_t zeitint;  // recording interval in seconds
extern uint16_t anzwerte; // frames to record in mode 0
// 16 bits wide in the sensor's protocol era; a recording of more than 65535
// values (or manual records) counts on.
extern uint32_t otcrec;   // frames recorded in mode 0, manual records in mode 2
extern uint32_t reczeit;  // scratch value of the record-time display
extern double recstart;   // clock at the start of the current recording cycle

void InitRecordPanel();
void CalcRecTime();
void SelRecFile();
bool WriteFileHeader();
bool ToFile();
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
