// The parameter file: the whole image, one number per line.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// Where a file is refused and why: the line (1-based) and a reason that the
// operator can act on.
struct LineFault {
    int line = 0;
    QString reason;
};

// One column of unsigned 16-bit numbers, right-aligned in 10 characters,
// CR LF line ends.
QByteArray writeNumberColumn(const uint16_t *values, int count);
// Exactly `count` numbers, or nothing when the text holds fewer or a line
// that is not a number in 0..65535; *fault then says where and why. Lines
// may end in CR LF, LF or CR; blank lines are skipped, so *lineOf (when
// given) receives the file line of each number.
std::optional<std::vector<uint16_t>> readNumberColumn(const QByteArray &bytes, int count, LineFault *fault = nullptr,
                                                      std::vector<int> *lineOf = nullptr);

// The values each general parameter's control can show. A file value outside
// them would leave the variable and the panel disagreeing.
struct ParameterRange {
    const char *name;
    uint16_t lo, hi;
    bool choice; // a ring: the value picks one of its items
};
const ParameterRange &generalParameterRange(int word); // word 0..15

// The first word of a parameter image (202 words) that the parameter panel
// cannot show, as the line of the file that holds it; nothing when all fit.
std::optional<LineFault> checkParameterImage(const uint16_t *image);
// Every general parameter of the image that its control cannot show, in
// image order, as checkParameterImage names the first.
std::vector<LineFault> parameterImageFaults(const uint16_t *image);
