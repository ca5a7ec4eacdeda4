// The colour teach table and the colour group table as the sensor holds them.
#pragma once

#include <cstdint>

extern uint16_t ctt[31][5]; // row r: the five words of teach-table row r
extern uint16_t groupbuf[31]; // colour group of each row
