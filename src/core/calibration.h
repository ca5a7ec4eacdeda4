// White-light calibration: the arithmetic that turns a measurement on a
// white target into three factors, and the two factor transactions.
#pragma once

#include <array>
#include <cstdint>

class Sensor;

inline constexpr uint16_t kFactorMin = 750; // accepted factors, bounds included
inline constexpr uint16_t kFactorMax = 1300;
inline constexpr int kCalibFrames = 100; // frames of one calibration measurement

// Largest minus smallest of three channel words.
uint16_t ChannelSpread(uint16_t r, uint16_t g, uint16_t b);

// setvalue * 1024 / mean, truncated; a mean of 0 counts as 1. Wide enough
// for any pair of 16-bit inputs.
uint32_t CalibrationFactor(uint16_t setvalue, uint16_t mean);
bool FactorInRange(uint32_t factor);

// The sums of one measurement and their truncated means.
struct CalibSums {
    uint32_t r = 0, g = 0, b = 0, d = 0;
    int frames = 0;
    void add(uint16_t rawR, uint16_t rawG, uint16_t rawB);
};
struct CalibMeans {
    uint16_t r, g, b, d;
};
// Each sum divided by the frames it holds (integer division); all zero for
// no frames.
CalibMeans MeansOf(const CalibSums &sums);

enum class CalibVerdict { Passed, SpreadTooHigh, FactorOutOfRange };
struct CalibOutcome {
    CalibVerdict verdict;
    std::array<uint16_t, 3> factors; // red, green, blue; valid only when Passed
};
// The checks in their order: the mean spread against maxdelta (equal
// passes), then red, green, blue against the factor range.
CalibOutcome CheckCalibration(uint16_t setvalue, uint16_t maxdelta, const CalibMeans &means);

// Command 30 with cfrot, cfgruen, cfblau, echo-checked over code and the
// three factors. Sets comecho.
bool WriteCalibrationFactors(Sensor &s);
bool WriteCalibrationFactors(); // on CurrentSensor()
// Command 31: the sensor's factors into `factors` (red, green, blue), only
// from a whole reply that is a factor reply (start word and command code).
// Changes nothing otherwise.
bool ReadCalibrationFactors(Sensor &s, std::array<uint16_t, 3> &factors);
bool ReadCalibrationFactors(std::array<uint16_t, 3> &factors); // on CurrentSensor()
// The factors of a 36-byte reply when it is a factor reply; false, and
// `factors` untouched, otherwise.
bool DecodeFactorReply(const uint8_t *reply, std::array<uint16_t, 3> &factors);
