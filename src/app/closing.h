// The end of the program, however it is asked for: the window's close
// button, Ctrl+Q, or SIGINT, SIGTERM or SIGHUP. What the running work
// changed on the sensor for a moment and registered as a pending restore
// (the RAM after an EEPROM load, the sensor's automatic sending) is put
// back first, within a bound, with the bar saying so; what could not be is
// said on standard error and in the event log.
#pragma once

#include <QStringList>

// How long a close waits for the sensor to be put back.
inline constexpr double kCloseRestoreBound = 3.0;

// The main panel's close: the running work stops at its next step, the
// pending restores go on within the bound (or, with none, every wait ends
// now). A second close while one runs changes nothing.
void BeginProgramClose();
// Once the main loop has returned (the work that was running has too):
// runs what is still pending within what is left of the bound, says what
// could not be put back and returns those texts. Ends the close.
QStringList FinishProgramClose();

// SIGINT, SIGTERM and SIGHUP close the main window as its close button
// does. The first one puts the three back to their defaults, so a second
// ends a close that hangs at once.
void InstallCloseSignals();
void RemoveCloseSignals();
