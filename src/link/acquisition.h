// The measuring loop, the single data exchange, the stop of the sensor's
// own sending, and the line check after a connection was opened.
#pragma once

#include <cstdint>

extern uint16_t poll; // run flag of every measuring and recording loop
extern char version[40]; // the sensor's version text, zero-terminated

void GetData();
void GetDataFrame();
void StopAutoSend();
void CheckComLine();
