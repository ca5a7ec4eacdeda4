// The parameter file: the whole image, one number per line.
#pragma once

#include "core/paramformat.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The path chosen in the last dialog is the panel set's paramFile.file_name.
void SendParaToFile();
void ReadParaFromFile();
