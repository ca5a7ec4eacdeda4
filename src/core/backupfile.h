// The backup file: everything a sensor holds that can be read, as text a
// person can read and diff. One "name = value" a line, in sections, "#"
// starts a comment. A cell of the teach table is named by its position
// ("row 5 w1"), not by its column's label, so that two backups of one
// configuration diff clean whatever calculation mode each was made in.
// Pure functions over bytes and plain values; the callers do the I/O.
#pragma once

#include "core/attrfile.h"
#include "core/frame.h"
#include "core/paramformat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace backup
{

// The format this program writes and the newest it reads.
inline constexpr int kFormat = 1;

using Image = std::array<uint16_t, frame::kParaWords>;
using Factors = std::array<uint16_t, 3>; // red, green, blue; 1024 = 1.0

struct Backup {
    QStringList notes; // comment lines at the top: when and by what it was made
    QString version;   // the sensor's version text; empty when the file has none
    Image ram{}, eeprom{};
    Factors factors{};
    // The program's own row names and colours (the attribute file), which
    // never go to the sensor.
    std::optional<attrfile::Attributes> attributes;
    // Read from a file: each general parameter that its control cannot
    // show, with its line ("[ram] pmode 6144 is not one of 0..1").
    std::vector<LineFault> outOfRange;
};

// Each general parameter of the RAM and EEPROM sections that its control
// cannot show, "[ram] pmode 6144 is not one of 0..1". A sensor may hold
// such a value; a backup keeps it as it is, beside a comment that says so.
QStringList outOfRangeValues(const Backup &b);

// The name of image word `index` in a backup: the general parameter's
// variable name (power .. frei16), "row R wJ" (J = 1..5) or "row R group".
QString wordName(int index);
// The image word a name stands for; -1 when it stands for none.
int wordIndex(const QString &name);
// The name of image word `index` for a person reading a difference: a row
// cell by its column's label in `calcmode` ("row 5 X", "row 5 CTO"), or by
// its position where the mode gives the column no label.
QString wordLabel(int index, int calcmode);

QByteArray write(const Backup &b);

// A backup file, whole or refused. Refused: anything that is not text, a
// line that is not "name = value", a section or a name this program does
// not know (a newer program's file is refused by name, not half taken), a
// name twice, a missing section or name, a last line cut off before its
// line end. *fault then holds the line and why. A general parameter out of
// its control's range is taken as it stands and listed in outOfRange: it
// is what the sensor held, and whoever writes it back decides.
std::optional<Backup> parse(const QByteArray &bytes, LineFault *fault);

// A parameter file (the 202 numbers, one a line), whole or refused: fewer
// or more numbers, a line that is not one, a general parameter that its
// control cannot show.
std::optional<Image> parseParameterFile(const QByteArray &bytes, LineFault *fault);

// Whether the bytes are meant as a parameter file rather than a backup:
// their first line that is not blank starts with a digit.
bool isParameterFile(const QByteArray &bytes);

// The differences of two configurations, one line each, "name: a -> b",
// in image order. Rows are labelled by their columns when both sides are
// in the same calculation mode, by position otherwise. A maxcolno above 31
// counts as 31, as every read of the program takes it. Each line starts
// with `prefix`.
QStringList diffImages(const Image &a, const Image &b, const QString &prefix = {});
QStringList diffFactors(const Factors &a, const Factors &b, const QString &prefix = {});
// Both backups section by section: RAM, EEPROM, factors, and the row
// names and colours when either holds them. The version text is not
// configuration and is not compared.
QStringList diffBackups(const Backup &a, const Backup &b);

// The image as the sensor gives it back when it is read: maxcolno above
// 31 taken as 31.
Image asReadBack(Image image);

} // namespace backup
