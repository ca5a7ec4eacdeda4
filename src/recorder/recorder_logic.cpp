/*
 * Pure functions that turn a recorder mode, counts and file names into a duration, a set of
 * controls or a text for the operator. They keep no state and touch no widget, so the caller
 * applies each result. A non-empty text from refusal is the reason not to start; the other texts
 * are worded from what the caller passes in.
 */
#include "recorder/recorder_logic.h"

namespace recorder
{

RecordTime recordTime(uint16_t zeitint, uint16_t anzwerte)
{
    // Widened before multiplying: two uint16_t values are promoted to int, which 65535 × 65535 =
    // 4294836225 would overflow. Each step then divides what the larger unit left: 3600 × 30 =
    // 108000 s gives 1 day, and the remaining 21600 s give 6 hours, 0 minutes and 0 seconds.
    uint64_t rest = uint64_t{zeitint} * anzwerte;
    RecordTime t;
    t.days = static_cast<uint32_t>(rest / 86400);
    rest %= 86400;
    t.hours = static_cast<uint32_t>(rest / 3600);
    rest %= 3600;
    t.minutes = static_cast<uint32_t>(rest / 60);
    t.seconds = static_cast<uint32_t>(rest % 60);
    return t;
}

unsigned controlsShown(int mode)
{
    // The result is a set of Control bits; an unknown mode gives 0 and so shows no control.
    switch (mode) {
    case kIntervalCount: return kInterval | kCount | kRecordTime | kRecorded | kRemaining | kStart | kStop;
    case kIntervalContinuous: return kInterval | kFrameCounter | kStart | kStop | kSplit;
    case kManual: return kRecorded | kManualRecord;
    case kTriggered: return kFrameCounter | kStartTrig | kStopTrig | kSplit;
    default: return 0;
    }
}

QString refusal(int mode, const QString &fileName, uint16_t anzwerte, bool frameSeen)
{
    // The first check that fails decides the text, so a missing file is told before a zero count
    // or a missing frame. A name made only of blanks counts as missing.
    if (fileName.trimmed().isEmpty())
        return QStringLiteral("No record file has been chosen! \nPlease select a file with SELECT FILE first. "
                              "\nNothing has been recorded.");
    if (mode == kIntervalCount && anzwerte == 0)
        return QStringLiteral("The number of VALUES to record is 0! \nPlease enter at least 1. "
                              "\nNothing has been recorded.");
    if (mode == kManual && !frameSeen)
        return QStringLiteral("No data frame has been received yet! \nStart the data transfer (GO) first. "
                              "\nNothing has been recorded.");
    return {};
}

QString writeFailureText(const QString &fileName, const QString &reason, qint64 linesWritten)
{
    return QStringLiteral("The record file could not be written! Recording has stopped. \n%1 \nReason: %2 \n"
                          "%3 %4 been written to the file before.")
        .arg(fileName, reason,
             linesWritten == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(linesWritten),
             linesWritten == 1 ? QStringLiteral("has") : QStringLiteral("have"));
}

QString interruptedText(const QString &fileName, const QString &reason, qint64 linesWritten, qint64 planned)
{
    // 12 lines of 50 planned read "12 of 50 values were recorded"; with planned 0 only the lines
    // are named, in the singular for 1.
    const QString kept = planned > 0 ? QStringLiteral("%1 of %2 values were recorded").arg(linesWritten).arg(planned)
                         : linesWritten == 1 ? QStringLiteral("1 line was recorded")
                                             : QStringLiteral("%1 lines were recorded").arg(linesWritten);
    return QStringLiteral("Recording was interrupted: %1. \n%2 \n%3 and saved; the rest is missing.")
        .arg(reason, fileName, kept);
}

QString noTriggerText()
{
    return QStringLiteral("File has been saved! \nNo trigger event came: the sensor sent no frame, so nothing "
                          "was recorded. \nCheck the trigger input and the TRIGGER mode.");
}

QString replaceExistingText()
{
    return QStringLiteral("File already exist! \nDo you want to select existing file?"
                          "\n\nIf you do, its present contents will be deleted \nand replaced by a new header line.");
}

QString notOpenElsewhereText(int blanks)
{
    return QStringLiteral(" Make sure, that the file is not opened by any other program.") +
           QString(blanks, QLatin1Char(' ')) + QStringLiteral("\n Otherwise it can not be saved.");
}

} // namespace recorder
