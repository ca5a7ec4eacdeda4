// The parameter image exchanged with the sensor, the parameter variables it
// is built from, and the current values decoded from every data frame.
#pragma once

#include <cstdint>

extern uint16_t pp[202];

// General parameters, in image order.
extern uint16_t power, pmode, average, evalmode, hold, intlim, maxcolno, outmode, trigger, exteach, calcmode,
    dynwinlo, dynwinhi, colorgroup, frei15, frei16;

// Current values, in data-frame order (words 2 to 17).
extern uint16_t dataR, dataG, dataB, dataX, dataY, dataINT, dataCOL, dataRawR, dataRawG, dataRawB, dataTemp,
    dataGroup, dataTrigger, dataFrei14, dataFrei15, dataFrei16;
extern uint16_t databuf[18];
inline constexpr int anzdata = 16;

void CopyVarsToPP();
void CopyPPtoVars();
void CopyFileParatoVars();
void CopyDatatoVars();
