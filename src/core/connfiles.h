// The two connection files: the settings ("ComSettings.cfg") and the
// server-address history ("IPComboBox.cfg"), as bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

inline constexpr int kAddressMax = 255; // characters of a server address
inline constexpr int kPortTextMax = 31; // characters of the port text

struct ComSettings {
    uint16_t protocol = 0;
    uint16_t port = 1;
    QString address;
    QString portText;
    QString device; // optional fifth line: a serial device path without a number
};
QByteArray writeComSettings(const ComSettings &s);
// Readers take CR LF, LF or CR line ends and skip a leading UTF-8 byte-order
// mark. A field that is missing, out of range or holds control bytes keeps
// its default from `s`; *damaged then tells that the file was not as written.
// The port text is a port (serverPortFromText) or blank.
ComSettings readComSettings(const QByteArray &bytes, ComSettings s = {}, bool *damaged = nullptr);
QByteArray writeIpHistory(const QStringList &addresses);
// At most ten records; one that is not a 100-byte field of text and zero
// bytes is left out and makes the file damaged.
QStringList readIpHistory(const QByteArray &bytes, bool *damaged = nullptr);
// The history after entering an address: moved or added to the top, at
// most ten entries.
QStringList updatedHistory(QStringList history, const QString &address);

// The server port of the port text: a port (parsePort) with blanks around it
// or none, as the panel and the connection file hold it; 0 for any other
// text, which the TCP open refuses.
int serverPortFromText(const QString &text);
