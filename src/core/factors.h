// White-light calibration factors (1024 = 1.0) and the cube-root table that
// travels to the sensor with them.
#pragma once

#include <cstdint>

extern uint16_t cfrot, cfgruen, cfblau;
extern uint16_t data3rdRoot[256];
