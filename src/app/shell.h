// Program entry and start-up: the composition root that loads the panels,
// wires the subsystems together and runs the start-up sequence.
#pragma once

#include "core/base.h"
#include "ui/navigation.h"

#include "core/sensorplace.h"

#include <QList>
#include <QString>
#include <QStringList>

// The program's own options, read from what the toolkit left of the command
// line: --go, --view FILE, --tcp HOST:PORT[=NAME], --serial DEVICE[=NAME],
// --help, --version. Anything else, --view without its file, a place that
// is none or two sensors of one name is a usage error, named in `error`.
struct StartOptions {
    bool help = false, version = false, go = false;
    bool viewer = false;
    QString viewFile;
    QList<SensorPlace> line; // the sensors of --tcp and --serial, in their order
    QString error;
};
// arguments[0] is the program.
StartOptions ParseStartOptions(const QStringList &arguments);

// Entry: builds the window, runs the program, returns the exit code.
// `usage` goes to the standard error output after a usage error (status 2)
// and to the standard output for --help.
int WinMain(int argc, char **argv, const char *usage = "", const char *version = "");
// Steps of the entry before the event loop: load and place the panels,
// show them, initialise. Returns -1 when a panel cannot be built.
int LoadAndShowPanels();
void InitAll();
// The sensors InitAll opens as the line; none: the program's one sensor from
// the connection settings, or the line file's.
void SetLineAtStart(const QList<SensorPlace> &places);
// What --go does once the event loop runs: GO, as if pressed, when the
// start-up found the sensor; otherwise the bar says why not.
void StartGoForDemo();
int CBF_MAINP(int panel, int event, void *callbackData, int eventData1, int eventData2);
void RegisterAppCallbacks();
