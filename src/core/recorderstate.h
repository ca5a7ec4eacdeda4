// What a sensor's recorder holds while it records and between recordings:
// the file it writes, the writer, its counts and the triggered stream.
// One per sensor (core/sensor.h), so that each sensor records into its own
// file while another records into another.
#pragma once

#include "core/splitfiles.h"

#include <QDateTime>
#include <QString>
#include <functional>

class Transport;

struct RecorderState {
    QString fileName;               // the file being written, from the record-file text box
    splitfiles::SplitWriter writer; // open for the length of one recording
    double frameCounter = 0;        // frames of the running (or last) continuous or triggered recording
    bool frameSeen = false;         // a frame has been received since the start
    bool triggeredRunning = false;
    bool timedRunning = false;
    qint64 heldMost = 0; // most bytes of a begun frame held between two passes of the triggered loop
    // Why the running recording ended before its time; empty while it has not.
    QString interruption;
    // For tests: the clock the lines are stamped with (unset: the PC's), and
    // where the triggered loop takes its bytes from (unset: the link's).
    std::function<QDateTime()> clock;
    std::function<Transport *()> stream;
};
