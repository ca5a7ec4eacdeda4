#include "teach/callbacks.h"

#include "app/panels.h"
#include "app/toolkit.h"

int CBF_TTP(int, int, void *, int, int) { return 0; }
int CBF_TAP(int, int, void *, int, int) { return 0; }
int CBF_PGROUP(int, int, void *, int, int) { return 0; }

int CBF_TEACHP(int panel, int event, void *, int, int)
{
    if (event == EVENT_CLOSE)
        HidePanel(panel);
    return 0;
}

void RegisterTeachCallbacks() {}
