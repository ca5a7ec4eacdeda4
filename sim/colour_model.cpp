/*
 * Turns one moment of a repeating colour scene into the words of a data frame. A scene time or a
 * given reflectance goes in; compute() lights it with the LED power, reads three receiver
 * channels, applies the calibration factors, converts the result to coordinates and looks for a
 * matching row in the parameter image. measure() and ideal() share that path, and only measure()
 * passes the random generator. Each measurement moves that generator on, so a seed repeats its
 * frames only for the same sequence of calls. Parameters, factors and cube-root table come from
 * the caller each time.
 */
#include "colour_model.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sim
{

namespace
{

// The three receiver channels are deliberately not equally sensitive, so a
// white target needs calibration factors other than 1024 to come out white.
constexpr double kGain[3] = {1.00, 0.93, 1.08};
// Ambient light and amplifier offset: what the receiver reads with the LED off.
constexpr double kDark = 12.0;
// Counts per unit of reflectance and unit of power (power 1000 on a perfect
// white target fills the 12-bit range).
constexpr double kCountsPerPower = kFullScale / 1000.0;
// Nominal largest cube-root table entry (cube root of 4080, times 1000).
constexpr int kCubeRootTop = 15979;
// More samples than this add nothing visible to the noise and cost time.
constexpr int kMaxAveraged = 64;

// Saturates instead of wrapping: -1 becomes 0 and 70000 becomes 65535.
uint16_t u16(long v)
{
    return static_cast<uint16_t>(std::clamp<long>(v, 0, 65535));
}

double channel(uint32_t rgb, int shift)
{
    return ((rgb >> shift) & 0xFF) / 255.0;
}

// Any Pmode other than 1 uses the stored power, capped at 1000.
int effectivePower(const Image &ram, const Scene::Sample &s)
{
    if (ram[frame::GeneralWord::Pmode] != 1)
        return std::min<int>(ram[frame::GeneralWord::Power], 1000);
    // Dynamic tuning: the LED is driven so that the brightest channel sits in
    // the middle of the window.
    const double lo = ram[frame::GeneralWord::Dynwinlo], hi = ram[frame::GeneralWord::Dynwinhi];
    // An empty or reversed window falls back to half of full scale, 2047.5 counts.
    const double target = hi > lo ? (lo + hi) / 2 : kFullScale / 2.0;
    const double brightest = std::max({s.r * kGain[0], s.g * kGain[1], s.b * kGain[2]}) * kCountsPerPower;
    // A black target cannot reach the window at any power, and dividing by its zero signal must be
    // avoided.
    if (brightest <= 0)
        return 1000;
    // The dark counts come off first because compute() adds them whatever the power. White in a
    // 1500..2500 window: (2000 - 12) / (1.08 * 4.095) gives power 450. A window below the dark
    // level ends at 0, a very dark target at 1000.
    return static_cast<int>(std::clamp(std::lround((target - kDark) / brightest), 0L, 1000L));
}

} // namespace

Scene Scene::demo()
{
    constexpr uint32_t belt = 0x202020;
    Scene s;
    s.fadeMs = 250;
    s.noise = 6.0;
    // The belt before each object makes the trigger drop, so every object brings its own rise. One
    // round lasts 5 * 4500 = 22500 ms.
    for (uint32_t colour : {0xD02020u, 0x20B040u, 0x2040D0u, 0xE0C020u, 0xE0E0E0u}) {
        s.steps.append({belt, 1500, false});
        s.steps.append({colour, 3000, true});
    }
    return s;
}

Scene Scene::fixed(uint32_t rgb)
{
    Scene s;
    s.steps.append({rgb, 1000, false});
    return s;
}

std::optional<Scene> Scene::parse(const QString &text)
{
    if (text == QLatin1String("demo"))
        return demo();
    static const QRegularExpression fixedRe(QStringLiteral("^fixed:#?([0-9A-Fa-f]{6})$"));
    const auto m = fixedRe.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return fixed(m.captured(1).toUInt(nullptr, 16));
}

// Counts each hold as at least 1 ms, as at() and nextTriggerRise() do; the three must agree. The
// sum is 0 only without steps, which is why both callers test for that before dividing.
int Scene::periodMs() const
{
    int p = 0;
    for (const auto &st : steps)
        p += std::max(st.holdMs, 1);
    return p;
}

Scene::Sample Scene::at(qint64 ms) const
{
    if (steps.isEmpty())
        return {0, 0, 0, false};
    // A lone step follows itself, so a fade would leave its colour alone but still drop its
    // trigger at the start of every period.
    const int fade = steps.size() > 1 ? fadeMs : 0;
    // The remainder of a negative time is negative: with a period of 22500, -1 becomes 22499.
    qint64 t = ms % periodMs();
    if (t < 0)
        t += periodMs();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const SceneStep &st = steps[i];
        const int hold = std::max(st.holdMs, 1);
        if (t >= hold) {
            t -= hold;
            continue;
        }
        // The trigger waits for the fade to end, so a step no longer than the fade never raises
        // it.
        Sample out{channel(st.rgb, 16), channel(st.rgb, 8), channel(st.rgb, 0), st.trigger && t >= fade};
        if (t < fade) {
            // The first step blends from the last one, which closes the cycle without a jump.
            const SceneStep &prev = steps[(i + steps.size() - 1) % steps.size()];
            const double a = static_cast<double>(t) / fade;
            out.r = channel(prev.rgb, 16) * (1 - a) + out.r * a;
            out.g = channel(prev.rgb, 8) * (1 - a) + out.g * a;
            out.b = channel(prev.rgb, 0) * (1 - a) + out.b * a;
        }
        return out;
    }
    return {0, 0, 0, false}; // not reached: t < period
}

qint64 Scene::nextTriggerRise(qint64 ms) const
{
    if (steps.isEmpty())
        return -1;
    const int fade = steps.size() > 1 ? fadeMs : 0;
    // Offsets within one period at which the input goes active: the end of the
    // fade of a trigger step, unless the step before kept it active already.
    QList<qint64> rises;
    qint64 start = 0;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const SceneStep &st = steps[i];
        const SceneStep &prev = steps[(i + steps.size() - 1) % steps.size()];
        const int hold = std::max(st.holdMs, 1);
        // With a fade, the input drops at the start of each step, so a trigger step rises again
        // even after another one. Without a fade it stays active across the two, and a scene of
        // one trigger step never rises.
        if (st.trigger && fade < hold && (fade > 0 || !prev.trigger))
            rises.append(start + fade);
        start += hold;
    }
    if (rises.isEmpty())
        return -1;
    const qint64 period = periodMs();
    const qint64 cycle = ms >= 0 ? ms / period : 0;
    // Two cycles are enough: if this one has no later rise, the next one's first is the answer. In
    // the demo 20000 is past the last rise at 19750, so the result is 22500 + 1750 = 24250. A rise
    // exactly at ms does not count.
    for (qint64 c = cycle; c <= cycle + 1; ++c)
        for (qint64 r : rises)
            if (c * period + r > ms)
                return c * period + r;
    return -1; // not reached: every cycle has a rise
}

Coordinates xyInt(int r, int g, int b)
{
    const int sum = r + g + b;
    if (sum <= 0)
        return {0, 0, 0};
    // Integer division truncates: 1000, 500, 500 gives 2047, 1023 and 666.
    return {kFullScale * r / sum, kFullScale * g / sum, sum / 3};
}

Coordinates siM(int r, int g, int b, const CubeTable &table)
{
    // Dropping four bits turns 0..4095 into index 0..255, matching the steps of 16 in
    // defaultCubeTable().
    const auto cr = [&](int v) { return static_cast<int>(table[std::clamp(v, 0, kFullScale) >> 4]); };
    const int cR = cr(r), cG = cr(g), cB = cr(b);
    // Equal channels land on 5000 and 2000, the neutral point. At full scale with the default
    // table the third value is 3 * 15979 / 40 = 1198, just inside its limit.
    return {std::clamp(5000 + (cR - cG) * 5000 / kCubeRootTop, 0, 10000),
            std::clamp(2000 + (cG - cB) * 2000 / kCubeRootTop, 0, 4000), std::clamp((cR + cG + cB) / 40, 0, 1200)};
}

int intensity(int r, int g, int b)
{
    return (r + g + b) / 3;
}

uint16_t evaluate(const Image &image, const Coordinates &c, int inten)
{
    if (inten < image[frame::GeneralWord::Intlim])
        return kNoColour;
    // The cap keeps the loop inside the table whatever Maxcolno holds; with 0 rows the answer is
    // kNoColour.
    const int rows = std::min<int>(image[frame::GeneralWord::Maxcolno], frame::kRows);
    const bool pair = image[frame::GeneralWord::Calcmode] < 2;
    const int mode = image[frame::GeneralWord::Evalmode];
    uint16_t best = kNoColour;
    double bestDist = std::numeric_limits<double>::infinity();
    for (int r = 0; r < rows; ++r) {
        const auto w = [&](int j) { return static_cast<double>(image[frame::rowWordIndex(r, j)]); };
        const double dx = c.x - w(0), dy = c.y - w(1);
        double dist;
        double tolerance;
        // The layout of a row depends on the mode. Pair modes hold x, y, plane tolerance, z, z
        // tolerance, which makes a cylinder; the others hold x, y, z, tolerance, which makes a
        // sphere.
        if (pair) {
            // This test holds in every evaluation mode, so even nearest-row mode can end without a
            // match.
            if (std::abs(c.z - w(3)) > w(4))
                continue;
            dist = std::hypot(dx, dy);
            tolerance = w(2);
        } else {
            dist = std::sqrt(dx * dx + dy * dy + (c.z - w(2)) * (c.z - w(2)));
            tolerance = w(3);
        }
        // Mode 2 takes the plane (or sphere) tolerance out of use: the nearest row wins.
        if (mode != 2 && dist > tolerance)
            continue;
        // Outside modes 1 and 2 the first row that fits wins, so row order matters.
        if (mode != 1 && mode != 2)
            return static_cast<uint16_t>(r);
        // Strictly less, so the lower row keeps a tie.
        if (dist < bestDist) {
            bestDist = dist;
            best = static_cast<uint16_t>(r);
        }
    }
    return best;
}

uint16_t groupOf(const Image &image, uint16_t colour)
{
    // The range test must come before the index below, since colour may be the no-match value.
    if (image[frame::GeneralWord::Colorgroup] != 1 || colour >= frame::kRows)
        return kNoColour;
    return image[frame::groupWordIndex(colour)];
}

CubeTable defaultCubeTable()
{
    CubeTable t{};
    double x = 0.0;
    for (auto &entry : t) {
        // Entry i is the cube root of 16 * i times 1000, cut to an integer: entry 1 is 2519.
        entry = static_cast<uint16_t>(std::pow(x, 0.3333333333333333) * 1000.0);
        x += 16.0;
    }
    return t;
}

Image defaultImage()
{
    Image im{};
    im[frame::GeneralWord::Power] = 500;
    im[frame::GeneralWord::Pmode] = 0;
    im[frame::GeneralWord::Average] = 1;
    im[frame::GeneralWord::Evalmode] = 0;
    im[frame::GeneralWord::Hold] = 0;
    im[frame::GeneralWord::Intlim] = 400;
    // No rows are in use, so evaluate() finds no colour with this image until the count is raised.
    im[frame::GeneralWord::Maxcolno] = 0;
    im[frame::GeneralWord::Outmode] = 1;
    im[frame::GeneralWord::Trigger] = 0;
    im[frame::GeneralWord::Exteach] = 0;
    im[frame::GeneralWord::Calcmode] = 0;
    im[frame::GeneralWord::Dynwinlo] = 1500;
    im[frame::GeneralWord::Dynwinhi] = 2500;
    im[frame::GeneralWord::Colorgroup] = 0;
    for (int r = 0; r < frame::kRows; ++r) {
        for (int j = 0; j < frame::kRowWords; ++j)
            im[frame::rowWordIndex(r, j)] = 1;
        im[frame::groupWordIndex(r)] = 0;
    }
    return im;
}

frame::Words SensorModel::measure(qint64 ms, const Image &ram, const Factors &factors, const CubeTable &table)
{
    return compute(scene_.at(ms), ms, ram, factors, table, &rng_);
}

frame::Words SensorModel::ideal(const Scene::Sample &s, const Image &ram, const Factors &factors,
                                const CubeTable &table) const
{
    return compute(s, 0, ram, factors, table, nullptr);
}

frame::Words SensorModel::compute(const Scene::Sample &s, qint64 ms, const Image &ram, const Factors &factors,
                                  const CubeTable &table, std::mt19937 *rng) const
{
    const int power = effectivePower(ram, s);
    // An average of 0 still takes one sample.
    const int samples = std::clamp<int>(ram[frame::GeneralWord::Average], 1, kMaxAveraged);
    std::normal_distribution<double> noise(0.0, scene_.noise);
    const double refl[3] = {s.r, s.g, s.b};
    int raw[3], cal[3];
    for (int c = 0; c < 3; ++c) {
        const double signal = kDark + refl[c] * kGain[c] * power * kCountsPerPower;
        double sum = 0;
        // Each sample is limited before averaging, as a saturating receiver would be, so noise
        // near full scale pulls the mean down.
        for (int k = 0; k < samples; ++k)
            sum += std::clamp(signal + (rng ? noise(*rng) : 0.0), 0.0, double(kFullScale));
        raw[c] = static_cast<int>(std::lround(sum / samples));
        // The product fits an int, at most 4095 * 65535. A factor of 1100 turns 1916 into 2058.
        cal[c] = std::min<int>(raw[c] * factors[static_cast<size_t>(c)] / 1024, kFullScale);
    }

    // Calcmode is read twice: here odd modes 1 and 3 choose the s/i coordinates, while evaluate()
    // takes modes below 2 as pairs. Mode 1 is thus s/i with a cylinder, mode 3 s/i with a sphere.
    const bool siMode = ram[frame::GeneralWord::Calcmode] == 1 || ram[frame::GeneralWord::Calcmode] == 3;
    const Coordinates coords = siMode ? siM(cal[0], cal[1], cal[2], table) : xyInt(cal[0], cal[1], cal[2]);
    const uint16_t colour = evaluate(ram, coords, intensity(cal[0], cal[1], cal[2]));

    // The housing warms and cools slowly around 35 degrees.
    double temp = 35.0;
    // A swing of 1.5 degrees over ten minutes of scene time. The jitter draws from the same
    // generator after the channel noise, so moving it would change the frames a seed gives.
    if (rng) {
        std::normal_distribution<double> jitter(0.0, 0.3);
        temp += 1.5 * std::sin(2 * std::numbers::pi * static_cast<double>(ms) / 600000.0) + jitter(*rng);
    }

    frame::Words w{};
    using namespace frame::DataWord;
    w[0] = frame::kReplyStart;
    w[1] = frame::kDataRequest;
    for (int c = 0; c < 3; ++c) {
        w[static_cast<size_t>(R + c)] = u16(cal[c]);
        w[static_cast<size_t>(RawR + c)] = u16(raw[c]);
    }
    w[X] = u16(coords.x);
    w[Y] = u16(coords.y);
    w[Int] = u16(coords.z);
    w[Colour] = colour;
    w[Temperature] = u16(std::lround(temp));
    w[Group] = groupOf(ram, colour);
    w[Trigger] = s.trigger ? 1 : 0;
    return w;
}

} // namespace sim
