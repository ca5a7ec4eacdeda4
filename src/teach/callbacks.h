// Callbacks of the teach-table, table-attributes, group and teach panels.
#pragma once

int CBF_TTP(int panel, int event, void *callbackData, int eventData1, int eventData2);
int CBF_TAP(int panel, int event, void *callbackData, int eventData1, int eventData2);
int CBF_PGROUP(int panel, int event, void *callbackData, int eventData1, int eventData2);
int CBF_TEACHP(int panel, int event, void *callbackData, int eventData1, int eventData2);
void RegisterTeachCallbacks();
// Asked before RESET TABLE overwrites the colour teach table; false keeps
// the table as it is. Unset: the table is reset at once.
void OnResetTableAsk(bool (*ask)());
