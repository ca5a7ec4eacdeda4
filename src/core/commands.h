// Building request frames and decoding replies.
#pragma once

#include "core/sensor.h"

#include <cstdint>

// word 0 of every request; in a namespace because POSIX owns ::sync()
namespace tx
{
inline constexpr uint16_t sync = frame::kSync;
}
// The command code of the current transaction is the sensor's `order`.

// Writes words 0 and 1 and the command's payload into szWriteBuf; every
// other word keeps what the frame before left there, as the sensor has
// always received it.
void FillTxBuf(Sensor &s, uint16_t command, uint16_t start, uint16_t address, uint16_t count);
void GetRxBufPara(Sensor &s); // reply words -> pp[0..17]
void GetRxBufData(Sensor &s); // reply words -> databuf
// The same on CurrentSensor().
void FillTxBuf(uint16_t command, uint16_t start, uint16_t address, uint16_t count);
void GetRxBufPara();
void GetRxBufData();
