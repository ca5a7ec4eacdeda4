// The measuring loop, the single data exchange, the stop of the sensor's
// own sending, and the line check after a connection was opened.
#pragma once

#include <cstdint>

// Run flag of every measuring and recording loop. In a namespace because a
// global of this name would take the place of the C library's poll().
namespace run {
extern uint16_t poll;
}
extern char version[40]; // the sensor's version text, zero-terminated

void GetData();
void GetDataFrame();
void StopAutoSend();
void CheckComLine();
