// Callbacks of the recorder panel, and of the main panel's recorder button.
#pragma once

int CBF_RECP(int panel, int event, void *callbackData, int eventData1, int eventData2);
void RegisterRecorderCallbacks();
