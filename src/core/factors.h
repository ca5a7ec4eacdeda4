// White-light calibration factors (1024 = 1.0), the figures of the
// calibration measurement, and the cube-root table that travels to the
// sensor with the factors.
#pragma once

#include <cstdint>

extern uint16_t cfrot, cfgruen, cfblau;
extern uint16_t setvalue;            // raw level the factors scale each channel to
extern uint16_t maxdelta;            // largest accepted mean spread of the raw channels
extern uint16_t deltaraw;            // spread of the raw channels of the current frame
extern uint16_t meanR, meanG, meanB; // raw channels averaged over the calibration frames
extern uint16_t meanD;               // deltaraw averaged over the same frames
extern uint16_t data3rdRoot[256];
