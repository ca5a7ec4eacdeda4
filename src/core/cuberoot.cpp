#include "core/cuberoot.h"

#include "core/base.h"
#include "core/commands.h"
#include "core/factors.h"
#include "core/frame.h"
#include "core/link.h"
#include "core/transactions.h"

#include <cmath>

std::array<uint16_t, 256> CubeRootTable()
{
    std::array<uint16_t, 256> t{};
    const double e = 1.0 / 3.0; // 0.3333333333333333, the double just below 1/3
    double x = 0.0;
    for (uint16_t &entry : t) {
        const double y = std::pow(x, e) * 1000.0;
        entry = static_cast<uint16_t>(std::trunc(y));
        x += 16.0;
    }
    return t;
}

void Calc3rdRoot(Sensor &s)
{
    const std::array<uint16_t, 256> t = CubeRootTable();
    for (size_t i = 0; i < t.size(); ++i)
        s.data3rdRoot[i] = t[i];
}

void Calc3rdRoot() { Calc3rdRoot(CurrentSensor()); }

bool Send3rdRoot(Sensor &s, int *failedBlock)
{
    SensorLink &link = s.link();
    auto exchanged = [&] { return link.exchangeFrame(kReplyTimeout, kWriteTimeoutMs) == ExchangeFailure::None; };
    auto fail = [&](int block) {
        if (failedBlock)
            *failedBlock = block;
        link.comecho = 0;
        return false;
    };
    Calc3rdRoot(s);
    s.order = frame::kCubeRootStart;
    FillTxBuf(s, frame::kCubeRootStart, 0, frame::kCubeRootBase, 0);
    if (!exchanged() || !EchoMatches(link.szReadBuf, link.szWriteBuf, 2))
        return fail(-1);
    // The sensor prepares its table memory; nothing it says now matters.
    Delay(0.2);
    s.order = frame::kCubeRootBlock;
    for (int k = 0; k < kCubeRootBlocks; ++k) {
        const int count = CubeRootBlockCount(k);
        const int start = kCubeRootBlockEntries * k;
        FillTxBuf(s, frame::kCubeRootBlock, static_cast<uint16_t>(start),
                  static_cast<uint16_t>(frame::kCubeRootBase + start), static_cast<uint16_t>(count));
        if (!exchanged() || !EchoMatches(link.szReadBuf, link.szWriteBuf, count + 4))
            return fail(k);
    }
    if (failedBlock)
        *failedBlock = kCubeRootBlocks;
    link.comecho = 1;
    return true;
}

bool Send3rdRoot(int *failedBlock) { return Send3rdRoot(CurrentSensor(), failedBlock); }
