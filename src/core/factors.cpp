/*
 * Defines calibration globals: factors start at 1024, the table at zero.
 */
#include "core/factors.h"

uint16_t cfrot = 1024, cfgruen = 1024, cfblau = 1024;
uint16_t setvalue = 2000, maxdelta = 200, deltaraw = 0;
uint16_t meanR = 0, meanG = 0, meanB = 0, meanD = 0;
uint16_t data3rdRoot[256];
