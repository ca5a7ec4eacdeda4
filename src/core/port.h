// A TCP port as it is written on a command line, in a URL or in the port
// field: the one reading of a port every part of the program shares.
#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>

inline constexpr int kPortMax = 65535;

// Decimal digits only, nothing before or after them (no sign, no blanks, no
// base prefix), and a value of 1..65535; leading zeros are digits like any
// other. nullopt for anything else, however long.
std::optional<uint16_t> parsePort(QStringView text);
