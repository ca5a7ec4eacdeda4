// The names every part of the program shares: the sizes of the protocol's
// tables, the run flag of the loops, the program's directory and the
// configuration files in it, and the clock.
#pragma once

#include "core/frame.h"

#include <QString>
#include <cstdint>

inline constexpr uint16_t anzpara = frame::kParaWords; // words in the parameter image
inline constexpr uint16_t anzframe = frame::kWords;    // words per frame
inline constexpr uint16_t anzVec = frame::kRows;       // rows of the colour teach table
inline constexpr uint16_t anzOut = 5;                  // digital outputs

// The program's directory and the configuration files in it: one set for
// the whole program, whatever sensors it talks to.
struct ProgramFiles {
    QString dir;               // proj_dir
    QString ipComboBox;        // ipComboBoxFileName: the server history
    QString conSettings;       // conSettingsFileName: the connection settings
    QString colorArrayStartup; // colorArrayStartupFileName: the indicator colours at start-up
};
ProgramFiles &Program();
// The name of the indicator colours' start-up file in the program's directory.
inline constexpr char kStartupFileName[] = "StartupFile.cfg";

// The directory where the configuration files live: the program's own, or
// the per-user configuration directory when that one is not writable.
QString ProgramDirectory();
// Keeps the configuration files in `dir` instead (tests); empty undoes it.
void UseProgramDirectory(const QString &dir);
QString JoinPath(const QString &dir, const QString &file);
// Program(): the directory and the three file names in it.
void SetProgramFiles();

double Timer();             // seconds since the program started
void Delay(double seconds); // a plain pause that processes no events
void ProcessSystemEvents();
