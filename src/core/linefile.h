// The line file ("Line.cfg"): the sensors of the window program's line,
// their places and names, one sensor a line. Bytes only; the program
// finds, reads and saves the file.
#pragma once

#include "core/sensorplace.h"

#include <QByteArray>
#include <QList>

inline constexpr char kLineFileName[] = "Line.cfg";
// A line of more sensors than this is no line an operator watches in one
// window; the reader takes the first ones and calls the file damaged.
inline constexpr int kLineSensorsMax = 32;

// "tcp<TAB>HOST:PORT<TAB>NAME" or "serial<TAB>DEVICE<TAB>NAME", UTF-8, each
// line ended by CR LF.
QByteArray writeLineFile(const QList<SensorPlace> &places);
// Takes CR LF, LF or CR line ends and a leading UTF-8 byte-order mark.
// A line that is not one sensor as written (unknown kind, a place or name
// the command line would refuse, control bytes, no UTF-8, a name taken
// already, a last line without its end) is left out and makes the file
// damaged; so does an empty file, which is never written.
QList<SensorPlace> readLineFile(const QByteArray &bytes, bool *damaged = nullptr);
