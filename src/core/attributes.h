// Per-row attributes that live only on the PC: the indicator colour of each
// teach-table row, painted beside the row in three tables and used for the
// row's figures in the colour graphs.
#pragma once

#include <cstdint>

// Entry r (0..30) is the indicator colour of teach-table row r, 0xRRGGBB;
// entries 31..44 belong to no row but travel with the attribute file.
inline constexpr int kIndicatorColours = 45;
extern int32_t sicolarr[kIndicatorColours];
