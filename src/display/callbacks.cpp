#include "display/callbacks.h"

#include "app/panels.h"
#include "app/toolkit.h"

int CBF_DATAP(int, int, void *, int, int) { return 0; }
int CBF_GRAPHP(int, int, void *, int, int) { return 0; }

// The big displays go away on a right click anywhere on them, or when closed.
int CBF_COLBIGP(int panel, int event, void *, int, int)
{
    if (event == EVENT_RIGHT_CLICK || event == EVENT_CLOSE)
        HidePanel(panel);
    return 0;
}

int CBF_GRPBIGP(int panel, int event, void *, int, int)
{
    if (event == EVENT_RIGHT_CLICK || event == EVENT_CLOSE)
        HidePanel(panel);
    return 0;
}

int CBF_P3SIDESVIEW(int panel, int event, void *, int, int)
{
    if (event == EVENT_CLOSE)
        HidePanel(panel);
    return 0;
}

void RegisterDisplayCallbacks() {}
