/*
 * Turns commits on the recorder controls into calls of the recorder functions, most of which act
 * on the current sensor. Starting and stopping are decoupled: the start callbacks return while a
 * recording runs on, and the stop callbacks only clear the link's `poll`, which the running loop
 * checks for itself. RegisterRecorderCallbacks ties the control names to these functions, and
 * CBF_RECP handles the closing of the panel.
 */
#include "recorder/callbacks.h"

#include "core/base.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "display/signalgraph.h"
#include "recorder/recorder.h"
#include "recorder/recorder_logic.h"
#include "recorder/viewer.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_recorder_panel.h"

namespace
{

int CBF_ButtonRecorder(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    InitRecordPanel();
    // Only this mode shows a planned duration, so its fields are worked out before the panel
    // appears.
    if (ringValue(recUi().EditSelectDataRec) == recorder::kIntervalCount)
        CalcRecTime();
    ShowChildPanel(NAV_RECORDER);
    return 0;
}

int CBF_EditSelectDataRec(int, int, int event, void *, int, int)
{
    Sensor &sensor = CurrentSensor();
    if (event != EVENT_COMMIT)
        return 0;
    CurrentLink().poll = 0; // ends whatever recording or transfer runs
    const int mode = ringValue(recUi().EditSelectDataRec);
    if (mode == recorder::kManual) {
        // RecordManually only counts otcrec up, so choosing the mode is where its count starts
        // again from 0.
        sensor.otcrec = 0;
        recUi().DispRecordedValues->setValue(0);
    }
    if (mode == recorder::kIntervalCount)
        CalcRecTime();
    InitPanelGraph();
    InitRecordPanel();
    return 0;
}

int CBF_EditRecTiming(int, int, int event, void *, int, int)
{
    // CalcRecTime copies both fields into the sensor as 16-bit values and resets the displays:
    // with a count of 10, recorded shows 0 and remaining 10.
    if (event == EVENT_COMMIT)
        CalcRecTime();
    return 0;
}

// NEW FILE and its N: kept for the next start, used by the next recording.
int CBF_EditSplit(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        SaveRecordSplit();
    return 0;
}

int CBF_ButtonSelRecFile(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        SelRecFile();
    return 0;
}

int CBF_ButtonViewFile(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ViewRecordFile();
    return 0;
}

int CBF_ButtonStartRecord(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Held by the recording until it ends: the controls stay dimmed.
    auto use = std::make_shared<LinkUse>();
    if (!*use)
        return 0;
    InitPanelGraph();
    // Record passes the hold on to the measuring loop; if it refuses to start, the last reference
    // goes and the link is free again.
    Record(std::move(use));
    return 0;
}

// STOP and STOP TRIG: the running loop ends after its current pass.
int CBF_ButtonStopRecord(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        CurrentLink().poll = 0;
    return 0;
}

int CBF_ButtonStopTrigRec(int, int, int event, void *, int, int)
{
    // An idle triggered run looks at `poll` every 50 ms, then still records the frames that had
    // arrived before it ends.
    if (event == EVENT_COMMIT)
        CurrentLink().poll = 0;
    return 0;
}

int CBF_ButtonStartTrigRec(int, int, int event, void *, int, int)
{
    // No LinkUse here: StartTriggeredRecording takes its own, after the operator has confirmed the
    // file name.
    if (event == EVENT_COMMIT)
        StartTriggeredRecording();
    return 0;
}

int CBF_ButtonManualRecord(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Disabled for the whole call, which may request a frame and open popups, so that a second
    // press cannot overlap it. RecordManually has several early returns; enabling the button here
    // covers them all.
    recUi().ButtonManualRecord->setEnabled(false);
    RecordManually();
    recUi().ButtonManualRecord->setEnabled(true);
    return 0;
}

// Displays: their right clicks show help, nothing else.
int CBF_Display(int, int, int, void *, int, int)
{
    return 0;
}

} // namespace

int CBF_RECP(int, int event, void *, int, int)
{
    if (event != EVENT_CLOSE)
        return 0;
    // A triggered recording cannot outlive its panel.
    if (TriggeredRecordingRunning())
        CurrentLink().poll = 0;
    StopAutoSend();
    return 0;
}

void RegisterRecorderCallbacks()
{
    // Controls that need the same reaction share a function: the recording time depends on both
    // EditInterval and EditRecVal, so either one recalculates it.
    static const CallbackEntry entries[] = {
        {"ButtonRecorder", CBF_ButtonRecorder},
        {"EditSelectDataRec", CBF_EditSelectDataRec},
        {"EditInterval", CBF_EditRecTiming},
        {"EditRecVal", CBF_EditRecTiming},
        {"EditSplitBy", CBF_EditSplit},
        {"EditSplitEvery", CBF_EditSplit},
        {"ButtonSelRecFile", CBF_ButtonSelRecFile},
        {"DispRecFile", CBF_Display},
        {"ButtonViewFile", CBF_ButtonViewFile},
        {"ButtonStartRecord", CBF_ButtonStartRecord},
        {"ButtonStopRecord", CBF_ButtonStopRecord},
        {"ButtonStartTrigRec", CBF_ButtonStartTrigRec},
        {"ButtonStopTrigRec", CBF_ButtonStopTrigRec},
        {"ButtonManualRecord", CBF_ButtonManualRecord},
        {"DispRecordTime", CBF_Display},
        {"DispRecordedValues", CBF_Display},
        {"DispRemaining", CBF_Display},
    };
    RegisterCallbacks(entries);
}
