#include "display/dataview.h"
// WIP
int32_t rgbcolor = 0;
void SetPanelData() {}
int32_t measuredColor(uint16_t, uint16_t, uint16_t) { return 0; }
uint8_t outputBits(uint16_t) { return 0; }
