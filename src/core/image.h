// The parameter image exchanged with the sensor, the parameter variables it
// is built from, and the current values decoded from every data frame: all
// of them are the sensor's (core/sensor.h).
#pragma once

#include "core/sensor.h"

#include <cstdint>

inline constexpr int anzdata = 16;

void CopyVarsToPP(Sensor &s);
void CopyPPtoVars(Sensor &s);
void CopyFileParatoVars(Sensor &s);
void CopyDatatoVars(Sensor &s);
// The same on CurrentSensor().
void CopyVarsToPP();
void CopyPPtoVars();
void CopyFileParatoVars();
void CopyDatatoVars();
