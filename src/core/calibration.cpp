/*
 * Turns the summed raw frames of a white target into three channel factors and moves factors to
 * and from a sensor. CalibSums collects frames, MeansOf() averages them and CheckCalibration()
 * either gives factors or says which check failed. The transfers are built as transactions by
 * FactorWrite() and FactorRead(), and the bool functions run them at once.
 */
#include "core/calibration.h"

#include "core/commands.h"
#include "core/factors.h"
#include "core/frame.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/transaction.h"
#include "core/transactions.h"

#include <algorithm>

uint16_t ChannelSpread(uint16_t r, uint16_t g, uint16_t b)
{
    return static_cast<uint16_t>(std::max({r, g, b}) - std::min({r, g, b}));
}

uint32_t CalibrationFactor(uint16_t setvalue, uint16_t mean)
{
    // The largest product, 65535 * 1024, still fits 32 bits. A set value of 3000 and a mean of
    // 2900 give 3072000 / 2900 = 1059.
    const uint32_t m = mean < 1 ? 1u : mean;
    return static_cast<uint32_t>(setvalue) * 1024u / m;
}

bool FactorInRange(uint32_t factor)
{
    return factor >= kFactorMin && factor <= kFactorMax;
}

void CalibSums::add(uint16_t rawR, uint16_t rawG, uint16_t rawB)
{
    r += rawR;
    g += rawG;
    b += rawB;
    // The spread is taken frame by frame, so opposite deviations do not cancel: (10, 20, 20) and
    // (20, 10, 20) give a mean spread of 10, though the channel means 15, 15, 20 differ by only 5.
    d += ChannelSpread(rawR, rawG, rawB);
    ++frames;
}

CalibMeans MeansOf(const CalibSums &s)
{
    if (s.frames <= 0)
        return {0, 0, 0, 0};
    const auto n = static_cast<uint32_t>(s.frames);
    return {static_cast<uint16_t>(s.r / n), static_cast<uint16_t>(s.g / n), static_cast<uint16_t>(s.b / n),
            static_cast<uint16_t>(s.d / n)};
}

CalibOutcome CheckCalibration(uint16_t setvalue, uint16_t maxdelta, const CalibMeans &means)
{
    if (means.d > maxdelta)
        return {CalibVerdict::SpreadTooHigh, {}};
    std::array<uint16_t, 3> factors{};
    const uint16_t m[3] = {means.r, means.g, means.b};
    for (int i = 0; i < 3; ++i) {
        const uint32_t f = CalibrationFactor(setvalue, m[i]);
        if (!FactorInRange(f))
            return {CalibVerdict::FactorOutOfRange, {}};
        // The cast loses nothing, since f is at most kFactorMax here.
        factors[static_cast<size_t>(i)] = static_cast<uint16_t>(f);
    }
    return {CalibVerdict::Passed, factors};
}

std::unique_ptr<Transaction> FactorWrite(Sensor &s)
{
    auto t = std::make_unique<Transaction>(s);
    t->add(EchoStep(frame::kWriteCalib, 0, TransferStop::Factors));
    return t;
}

std::unique_ptr<Transaction> FactorRead(Sensor &s)
{
    auto t = std::make_unique<Transaction>(s);
    Transaction::Step read;
    read.where = TransferStop::Factors;
    read.build = [](Sensor &sensor) {
        sensor.order = frame::kReadCalib;
        FillTxBuf(sensor, frame::kReadCalib, 0, 0, 0);
    };
    // An empty string passes the step. The decoded factors are dropped here;
    // ReadCalibrationFactors() decodes the kept reply again.
    read.check = [](Sensor &sensor, const ExchangeOutcome &outcome) {
        std::array<uint16_t, 3> factors{};
        if (!outcome)
            return outcome.reason();
        return DecodeFactorReply(sensor.link().szReadBuf, factors) ? QString() : QStringLiteral("wrong reply");
    };
    t->add(read);
    return t;
}

bool WriteCalibrationFactors(Sensor &s)
{
    return FactorWrite(s)->run();
}

bool ReadCalibrationFactors(Sensor &s, std::array<uint16_t, 3> &factors)
{
    // The reply is decoded only after a successful run, so a failed one leaves the caller's
    // factors alone.
    const std::unique_ptr<Transaction> t = FactorRead(s);
    return t->run() && DecodeFactorReply(reinterpret_cast<const uint8_t *>(t->reply().constData()), factors);
}

bool WriteCalibrationFactors()
{
    return WriteCalibrationFactors(CurrentSensor());
}
bool ReadCalibrationFactors(std::array<uint16_t, 3> &factors)
{
    return ReadCalibrationFactors(CurrentSensor(), factors);
}

bool DecodeFactorReply(const uint8_t *reply, std::array<uint16_t, 3> &factors)
{
    // An echo, a data frame or a stray reply in its place would put
    // arbitrary words into the sensor's next write.
    if (frame::getWord(reply, 0) != frame::kReplyStart || frame::getWord(reply, 1) != frame::kReadCalib)
        return false;
    for (int i = 0; i < 3; ++i)
        factors[static_cast<size_t>(i)] = frame::getWord(reply, 2 + i);
    return true;
}
