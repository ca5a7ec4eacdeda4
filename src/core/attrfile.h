// The attribute file: the 45 indicator colours and the 31 row names, as
// 76 text lines. Pure functions over bytes; the callers do the file I/O.
#pragma once

#include "core/attributes.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace attrfile
{

inline constexpr int kRowNames = 31;
// Names pass through a 100-character line buffer in the sensor maker's
// tools, so a longer one would not survive a round trip there.
inline constexpr int kNameMax = 99;
inline constexpr int kLines = kIndicatorColours + kRowNames;

struct Attributes {
    std::array<int32_t, kIndicatorColours> colours{};
    std::array<QString, kRowNames> names;
};

// The file's bytes: each colour as a decimal right-aligned in 10
// characters, then one name per line, every line ended by CR LF. Names are
// cut to kNameMax characters and line breaks in them become spaces, so the
// line count cannot shift.
QByteArray encode(const Attributes &a);

struct ReadReport {
    int colours = 0;      // colour lines taken
    int names = 0;        // name lines taken
    bool damaged = false; // a colour line that was no number, or text after the 76 lines
    bool complete() const { return colours == kIndicatorColours && names == kRowNames && !damaged; }
};

// Takes into *a what the bytes provide and leaves the rest as it was. Lines
// may end with CR LF, LF or CR; a leading byte-order mark is skipped;
// control characters never reach a name; names longer than kNameMax are cut.
ReadReport decode(const QByteArray &bytes, Attributes *a);

} // namespace attrfile
