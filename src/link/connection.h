// The connection-settings panel, its two files and the connection attempt.
#pragma once

#include "core/connfiles.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// Takes the panel's settings as the ones DISCARD returns to (the panel
// set's `connection`).
void KeepConnectionSettings();
// Puts the kept settings back on the panel.
void RestoreConnectionSettings();

void InitIpComboBox();
void GetConnectionSettingsFromFile();
// The current link's settings onto the connection panel (another sensor
// of the line was chosen).
void ShowLinkSettingsOnPanel();
void InitConnectPanel();
void TryToConnect();
// What a connection attempt does to the panels, for the question before it.
QString tryToConnectWork();
void SaveCommunicationSettings();
void UpdateIpHistory(); // the address field was committed
