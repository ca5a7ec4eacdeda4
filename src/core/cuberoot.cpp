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

void Calc3rdRoot()
{
    const std::array<uint16_t, 256> t = CubeRootTable();
    for (size_t i = 0; i < t.size(); ++i)
        data3rdRoot[i] = t[i];
}

int CubeRootSent::entriesWritten() const
{
    int entries = 0;
    for (int k = 0; k < stoppedAt && k < kCubeRootBlocks; ++k)
        entries += CubeRootBlockCount(k);
    return entries;
}

bool Send3rdRoot(int *failedBlock)
{
    const CubeRootSent sent = SendCubeRootTable();
    if (failedBlock)
        *failedBlock = sent.stoppedAt;
    return sent.complete();
}

CubeRootSent SendCubeRootTable()
{
    CubeRootSent sent;
    // The exchange's own reason when no whole reply came.
    auto fail = [&](int block, const ExchangeOutcome &outcome) {
        sent.stoppedAt = block;
        sent.reason = outcome ? QStringLiteral("echo differs") : outcome.reason();
        CurrentLink().comecho = 0;
        return sent;
    };
    Calc3rdRoot();
    order = frame::kCubeRootStart;
    FillTxBuf(frame::kCubeRootStart, 0, frame::kCubeRootBase, 0);
    if (const ExchangeOutcome o = ExchangeFrame(); !o || !EchoMatches(CurrentLink().szReadBuf, CurrentLink().szWriteBuf, frame::echoWords(CurrentLink().szWriteBuf)))
        return fail(-1, o);
    // The sensor prepares its table memory; nothing it says now matters.
    Delay(0.2);
    order = frame::kCubeRootBlock;
    for (int k = 0; k < kCubeRootBlocks; ++k) {
        const int count = CubeRootBlockCount(k);
        const int start = kCubeRootBlockEntries * k;
        FillTxBuf(frame::kCubeRootBlock, static_cast<uint16_t>(start),
                  static_cast<uint16_t>(frame::kCubeRootBase + start), static_cast<uint16_t>(count));
        if (const ExchangeOutcome o = ExchangeFrame(); !o || !EchoMatches(CurrentLink().szReadBuf, CurrentLink().szWriteBuf, frame::echoWords(CurrentLink().szWriteBuf)))
            return fail(k, o);
    }
    CurrentLink().comecho = 1;
    return sent;
}
