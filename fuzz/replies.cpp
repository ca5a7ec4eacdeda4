// The sensor's replies as the transactions decode them: a parameter or row
// read changes only what it names, never a row outside the table; the echo
// check accepts exactly the request with the reply's start word; a factor
// reply is taken whole or not at all; a data
// frame decodes from any 36 bytes; a request frame is built for any
// command and row number without reading outside the table.
#include "fuzz_check.h"

#include "core/calibration.h"
#include "core/commands.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/table.h"
#include "core/transactions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace
{

struct Snapshot {
    std::array<uint16_t, 16> general;
    std::vector<uint16_t> table;
    bool operator==(const Snapshot &) const = default;
};

uint16_t SensorState::*const generalVars[16] = {
    &SensorState::power,    &SensorState::pmode,      &SensorState::average,  &SensorState::evalmode,
    &SensorState::hold,     &SensorState::intlim,     &SensorState::maxcolno, &SensorState::outmode,
    &SensorState::trigger,  &SensorState::exteach,    &SensorState::calcmode, &SensorState::dynwinlo,
    &SensorState::dynwinhi, &SensorState::colorgroup, &SensorState::frei15,   &SensorState::frei16};

Snapshot snapshot()
{
    Sensor &cs = CurrentSensor();
    Snapshot s;
    for (int i = 0; i < 16; ++i)
        s.general[static_cast<size_t>(i)] = cs.*generalVars[i];
    for (int r = 0; r < frame::kRows; ++r) {
        s.table.insert(s.table.end(), std::begin(cs.ctt[r]), std::end(cs.ctt[r]));
        s.table.push_back(cs.groupbuf[r]);
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Sensor &cs = CurrentSensor();
    if (size < frame::kBytes)
        return 0;
    std::memset(CurrentLink().szReadBuf, 0, frame::kBytes);
    std::memcpy(CurrentLink().szReadBuf, data, frame::kBytes);

    // Parameter and row reads.
    const Snapshot before = snapshot();
    GetRxBufPara();
    CopyPPtoVars();
    const Snapshot after = snapshot();
    const bool reply = cs.pp[0] == frame::kReplyStart;
    if (!reply || (cs.pp[1] != frame::kReadGeneral && cs.pp[1] != frame::kReadRow))
        FUZZ_CHECK(after == before);
    if (reply && cs.pp[1] == frame::kReadRow) {
        FUZZ_CHECK(after.general == before.general);
        if (cs.pp[2] >= frame::kRows)
            FUZZ_CHECK(after.table == before.table);
    }
    if (reply && cs.pp[1] == frame::kReadGeneral) {
        FUZZ_CHECK(after.table == before.table);
        FUZZ_CHECK(cs.maxcolno <= frame::kRows);
    }

    // Data frame.
    GetRxBufData();
    CopyDatatoVars();
    FUZZ_CHECK(cs.dataR == frame::getWord(CurrentLink().szReadBuf, 2) &&
               cs.dataFrei16 == frame::getWord(CurrentLink().szReadBuf, 17));

    // Factor reply: taken whole when it is one, otherwise nothing changes.
    std::array<uint16_t, 3> factors{750, 1024, 1300};
    const bool isFactorReply = reply && cs.pp[1] == frame::kReadCalib;
    FUZZ_CHECK(DecodeFactorReply(CurrentLink().szReadBuf, factors) == isFactorReply);
    if (isFactorReply)
        FUZZ_CHECK(factors[0] == cs.pp[2] && factors[1] == cs.pp[3] && factors[2] == cs.pp[4]);
    else
        FUZZ_CHECK((factors == std::array<uint16_t, 3>{750, 1024, 1300}));

    // Echo check against the request the rest of the input builds.
    const uint8_t *rest = data + frame::kBytes;
    const size_t restSize = size - frame::kBytes;
    if (restSize >= 7) {
        const uint16_t command = static_cast<uint16_t>(rest[0] | rest[1] << 8);
        const uint16_t start = static_cast<uint16_t>(rest[2] | rest[3] << 8);
        const uint16_t count = static_cast<uint16_t>(rest[4] | rest[5] << 8);
        const int n = 1 + rest[6] % frame::kWords;
        FillTxBuf(command, start, 0, count);
        const bool matches = EchoMatches(CurrentLink().szReadBuf, CurrentLink().szWriteBuf, n);
        const bool expected =
            CurrentLink().szReadBuf[0] == 0x00 && CurrentLink().szReadBuf[1] == 0xAA &&
            std::equal(CurrentLink().szReadBuf + 2, CurrentLink().szReadBuf + 2 * n, CurrentLink().szWriteBuf + 2);
        FUZZ_CHECK(matches == expected);
        uint8_t echo[frame::kBytes];
        std::memcpy(echo, CurrentLink().szWriteBuf, frame::kBytes);
        frame::putWord(echo, 0, frame::kReplyStart);
        FUZZ_CHECK(EchoMatches(echo, CurrentLink().szWriteBuf, n));
    }
    return 0;
}
