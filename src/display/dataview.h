// The data panel's live displays, refreshed once per received frame.
#pragma once

#include <cstdint>

class Sensor;

void SetPanelData(Sensor &sensor);
void SetPanelData(); // on CurrentSensor()

// Pure helpers of the per-frame update.
// 0xRRGGBB from 12-bit signals: each divided by 16, clamped to 255.
int32_t measuredColor(uint16_t r, uint16_t g, uint16_t b);
// Lamps OUT0..OUT4 (bit i = OUTi) for a colour number, by successive
// subtraction of 16, 8, 4, 2, 1: binary for 0..31, all five from 32 up.
uint8_t outputBits(uint16_t colourNumber);
