// The parameter file: the whole image, one number per line.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

extern QString file_name; // path chosen in the last file dialog

void SendParaToFile();
void ReadParaFromFile();

// One column of unsigned 16-bit numbers, right-aligned in 10 characters,
// CR LF line ends.
QByteArray writeNumberColumn(const uint16_t *values, int count);
// Exactly `count` numbers, or nothing when the text holds fewer or a line
// that is not a number in 0..65535.
std::optional<std::vector<uint16_t>> readNumberColumn(const QByteArray &bytes, int count);
