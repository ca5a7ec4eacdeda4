// Callbacks of the data, graph, big-display and three-sides panels.
#pragma once

// Panel callbacks return 0 for every event; the big displays hide on right click or close, the
// three-sides view on close, and RegisterDisplayCallbacks ties control callbacks to names.
int CBF_DATAP(int panel, int event, void *callbackData, int eventData1, int eventData2);
int CBF_GRAPHP(int panel, int event, void *callbackData, int eventData1, int eventData2);
int CBF_COLBIGP(int panel, int event, void *callbackData, int eventData1, int eventData2);
int CBF_GRPBIGP(int panel, int event, void *callbackData, int eventData1, int eventData2);
int CBF_P3SIDESVIEW(int panel, int event, void *callbackData, int eventData1, int eventData2);
void RegisterDisplayCallbacks();
