// Saving a whole file so that it either holds every new byte or stays as it
// was. Qt Core only.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QIODevice;

// Replaces the content of `fileName` with `bytes`. True only when every byte
// reached the disk; otherwise the old file is left exactly as it was and
// *error (when given) holds the system's reason. A symbolic link is
// followed and the file it names replaced. What is no regular file is
// never replaced: a named pipe, a terminal, a character device such as
// /dev/null and a descriptor the program holds (/dev/stdout, /dev/fd/N)
// are written as they are, true only when they took every byte; a
// directory, a socket or a block device is refused with the reason.
bool saveFileChecked(const QString &fileName, const QByteArray &bytes, QString *error = nullptr);

namespace checkedsave
{
enum class Target {
    Replace, // a regular file, or nothing yet: written beside it and renamed over it
    InPlace, // a pipe, a terminal, a character device: written as it is
    Refused, // a directory, a socket, a block device
};
// What a save of `fileName` does; *reason says why when it is refused.
Target targetOf(const QString &fileName, QString *reason = nullptr);

// A device put between a save and the file it writes, so that tests can make
// a save fail at a chosen byte without filling a disk. The filter receives the
// file, open for writing, and returns the device the bytes go through; an
// empty filter (the default) lets the save write to the file itself.
using DeviceFilter = std::function<std::unique_ptr<QIODevice>(QIODevice *file)>;
void setDeviceFilter(DeviceFilter filter);
// The device a write to `file` goes through while a filter is set; null
// when the file is written directly. Other writers of files use it too.
std::unique_ptr<QIODevice> filterDevice(QIODevice *file);
} // namespace checkedsave
