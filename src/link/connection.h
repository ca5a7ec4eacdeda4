// The connection-settings panel, its two files and the connection attempt.
#pragma once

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

// File formats, over bytes, for the program and its tests.
struct ComSettings {
    uint16_t protocol = 0;
    uint16_t port = 1;
    QString address;
    QString portText;
    QString device; // optional fifth line: a serial device path without a number
};
QByteArray writeComSettings(const ComSettings &s);
// Missing lines keep the defaults of `s`.
ComSettings readComSettings(const QByteArray &bytes, ComSettings s = {});
QByteArray writeIpHistory(const QStringList &addresses);
QStringList readIpHistory(const QByteArray &bytes);
// The history after entering an address: moved or added to the top, at
// most ten entries.
QStringList updatedHistory(QStringList history, const QString &address);
