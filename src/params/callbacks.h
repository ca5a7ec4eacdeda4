// Callbacks of the parameter panel's controls.
#pragma once

int CBF_PARAP(int panel, int event, void *callbackData, int eventData1, int eventData2);
void RegisterParamsCallbacks();
