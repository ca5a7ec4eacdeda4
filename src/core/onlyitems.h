// A part of a configuration chosen by name: general parameters by their
// variable names ("power,average"), whole teach-table rows ("row 5",
// "rows 3-7"), the group of every row ("groups"), or single cells by their
// backup names ("row 5 w1"). Writing only such a part means reading what
// the sensor holds, putting the chosen words of the file in its place and
// sending only the frames that carry them: the general frame for a general
// parameter, a row's frame for any word of that row. Pure functions.
#pragma once

#include "core/backupfile.h"
#include "core/frame.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <bitset>
#include <optional>

namespace onlyitems
{

using backup::Image;
using Words = std::bitset<frame::kParaWords>;

struct Parse {
    Words words;
    QString reason; // empty when every item named something
    bool ok() const { return reason.isEmpty(); }
};

// Items separated by commas, blanks around them ignored; an item that names
// nothing (or nothing at all) is refused with the reason.
Parse parse(const QString &text);

// Every word of the image.
Words all();

// `held` with the words of `items` taken from `file`.
Image merge(const Image &held, const Image &file, const Words &items);

// The frames a write of `items` sends.
struct Frames {
    bool general = false;
    std::array<bool, frame::kRows> rows{};
    int count() const;
};
Frames framesOf(const Words &items);

// Rows as a person reads them: "row 3", "rows 0-11", "rows 3-4, 7".
QString rowsText(const std::array<bool, frame::kRows> &rows);

// A row's words mean what the calculation mode says; rows chosen without
// the calculation mode are written only into a sensor that runs in the
// file's mode. Why not, or empty.
QString modeProblem(const Image &held, const Image &file, const Words &items);

// The line of `bytes` (a backup or a parameter file) that holds `word` of
// the configuration that a restore writes: the [ram] section of a backup,
// or `section` when given ("eeprom"); 0 when there is none.
int lineOf(const QByteArray &bytes, int word, const QString &section = QStringLiteral("ram"));

} // namespace onlyitems
