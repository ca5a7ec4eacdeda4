// Program entry, start-up, navigation among the work-area panels and the
// dimming of the controls that start transactions.
#pragma once

#include <QString>
#include <cstdint>

extern uint16_t anzpara;  // words in the parameter image
extern uint16_t anzframe; // words per frame
extern uint16_t anzVec;   // rows of the colour teach table
extern uint16_t anzOut;   // digital outputs
extern QString proj_dir;
extern QString ipComboBoxFileName, conSettingsFileName, colorArrayStartupFileName;

enum NavIndex {
    NAV_INTERFACE = 1, NAV_PARA = 2, NAV_TEACHTABLE = 3, NAV_GROUPS = 4, NAV_RECORDER = 5, NAV_CALIB = 6,
    NAV_TABLEATTR = 7,
};
inline constexpr int kNavButtonColor = 0xE0E0E0;
inline constexpr int kNavButtonMarked = 0xC0C0C0;

// Entry: builds the window, runs the program, returns the exit code.
int WinMain(int argc, char **argv);
// Steps of the entry before the event loop: load and place the panels,
// show them, initialise. Returns -1 when a panel cannot be built.
int LoadAndShowPanels();
void InitAll();
void ShowChildPanel(int index);
void SetButtonsDimmed(int dimmed);
// The directory where the configuration files live: the program's own, or
// the per-user configuration directory when that one is not writable.
QString ProgramDirectory();
// Keeps the configuration files in `dir` instead (tests); empty undoes it.
void UseProgramDirectory(const QString &dir);
QString JoinPath(const QString &dir, const QString &file);

int CBF_MAINP(int panel, int event, void *callbackData, int eventData1, int eventData2);
void RegisterAppCallbacks();
