// The parameter file: the whole image, one number per line.
#pragma once

#include "core/paramformat.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

extern QString file_name; // path chosen in the last file dialog

void SendParaToFile();
void ReadParaFromFile();

