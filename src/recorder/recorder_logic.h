// The recorder's decisions without the panel: the record time, which
// controls each mode shows, what a recording needs before it may start,
// and the texts the operator reads.
#pragma once

#include <QString>
#include <cstdint>

namespace recorder
{

enum Mode : int { kIntervalCount = 0, kIntervalContinuous = 1, kManual = 2, kTriggered = 3 };

struct RecordTime {
    uint32_t days = 0, hours = 0, minutes = 0, seconds = 0;
};
// zeitint × anzwerte seconds split into days, hours, minutes and seconds.
RecordTime recordTime(uint16_t zeitint, uint16_t anzwerte);

// The mode-dependent controls, and whether `mode` shows each.
enum Control : unsigned {
    kInterval = 1u << 0,
    kCount = 1u << 1,
    kRecordTime = 1u << 2,
    kRecorded = 1u << 3,
    kRemaining = 1u << 4,
    kFrameCounter = 1u << 5,
    kStart = 1u << 6,
    kStop = 1u << 7,
    kStartTrig = 1u << 8,
    kStopTrig = 1u << 9,
    kManualRecord = 1u << 10,
    kSplit = 1u << 11, // the new file every N minutes or MB
};
unsigned controlsShown(int mode);

// Why a recording may not start, or empty when it may. `frameSeen` tells
// whether any loop has received a frame since the program started.
QString refusal(int mode, const QString &fileName, uint16_t anzwerte, bool frameSeen);

// What the operator is told when the file could not be written.
QString writeFailureText(const QString &fileName, const QString &reason, qint64 linesWritten);
// A recording the link cut short: why, and what the file holds. `planned`
// is the number of values asked for, 0 when the recording had no end.
QString interruptedText(const QString &fileName, const QString &reason, qint64 linesWritten, qint64 planned);

// A triggered recording that ended without a single frame.
inline constexpr const char *kNoTriggerEvent = "no trigger event came";
QString noTriggerText();

// The confirmation before an existing file is chosen: its present contents
// go, and the operator reads that before saying yes.
QString replaceExistingText();

// " Make sure, that the file is not opened by any other program." with
// `blanks` blanks and the line that follows.
QString notOpenElsewhereText(int blanks);

} // namespace recorder
