// The connection-settings panel, its two files and the connection attempt.
#pragma once

#include "core/connfiles.h"

#include <QString>
#include <QStringList>
#include <cstdint>

extern uint16_t comprotocolold, comportold;
extern QString ipBufOld, portNumStrOld;
extern QString comportTextOld; // the serial selector's text, which may be a typed device

// Takes the panel's settings as the ones DISCARD returns to.
void KeepConnectionSettings();
// Puts the kept settings back on the panel.
void RestoreConnectionSettings();

void InitIpComboBox();
void GetConnectionSettingsFromFile();
void InitConnectPanel();
void TryToConnect();
void SaveCommunicationSettings();
void UpdateIpHistory(); // the address field was committed

