#include "params/modes_logic.h"

#include "teach/groups.h"

namespace modes
{

namespace
{

// X and Y displays keep the plain grey label in the X/Y modes; in the s/i
// modes the label colours tell the operator that the numbers mean s and i.
constexpr int kGrey = 0xE0E0E0;

constexpr CalcModeLayout kLayouts[4] = {
    {false,
     {"X", "Y", "CTO", "INT", "ITO"},
     {"X/Y", "INT", "X/Y INT"},
     {"", "", ""},
     {"X", "Y", "INT"},
     kGrey,
     0xFF0000,
     kGrey,
     0x00FF00,
     4096,
     4096,
     4096},
    {false,
     {"s", "i", "siTO", "M", "MTO"},
     {"s/i", "M", "s/i M"},
     {"", "", ""},
     {"s", "i", "M"},
     0x00FF00,
     0xFF0000,
     0x80FFFF,
     0xFFFF00,
     10000,
     4000,
     1200},
    {true,
     {"X", "Y", "INT", "TOL", ""},
     {"X/Y", "INT", "X/Y/INT"},
     {"X/Y", "X/INT", "Y/INT"},
     {"X", "Y", "INT"},
     kGrey,
     0xFF0000,
     kGrey,
     0x00FF00,
     4096,
     4096,
     4096},
    {true,
     {"s", "i", "M", "TOL", ""},
     {"s/i", "M", "s/i/M"},
     {"s/i", "s/M", "i/M"},
     {"s", "i", "M"},
     0x00FF00,
     0xFF0000,
     0x80FFFF,
     0xFFFF00,
     10000,
     4000,
     1200},
};

} // namespace

const CalcModeLayout *calcModeLayout(int calcmode)
{
    if (calcmode < 0 || calcmode > 3)
        return nullptr;
    return &kLayouts[calcmode];
}

bool groupsExceedOutputs(const uint16_t *cells, int rows, int outmode, int colorgroup, int outputs)
{
    // BINARY carries more groups than there are lines, but not every
    // number either.
    if (colorgroup != 1)
        return false;
    for (int r = 0; r < rows; ++r)
        if (groups::exceedsOutputs(cells[r], static_cast<uint16_t>(outmode), static_cast<uint16_t>(outputs)))
            return true;
    return false;
}

SourceView sourceView(int source, int calcmode)
{
    SourceView v{};
    switch (source) {
    case 0: v.rgbBars = v.rgbChart = true; break;
    case 1: v.xyiDisplays = v.planeGraph = true; break;
    case 2: v.xyiDisplays = v.intStrip = true; break;
    case 3:
        v.xyiDisplays = v.zoomGraph = v.intGraph = true;
        v.sidesView = calcmode > 1;
        break;
    default: return v;
    }
    v.valid = true;
    return v;
}

} // namespace modes
