// Colour groups: the switch, the group table's edit check and its reset.
#pragma once

#include <cstdint>

namespace groups
{
inline constexpr uint16_t kOutmodeBinary = 1;
// Binary output carries 5 bits, of which 31 (all set) means no colour.
inline constexpr uint16_t kBinaryMaxGroup = 30;
// Whether the sensor cannot put `group` on its outputs in `outmode`: each
// of the `outputs` lines is one group in the direct modes.
bool exceedsOutputs(uint16_t group, uint16_t outmode, uint16_t outputs);
} // namespace groups

// The group display of the data panel follows the switch; with groups off
// the big group display closes.
void InitColorGroups();
// Sets every group number to 0; indicator colours stay.
void ResetGroupTable();

// `maxVecNoCheck` re-colours the active rows and checks the group numbers
// against the output mode; it lives in a higher layer, so the composition
// root hands it in.
void RegisterGroupCallbacks(void (*maxVecNoCheck)());
