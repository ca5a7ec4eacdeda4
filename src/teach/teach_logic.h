// Pure rules of the colour teach table: what TEACH DATA TO writes beside a
// taught colour, where the No.: field goes next, and how the tolerance
// columns move when the calculation mode changes family.
#pragma once

#include <cstdint>

namespace teach {

// The pair modes keep a separate intensity band; the triple modes a sphere.
constexpr bool isPairMode(uint16_t calcmode) { return calcmode < 2; }

// Colour tolerance for a fresh row: generous where the evaluation mode
// compares loosely, tight where it compares strictly.
uint16_t defaultTolerance(uint16_t evalmode);
// Half-width of the intensity band in the X/Y pair mode; dynamic power
// keeps the intensity steady, so the band can be narrower.
uint16_t defaultIntensityTolerance(uint16_t evalmode, uint16_t pmode);

// Columns 3 to 5 of a row taught with the given intensity. In the triple
// modes column 5 means nothing and is left as the operator had it.
struct TaughtColumns {
    uint16_t col3;
    uint16_t col4;
    uint16_t col5;
    bool writesCol5;
};
TaughtColumns taughtColumns(uint16_t calcmode, uint16_t evalmode, uint16_t pmode, uint16_t intensity);

// The No.: field indexes the table directly, so whatever lands in it must
// be a row of the table.
uint16_t clampRowNumber(int n, int rowCount);
// Row the No.: field shows after teaching row n; it never runs off the
// last row.
uint16_t nextRowNumber(uint16_t n, bool autoIncrement, int rowCount);

enum class ToleranceMove { None, PairToTriple, TripleToPair };
ToleranceMove toleranceMove(uint16_t oldCalcmode, uint16_t newCalcmode);
// Re-arranges columns 3 to 5 of one row (row[0..4] = columns 1..5).
void moveTolerances(uint16_t (&row)[5], ToleranceMove move);

} // namespace teach
