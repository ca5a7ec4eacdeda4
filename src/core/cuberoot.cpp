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

int CubeRootSent::entriesWritten() const
{
    int entries = 0;
    for (int k = 0; k < stoppedAt && k < kCubeRootBlocks; ++k)
        entries += CubeRootBlockCount(k);
    return entries;
}

void Calc3rdRoot() { Calc3rdRoot(CurrentSensor()); }

CubeRootSent SendCubeRootTable(Sensor &s)
{
    SensorLink &link = s.link();
    CubeRootSent sent;
    auto exchange = [&] { return ExchangeOutcome{link.exchangeFrame(kReplyTimeout, kWriteTimeoutMs)}; };
    // The exchange's own reason when no whole reply came.
    auto fail = [&](int block, const ExchangeOutcome &outcome) {
        sent.stoppedAt = block;
        sent.reason = outcome ? QStringLiteral("echo differs") : outcome.reason();
        link.comecho = 0;
        return sent;
    };
    Calc3rdRoot(s);
    s.order = frame::kCubeRootStart;
    FillTxBuf(s, frame::kCubeRootStart, 0, frame::kCubeRootBase, 0);
    if (const ExchangeOutcome o = exchange(); !o || !EchoMatches(link.szReadBuf, link.szWriteBuf, frame::echoWords(link.szWriteBuf)))
        return fail(-1, o);
    // The sensor prepares its table memory; nothing it says now matters.
    Delay(0.2);
    s.order = frame::kCubeRootBlock;
    for (int k = 0; k < kCubeRootBlocks; ++k) {
        const int count = CubeRootBlockCount(k);
        const int start = kCubeRootBlockEntries * k;
        FillTxBuf(s, frame::kCubeRootBlock, static_cast<uint16_t>(start),
                  static_cast<uint16_t>(frame::kCubeRootBase + start), static_cast<uint16_t>(count));
        if (const ExchangeOutcome o = exchange(); !o || !EchoMatches(link.szReadBuf, link.szWriteBuf, frame::echoWords(link.szWriteBuf)))
            return fail(k, o);
    }
    link.comecho = 1;
    return sent;
}

CubeRootSent SendCubeRootTable() { return SendCubeRootTable(CurrentSensor()); }

bool Send3rdRoot(Sensor &s, int *failedBlock)
{
    const CubeRootSent sent = SendCubeRootTable(s);
    if (failedBlock)
        *failedBlock = sent.stoppedAt;
    return sent.complete();
}

bool Send3rdRoot(int *failedBlock) { return Send3rdRoot(CurrentSensor(), failedBlock); }
