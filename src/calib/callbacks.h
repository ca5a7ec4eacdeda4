// Callbacks of the white-light calibration panel.
#pragma once

int CBF_CALIBP(int panel, int event, void *callbackData, int eventData1, int eventData2);
void RegisterCalibCallbacks();
