// Callbacks of the recorder panel.
#pragma once

int CBF_RECP(int panel, int event, void *callbackData, int eventData1, int eventData2);
void RegisterRecorderCallbacks();
