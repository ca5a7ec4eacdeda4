// Pure rules of the colour teach table: what TEACH DATA TO writes beside a
// taught colour, where the No.: field goes next, and how the tolerance
// columns move when the calculation mode changes family.
#pragma once

#include "core/frame.h"
#include "display/figures.h"

#include <QString>
#include <array>
#include <cstdint>
#include <span>

namespace teach
{

// The pair modes keep a separate intensity band; the triple modes a sphere.
constexpr bool isPairMode(uint16_t calcmode)
{
    return calcmode < 2;
}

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

// The sensor compares only rows 0 to maxcolno - 1: a colour taught into a
// row beyond them can never match. The operator is told once when that
// happens, not again at every row of a series taught with the No.: field
// counting up, and once more after MAXCOL-No. changed.
class InactiveRowNotice
{
  public:
    // Whether teaching into `row` now deserves the message.
    bool tell(int row, int maxcolno);

  private:
    int toldFor_ = -1; // the MAXCOL-No. it was said for
};
bool rowInactive(int row, int maxcolno);
// The message, and the line for the bar and the event log.
QString inactiveRowText(int row, int maxcolno);
QString inactiveRowNote(int row, int maxcolno);

enum class ToleranceMove { None, PairToTriple, TripleToPair };
ToleranceMove toleranceMove(uint16_t oldCalcmode, uint16_t newCalcmode);
// Re-arranges columns 3 to 5 of one row (row[0..4] = columns 1..5).
void moveTolerances(uint16_t (&row)[5], ToleranceMove move);

// ---- teach panel: means and deviations of captured frames

// One captured frame as the teach panel's table holds it: R, G, B, X, Y,
// INT (or s, i, M in the s/i modes).
using CapturedFrame = std::array<uint16_t, 6>;
// The column of a captured frame that holds data word `word` (R to INT).
constexpr size_t capturedColumn(int word)
{
    return static_cast<size_t>(word - frame::DataWord::R);
}
constexpr int kMaxCapturedFrames = 100;

// The counter after one more capture: at the limit the last row is
// overwritten rather than the capture refused.
int countAfterCapture(int n);
int countAfterUndo(int n);

// Column means, truncated; all zero when nothing was captured.
CapturedFrame columnMeans(std::span<const CapturedFrame> frames);

// Largest distance of a captured point from the mean point (in the colour
// plane in the pair modes, in X/Y/INT space in the triple modes) and the
// largest intensity difference. The distance can exceed 16 bits in the
// triple modes and then shows as 65535.
struct MaxDeltas {
    uint16_t colour;
    uint16_t intensity;
};
MaxDeltas maxDeltas(std::span<const CapturedFrame> frames, uint16_t meanx, uint16_t meany, uint16_t meanint,
                    uint16_t calcmode);

// A tolerance one counts past the range must stay wide; wrapping would
// turn it into a tiny one.
uint16_t saturatingAdd(uint16_t a, uint16_t b);

// The tolerance rings' items, by value.
enum ToleranceChoice : int { UseValue = 0, UseDelta = 1, UseDeltaPlusValue = 2, KeepCurrent = 3 };
uint16_t chooseTolerance(int choice, uint16_t value, uint16_t delta, uint16_t current);

// What TEACH TO TABLE writes into one teach-table row (row[0..4] = columns
// 1..5) from the means and the rings.
struct MeanTeach {
    uint16_t calcmode, evalmode;
    uint16_t meanx, meany, meanint;
    uint16_t deltaColour, deltaIntensity;
    int colourChoice, intensityChoice;
    uint16_t colourValue, intensityValue;
};
void teachMeanIntoRow(uint16_t (&row)[5], const MeanTeach &t);

// ---- tolerance figures on the colour graphs

// The box of a circle of radius r around (x, y). Computed in integers, so a
// circle near an axis has negative corners, as the graph is given them.
FigureBox circleBox(int x, int y, int r);
// A row's three circles on the colour planes: the box, the box shifted a
// fortieth of a count, and the box grown at one corner. Zoomed far in they
// read as a thicker line.
std::array<FigureBox, 3> rowCircleBoxes(uint16_t x, uint16_t y, uint16_t r);
// The side views' boxes of a triple-mode row (x, y, intensity z, TOL r):
// X/Y, X/INT and Y/INT.
std::array<FigureBox, 3> sideViewBoxes(uint16_t x, uint16_t y, uint16_t z, uint16_t r);
// The intensity band of a row, v ± t kept inside 0..4096.
struct IntensityBand {
    int low, high;
};
IntensityBand intensityBand(uint16_t v, uint16_t t);
// Teach-table columns (1-based) of a row's figures in the mode's layout.
struct FigureColumns {
    int radius, intensity, intensityTolerance;
};
FigureColumns figureColumns(uint16_t calcmode);

} // namespace teach
