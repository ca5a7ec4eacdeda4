#include "core/factors.h"

uint16_t cfrot = 1024, cfgruen = 1024, cfblau = 1024;
uint16_t data3rdRoot[256];
