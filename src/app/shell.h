// Program entry and start-up: the composition root that loads the panels,
// wires the subsystems together and runs the start-up sequence.
#pragma once

#include "core/base.h"
#include "ui/navigation.h"

#include <QString>
#include <QStringList>

// The program's own options, read from what the toolkit left of the command
// line: --go, --view FILE, --help, --version. Anything else, or --view
// without its file, is a usage error, named in `error`.
struct StartOptions {
    bool help = false, version = false, go = false;
    bool viewer = false;
    QString viewFile;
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
// What --go does once the event loop runs: GO, as if pressed, when the
// start-up found the sensor; otherwise the bar says why not.
void StartGoForDemo();
int CBF_MAINP(int panel, int event, void *callbackData, int eventData1, int eventData2);
void RegisterAppCallbacks();
