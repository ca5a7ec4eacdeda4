/*
 * Computes the cube-root table and sends it to the sensor as a transaction of echo-checked frames.
 * The steps are first queued with small functions that build each frame just before it goes out,
 * and running the transaction then works through them. Where it stopped is turned into a block
 * number, from which callers learn how much of the table was written. The table lives in the
 * sensor object, so it must be filled before the first block is built.
 */
#include "core/cuberoot.h"

#include "core/base.h"
#include "core/commands.h"
#include "core/factors.h"
#include "core/frame.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/transaction.h"
#include "core/transactions.h"

#include <cmath>

std::array<uint16_t, 256> CubeRootTable()
{
    std::array<uint16_t, 256> t{};
    const double e = 1.0 / 3.0; // 0.3333333333333333, the double just below 1/3
    // x steps through whole multiples of 16, which a double holds exactly, so no error builds up.
    // Entry 1 is the root of 16, 2.5198, stored as 2519; entry 255 is the root of 4080, stored as
    // 15979.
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
    // A stop at the start frame (-1) gives 0 entries, one at block 3 gives 42, one at block 18
    // gives 252, and a full transfer gives 256.
    for (int k = 0; k < stoppedAt && k < kCubeRootBlocks; ++k)
        entries += CubeRootBlockCount(k);
    return entries;
}

void Calc3rdRoot()
{
    Calc3rdRoot(CurrentSensor());
}

namespace
{

// The frame's echo; comecho tells the whole table's outcome, at its end.
QString echoFault(Sensor &s, const ExchangeOutcome &outcome)
{
    // A failed exchange is reported by its own reason before the buffers are compared; an empty
    // result means the echo matched.
    if (!outcome)
        return outcome.reason();
    SensorLink &l = s.link();
    return EchoMatches(l.szReadBuf, l.szWriteBuf, frame::echoWords(l.szWriteBuf)) ? QString()
                                                                                  : QStringLiteral("echo differs");
}

} // namespace

std::unique_ptr<Transaction> CubeRootTableWrite(Sensor &s)
{
    auto t = std::make_unique<Transaction>(s);
    // The table is computed when the transaction begins, not when it is queued, and the block
    // steps read it from there.
    t->setOnBegin([](Sensor &sensor) { Calc3rdRoot(sensor); });
    t->setOnEnd([](Sensor &sensor, bool ok) { sensor.link().comecho = ok ? 1 : 0; });
    Transaction::Step begin;
    begin.where = TransferStop::TableStart;
    begin.build = [](Sensor &sensor) {
        sensor.order = frame::kCubeRootStart;
        FillTxBuf(sensor, frame::kCubeRootStart, 0, frame::kCubeRootBase, 0);
    };
    begin.check = echoFault;
    t->add(begin);
    // The sensor prepares its table memory; nothing it says now matters.
    // A timer here where a plain sleep always was: what the sensor says
    // meanwhile is taken in and dropped rather than left on the line for
    // the first block's reply, and other sensors go on.
    Transaction::Step prepare;
    prepare.kind = Transaction::Step::Pause;
    prepare.seconds = 0.2;
    t->add(prepare);
    for (int k = 0; k < kCubeRootBlocks; ++k) {
        Transaction::Step block;
        block.where = TransferStop::TableBlock;
        block.row = k;
        // k is captured by value because the loop has ended by the time this runs. Block 18 starts
        // at entry 252, carries 4 entries and goes to the base address plus 252.
        block.build = [k](Sensor &sensor) {
            const int count = CubeRootBlockCount(k);
            const int start = kCubeRootBlockEntries * k;
            sensor.order = frame::kCubeRootBlock;
            FillTxBuf(sensor, frame::kCubeRootBlock, static_cast<uint16_t>(start),
                      static_cast<uint16_t>(frame::kCubeRootBase + start), static_cast<uint16_t>(count));
        };
        block.check = echoFault;
        t->add(block);
    }
    return t;
}

CubeRootSent CubeRootSentOf(const TransferStop &stop)
{
    // stoppedAt starts at 19, which complete() reads as the whole table sent; only the two table
    // steps change it.
    CubeRootSent sent;
    if (stop.step == TransferStop::TableStart)
        sent.stoppedAt = -1;
    else if (stop.step == TransferStop::TableBlock)
        sent.stoppedAt = stop.row;
    sent.reason = stop.reason;
    return sent;
}

CubeRootSent SendCubeRootTable(Sensor &s)
{
    const std::unique_ptr<Transaction> t = CubeRootTableWrite(s);
    t->run();
    return CubeRootSentOf(t->stop());
}

CubeRootSent SendCubeRootTable()
{
    return SendCubeRootTable(CurrentSensor());
}

bool Send3rdRoot(Sensor &s, int *failedBlock)
{
    const CubeRootSent sent = SendCubeRootTable(s);
    // The value is stored on success too, and is then 19 rather than a block number.
    if (failedBlock)
        *failedBlock = sent.stoppedAt;
    return sent.complete();
}

bool Send3rdRoot(int *failedBlock)
{
    return Send3rdRoot(CurrentSensor(), failedBlock);
}
