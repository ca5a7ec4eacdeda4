// Callbacks of the connection-settings panel.
#pragma once

int CBF_INTERFACEP(int panel, int event, void *callbackData, int eventData1, int eventData2);
void RegisterLinkCallbacks();
