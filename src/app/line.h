// A line of sensors in one window: each its own Sensor with its own link,
// token, run flag and measuring loop, opened side by side; the LINE panel
// lists them, and the one chosen there is the one the other panels show
// and act on. The program's one sensor is the line's first.
#pragma once

#include "core/sensorplace.h"

#include <QList>
#include <QString>

class Sensor;
class SensorLink;

// Where the line is kept: "Line.cfg" in the per-user configuration
// directory. Tests keep it elsewhere (empty undoes it).
QString LineFile();
void UseLineFile(const QString &path);

// Builds the LINE panel and its navigation button into the main panel
// (again after the panels were made anew) with the program's one sensor
// as the line's only one.
void CreateLinePanel();
int LinePanel(); // its handle

// At start: the sensors given on the command line, else those of the line
// file, each connected and read as the program's one sensor is, side by
// side. False (nothing done) when neither names a sensor: the program's
// one sensor then starts from the connection settings.
bool OpenLineAtStart(const QList<SensorPlace> &given);
// Whether a sensor of the line is still being connected and read.
bool LineOpening();

int LineSize();
Sensor &LineSensor(int index);
QString LineSensorName(int index);
int ChosenLineSensor();
// The sensor the panels show and act on; false (told on the bar) while a
// transfer waits for a reply, or for an index outside the line.
bool ChooseLineSensor(int index);
// The table's text of one cell, as the LINE table shows it now.
QString LineCellText(int row, int column);

// GO ALL and STOP ALL: every connected sensor's measuring loop.
void GoAll();
void StopAll();
// ADD SENSOR with "HOST:PORT[=NAME]" or "DEVICE[=NAME]": opened at once;
// REMOVE SENSOR. Both keep the line in the line file; false when the text
// names no place, the name is taken, or the link is in use by a transfer.
bool AddLineSensor(const QString &place);
bool RemoveLineSensor(int index);

// The link of a sensor other than the chosen one was lost: its row and
// the event log say so, the others go on.
void NoteLineLinkLost(SensorLink &link, const QString &reason);

// At the program's end: every loop stops, the links of the sensors the
// line made close and they go; the program's one sensor is the line's
// only one again.
void CloseLine();
