#include "teach/teach_logic.h"

#include <algorithm>

namespace teach {

uint16_t defaultTolerance(uint16_t evalmode)
{
    switch (evalmode) {
    case 1: return 200;
    case 2: return 40;
    default: return 100;
    }
}

uint16_t defaultIntensityTolerance(uint16_t evalmode, uint16_t pmode)
{
    const bool wide = evalmode == 1 || evalmode == 2;
    if (pmode == 0)
        return wide ? 200 : 100;
    return wide ? 100 : 50;
}

TaughtColumns taughtColumns(uint16_t calcmode, uint16_t evalmode, uint16_t pmode, uint16_t intensity)
{
    const uint16_t t = defaultTolerance(evalmode);
    if (!isPairMode(calcmode))
        return {intensity, t, 0, false};
    // The s/i modes use a fixed M band whatever the modes.
    const uint16_t band = calcmode == 0 ? defaultIntensityTolerance(evalmode, pmode) : uint16_t{50};
    return {t, intensity, band, true};
}

uint16_t clampRowNumber(int n, int rowCount)
{
    return static_cast<uint16_t>(std::clamp(n, 0, std::max(rowCount - 1, 0)));
}

uint16_t nextRowNumber(uint16_t n, bool autoIncrement, int rowCount)
{
    if (autoIncrement && n < rowCount - 1)
        return static_cast<uint16_t>(n + 1);
    return n;
}

ToleranceMove toleranceMove(uint16_t oldCalcmode, uint16_t newCalcmode)
{
    const bool wasPair = isPairMode(oldCalcmode);
    const bool isPair = isPairMode(newCalcmode);
    if (wasPair && !isPair)
        return ToleranceMove::PairToTriple;
    if (!wasPair && isPair)
        return ToleranceMove::TripleToPair;
    return ToleranceMove::None;
}

void moveTolerances(uint16_t (&row)[5], ToleranceMove move)
{
    const uint16_t c3 = row[2];
    const uint16_t c4 = row[3];
    switch (move) {
    case ToleranceMove::PairToTriple:
        // [CTO, INT, ITO] -> [INT, TOL, -]: the colour tolerance becomes the
        // sphere radius; the intensity band has no place in a triple.
        row[2] = c4;
        row[3] = c3;
        row[4] = 1;
        break;
    case ToleranceMove::TripleToPair:
        // [INT, TOL, -] -> [CTO, INT, ITO]: the sphere radius serves as both
        // the colour tolerance and the intensity band.
        row[2] = c4;
        row[3] = c3;
        row[4] = c4;
        break;
    case ToleranceMove::None: break;
    }
}

} // namespace teach
