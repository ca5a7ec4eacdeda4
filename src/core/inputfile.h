// Opening a file that someone named for reading, and decoding its lines.
// A name may stand for something that is no file: a named pipe no program
// writes to would keep open() waiting for ever, a device would be read
// without end. Qt Core only.
#pragma once

#include <QByteArrayView>
#include <QString>

class QFile;

// Opens `fileName` for reading into `file` without waiting for anything.
// Taken: a regular file, and a pipe that is already open in this program
// (/dev/stdin, /dev/fd/N, as a shell's <(command) hands one on). Refused,
// with the reason in *error: a name that cannot be opened (the system's
// reason), a named pipe, a directory, a device, a socket.
bool openInputFile(QFile &file, const QString &fileName, QString *error);

// Why `fileName` is no regular file ("it is a FIFO (named pipe), not a
// file"); empty when it is one or when nothing is there. For a file handed
// to a library that opens it itself, and for a file written a line at a
// time.
QString notRegularFileReason(const QString &fileName);

// One line of a text file as UTF-8. A byte-order mark marks the start of a
// file, not of each line: one at the start of this line is kept as the
// character it is (QString::fromUtf8 would drop it).
QString decodeTextLine(QByteArrayView line);
