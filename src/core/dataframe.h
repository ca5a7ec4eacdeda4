// The sixteen data words of a reply to the data request (command 5) as plain
// values, named as the current-value variables are, decoded without
// touching any shared state: the poller of a line of sensors, which holds
// one reply per sensor, and the single-sensor path decode alike.
#pragma once

#include <cstdint>

struct DataValues {
    uint16_t dataR = 0, dataG = 0, dataB = 0;
    uint16_t dataX = 0, dataY = 0, dataINT = 0; // X, Y, INT, or s, i, M in the s/i modes
    uint16_t dataCOL = 0;
    uint16_t dataRawR = 0, dataRawG = 0, dataRawB = 0;
    uint16_t dataTemp = 0, dataGroup = 0, dataTrigger = 0;
    uint16_t dataFrei14 = 0, dataFrei15 = 0, dataFrei16 = 0;
};

// From the 18 words of a data reply, as the link's receive code unpacks
// them into `databuf`.
DataValues decodeDataWords(const uint16_t *words18);
// From the 36 bytes of a data reply (big-endian words, frame::DataWord's
// positions). Whether they are a data reply at all is the caller's check.
DataValues decodeDataReply(const uint8_t *reply36);
