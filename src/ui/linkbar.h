// The bar across the bottom of the main window: a lamp and a short text
// for the state of the link, what the last transfer did, how many values
// differ from what the sensor was last confirmed to hold, and the event
// log behind a button. It never opens a popup by itself, so the link's
// news can reach it from anywhere.
#pragma once

#include "core/eventlog.h"

#include <QString>

class QWidget;

// Builds the bar into `parent`'s layout (once; again after the panels were
// made anew).
QWidget *CreateLinkBar(QWidget *parent);
QWidget *LinkBar(); // null before CreateLinkBar

// Until a sensor was first connected in this run, a failed or lost link
// is shown as "No link yet": nothing was lost.
void ShowLinkState(eventlog::LinkState state, const QString &detail = {}, int attempt = 0);
// The state another sensor's link was last shown in, shown again when
// that sensor is chosen: told once already, so not logged again.
void RestoreLinkState(eventlog::LinkState state, const QString &text);
// The bar as a program start leaves it: no link yet.
void ResetLinkBar();
eventlog::LinkState ShownLinkState();
QString LinkStateShown(); // the state text on the bar
// What a transfer, a file or a recording did: shown on the bar and kept in
// the event log.
void ShowNote(const QString &text);
QString NoteShown();
// A press found the link in use.
void ShowLinkBusy(const QString &what = {});
// `details`: which values, one a line, for the count's tool tip.
void ShowUnsentChanges(int count, const QString &details = {});
QString UnsentChangesShown();

// The event log of this session, and its window.
eventlog::Log &EventLog();
void LogEvent(const QString &text);
void OpenEventLog();
