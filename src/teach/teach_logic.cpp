/*
 * Computes the values and decisions behind the teach table and teach panel without touching a
 * widget. The family of `calcmode` decides the row layout: modes 0 and 1 hold radius, intensity
 * and intensity band in columns 3 to 5, the others intensity and radius in columns 3 and 4.
 * Captured frames go through columnMeans, the means through maxDeltas, and both results through
 * teachMeanIntoRow into a row. Apart from InactiveRowNotice, which remembers one number, the
 * functions keep nothing between calls.
 */
#include "teach/teach_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace teach
{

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
    // The inner max keeps the upper bound at 0 for an empty table, because std::clamp needs its
    // low bound not to exceed the high one.
    return static_cast<uint16_t>(std::clamp(n, 0, std::max(rowCount - 1, 0)));
}

uint16_t nextRowNumber(uint16_t n, bool autoIncrement, int rowCount)
{
    // With 31 rows, 29 moves on to 30, and 30 stays.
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

// Columns 3 and 4 change places, so both are copied before either is written. Going there and back
// is not lossless: 100, 1000, 200 becomes 1000, 100, 1 and returns as 100, 1000, 100, with the old
// band of 200 gone.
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

int countAfterCapture(int n)
{
    // The clamp comes before the addition: 99 gives 100, and 100 is first cut to 99 and gives 100
    // again.
    return std::clamp(n, 0, kMaxCapturedFrames - 1) + 1;
}

int countAfterUndo(int n)
{
    return std::clamp(n - 1, 0, kMaxCapturedFrames);
}

CapturedFrame columnMeans(std::span<const CapturedFrame> frames)
{
    CapturedFrame mean{};
    // Returning here also keeps the division below from dividing by zero.
    if (frames.empty())
        return mean;
    for (size_t c = 0; c < mean.size(); ++c) {
        // 100 frames of 65535 still fit: 6 553 500.
        int32_t sum = 0;
        for (const CapturedFrame &f : frames)
            sum += f[c];
        mean[c] = static_cast<uint16_t>(sum / static_cast<int32_t>(frames.size()));
    }
    return mean;
}

MaxDeltas maxDeltas(std::span<const CapturedFrame> frames, uint16_t meanx, uint16_t meany, uint16_t meanint,
                    uint16_t calcmode)
{
    constexpr uint16_t kTop = std::numeric_limits<uint16_t>::max();
    MaxDeltas d{0, 0};
    // The two maxima are tracked separately and may come from different frames.
    for (const CapturedFrame &f : frames) {
        const int64_t dx = int64_t{f[capturedColumn(frame::DataWord::X)]} - meanx;
        const int64_t dy = int64_t{f[capturedColumn(frame::DataWord::Y)]} - meany;
        const int64_t di = std::llabs(int64_t{f[capturedColumn(frame::DataWord::Int)]} - meanint);
        d.intensity = std::max(d.intensity, static_cast<uint16_t>(di));
        // A single squared 16-bit difference already passes 32 bits.
        int64_t squares = dx * dx + dy * dy;
        // For differences of 3, 4 and 12 the pair modes give 5, the triple modes 13, since only
        // there the intensity counts towards the distance.
        if (!isPairMode(calcmode))
            squares += di * di;
        const double dist = std::trunc(std::sqrt(static_cast<double>(squares)));
        // The limit is tested before the cast, because converting a double beyond the 16-bit range
        // is undefined. Three differences of 65535 would give about 113509.
        const uint16_t shown = dist >= kTop ? kTop : static_cast<uint16_t>(dist);
        d.colour = std::max(d.colour, shown);
    }
    return d;
}

uint16_t saturatingAdd(uint16_t a, uint16_t b)
{
    // Added in 32 bits: 65000 + 1000 is 66000 and is cut to 65535, where 16 bits would have left
    // 464.
    const uint32_t sum = uint32_t{a} + b;
    return static_cast<uint16_t>(std::min<uint32_t>(sum, std::numeric_limits<uint16_t>::max()));
}

uint16_t chooseTolerance(int choice, uint16_t value, uint16_t delta, uint16_t current)
{
    switch (choice) {
    case UseValue: return value;
    case UseDelta: return delta;
    case UseDeltaPlusValue: return saturatingAdd(value, delta);
    // KeepCurrent ends here, and so does a choice outside the enum, which therefore leaves the
    // tolerance alone.
    default: return current;
    }
}

void teachMeanIntoRow(uint16_t (&row)[5], const MeanTeach &t)
{
    // Evaluation mode 2 compares against a fixed radius whatever the rings
    // say; the panel dims the colour ring to match.
    constexpr uint16_t kEvalmode2Tolerance = 40;
    const bool pair = isPairMode(t.calcmode);
    // The reference is both the old tolerance offered to chooseTolerance and the place for the new
    // one. The intensity mean goes into the other of columns 3 and 4.
    uint16_t &radius = pair ? row[2] : row[3];
    const uint16_t colour =
        t.evalmode == 2 ? kEvalmode2Tolerance : chooseTolerance(t.colourChoice, t.colourValue, t.deltaColour, radius);
    row[0] = t.meanx;
    row[1] = t.meany;
    if (pair) {
        row[4] = chooseTolerance(t.intensityChoice, t.intensityValue, t.deltaIntensity, row[4]);
        row[3] = t.meanint;
    } else {
        row[2] = t.meanint;
    }
    radius = colour;
}

} // namespace teach

namespace teach
{

FigureBox circleBox(int x, int y, int r)
{
    return {static_cast<double>(x - r), static_cast<double>(y - r), static_cast<double>(x + r),
            static_cast<double>(y + r)};
}

std::array<FigureBox, 3> rowCircleBoxes(uint16_t x, uint16_t y, uint16_t r)
{
    const FigureBox b = circleBox(x, y, r);
    return {b, FigureBox{b.x0 + 0.025, b.y0 + 0.025, b.x1 + 0.025, b.y1 + 0.025},
            FigureBox{b.x0 + 0.05, b.y0 + 0.05, b.x1 + 0.005, b.y1 + 0.005}};
}

std::array<FigureBox, 3> sideViewBoxes(uint16_t x, uint16_t y, uint16_t z, uint16_t r)
{
    return {circleBox(x, y, r), circleBox(x, z, r), circleBox(y, z, r)};
}

IntensityBand intensityBand(uint16_t v, uint16_t t)
{
    constexpr int kUpperLimit = 4096;
    // 100 ± 200 becomes 0 to 300, and 4000 ± 200 becomes 3800 to 4096.
    return {std::max(int{v} - int{t}, 0), std::min(int{v} + int{t}, kUpperLimit)};
}

FigureColumns figureColumns(uint16_t calcmode)
{
    // The triple modes name column 4 twice, because the one tolerance there is both the circle's
    // radius and the half-width of the intensity band.
    return isPairMode(calcmode) ? FigureColumns{3, 4, 5} : FigureColumns{4, 3, 4};
}

bool rowInactive(int row, int maxcolno)
{
    // Rows count from 0, so with a `maxcolno` of 5 row 5 is the first inactive one, and with 0
    // each row is.
    return row >= maxcolno;
}

bool InactiveRowNotice::tell(int row, int maxcolno)
{
    // Comparing the stored limit instead of a plain flag re-arms the notice: at limit 5, rows 5
    // and 6 cause one message; once the limit is 6, row 6 causes another. Active rows leave the
    // memory untouched.
    if (!rowInactive(row, maxcolno) || toldFor_ == maxcolno)
        return false;
    toldFor_ = maxcolno;
    return true;
}

QString inactiveRowText(int row, int maxcolno)
{
    const QString checked = maxcolno <= 0 ? QStringLiteral(" the sensor checks no row, \n")
                            : maxcolno == 1
                                ? QStringLiteral(" the sensor checks only row 0, \n")
                                : QStringLiteral(" the sensor checks only rows 0 to %1, \n").arg(maxcolno - 1);
    // The advice is row + 1, because the limit is a count and rows start at 0: row 7 needs 8.
    return QStringLiteral(" Row %1 has been taught, but MAXCOL-No. is %2: \n").arg(row).arg(maxcolno) + checked +
           QStringLiteral(" so row %1 can never match. \n Raise MAXCOL-No. to %2 to use it. ").arg(row).arg(row + 1);
}

QString inactiveRowNote(int row, int maxcolno)
{
    return QStringLiteral("Row %1 taught; it cannot match while MAXCOL-No. is %2").arg(row).arg(maxcolno);
}

} // namespace teach
