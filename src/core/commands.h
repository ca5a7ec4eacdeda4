// Building request frames and decoding replies.
#pragma once

#include <cstdint>

// word 0 of every request; in a namespace because POSIX owns ::sync()
namespace tx {
extern uint16_t sync;
}
extern uint16_t order; // command code of the current transaction

// Writes words 0 and 1 and the command's payload into szWriteBuf; every
// other word keeps what the frame before left there, as the sensor has
// always received it.
void FillTxBuf(uint16_t command, uint16_t start, uint16_t address, uint16_t count);
void GetRxBufPara(); // reply words -> pp[0..17]
void GetRxBufData(); // reply words -> databuf
