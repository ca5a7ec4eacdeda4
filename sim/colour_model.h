// The simulated sensor's own physics and evaluation: what it "sees" in its
// scene, how the receiver turns that into 12-bit signals, and how it decides
// on a colour number. Free of Qt event machinery so it can be checked with
// plain tables of cases. sim/README.md describes the model in prose.
#pragma once

#include "core/frame.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <random>

namespace sim
{

using Image = std::array<uint16_t, frame::kParaWords>;
using CubeTable = std::array<uint16_t, frame::kCubeRootEntries>;
using Factors = std::array<uint16_t, 3>;

inline constexpr uint16_t kNoColour = 255;
inline constexpr int kFullScale = 4095;

// One stretch of the scene: the target's colour (8 bits per channel, taken as
// its reflectance), how long it stays, and whether the trigger input IN0 is
// active while it is there (an object in front of a light barrier).
struct SceneStep {
    uint32_t rgb = 0;
    int holdMs = 1000;
    bool trigger = false;
};

struct Scene {
    QList<SceneStep> steps;
    int fadeMs = 0;     // blend from the previous step's colour at the start of each step
    double noise = 3.0; // standard deviation of one receiver sample, in counts

    // Dark belt with five coloured objects passing by, each held for 3 s.
    static Scene demo();
    static Scene fixed(uint32_t rgb);
    // "demo" or "fixed:RRGGBB"; nullopt for anything else.
    static std::optional<Scene> parse(const QString &text);

    int periodMs() const;
    // What the sensor looks at t ms after the scene started (cyclic).
    struct Sample {
        double r, g, b; // reflectance 0..1
        bool trigger;
    };
    Sample at(qint64 ms) const;
    // The first moment after t at which the trigger input goes active; -1 if never.
    qint64 nextTriggerRise(qint64 ms) const;
};

struct Coordinates {
    int x = 0, y = 0, z = 0; // X, Y, INT or s, i, M
};

// Chromaticity and brightness from calibrated R, G, B.
Coordinates xyInt(int r, int g, int b);
// Opponent coordinates through the cube-root table, as the sensor computes
// them in the s/i modes (see README).
Coordinates siM(int r, int g, int b, const CubeTable &table);
// Brightness the intensity limit is compared with, whatever the calculation mode.
int intensity(int r, int g, int b);

// The row that a measurement matches, or 255; intensity is the value of
// intensity() for the same measurement.
uint16_t evaluate(const Image &image, const Coordinates &c, int intensity);
// The group word of the frame: the row's group when groups are on, else 255.
uint16_t groupOf(const Image &image, uint16_t colour);

CubeTable defaultCubeTable();
// Power-on image: see README for the choices.
Image defaultImage();

// The receiver, the calculation and the evaluation together: turns the
// scene sample into the 16 data words of a data frame.
class SensorModel
{
  public:
    explicit SensorModel(quint32 seed) : rng_(seed) {}

    void setScene(const Scene &scene) { scene_ = scene; }
    const Scene &scene() const { return scene_; }

    // A complete data frame (words 0 and 1 set to 0x00AA and 5) for scene time ms.
    frame::Words measure(qint64 ms, const Image &ram, const Factors &factors, const CubeTable &table);
    // The same without noise and without drift, for a given reflectance.
    frame::Words ideal(const Scene::Sample &s, const Image &ram, const Factors &factors, const CubeTable &table) const;

    std::mt19937 &rng() { return rng_; }

  private:
    // rng == nullptr: the noise-free value.
    frame::Words compute(const Scene::Sample &s, qint64 ms, const Image &ram, const Factors &factors,
                         const CubeTable &table, std::mt19937 *rng) const;

    Scene scene_ = Scene::demo();
    std::mt19937 rng_;
};

} // namespace sim
