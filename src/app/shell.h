// Program entry and start-up: the composition root that loads the panels,
// wires the subsystems together and runs the start-up sequence.
#pragma once

#include "core/base.h"
#include "ui/navigation.h"

// Entry: builds the window, runs the program, returns the exit code.
int WinMain(int argc, char **argv);
// Steps of the entry before the event loop: load and place the panels,
// show them, initialise. Returns -1 when a panel cannot be built.
int LoadAndShowPanels();
void InitAll();
// What --go does once the event loop runs: GO, as if pressed, when the
// start-up found the sensor; otherwise the bar says why not.
void StartGoForDemo();
int CBF_MAINP(int panel, int event, void *callbackData, int eventData1, int eventData2);
void RegisterAppCallbacks();
