#include "display/callbacks.h"

#include "display/history.h"
#include "display/plotimage.h"
#include "display/signalgraph.h"
#include "ui/accessibility.h"
#include "ui/panels.h"
#include "ui/toolkit.h"
#include "ui/windowfit.h"

#include "ui_graph_panel.h"

namespace
{

// The big displays are for reading from across the room; a double click on
// the small one brings its big one up (or forward).
int CBF_DispCOL(int, int, int event, void *, int, int)
{
    if (event == EVENT_LEFT_DOUBLE_CLICK)
        DisplayPanel(colbigpanel);
    return 0;
}

int CBF_DispGroup(int, int, int event, void *, int, int)
{
    if (event == EVENT_LEFT_DOUBLE_CLICK)
        DisplayPanel(grpbigpanel);
    return 0;
}

int CBF_ButtonShowGraph(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ShowSignalGraphPanel();
    return 0;
}

int CBF_ButtonGpClose(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        CloseSignalGraphPanel();
    return 0;
}

int CBF_ButtonGpSaveImage(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        SavePlotImage(graphUi().PanelGraphGraph, ProgramDirectory(), QStringLiteral("signal.png"));
    return 0;
}

int CBF_EditSignal(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        SetGraphVisible();
    return 0;
}

} // namespace

int CBF_DATAP(int, int, void *, int, int)
{
    return 0;
}
// CLOSE is the way back to the data panel; the panel's own events change nothing.
int CBF_GRAPHP(int, int, void *, int, int)
{
    return 0;
}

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
        CloseLargerView(GetPanel(mainpanel), "3 SIDES", [panel] { HidePanel(panel); });
    return 0;
}

void RegisterDisplayCallbacks()
{
    static const CallbackEntry entries[] = {
        {"DispCOL", CBF_DispCOL},
        {"DispGroup", CBF_DispGroup},
        {"ButtonShowGraph", CBF_ButtonShowGraph},
        {"ButtonGpClose", CBF_ButtonGpClose},
        {"ButtonGpSaveImage", CBF_ButtonGpSaveImage},
        {"EditSignal", CBF_EditSignal},
    };
    RegisterCallbacks(entries);
    RegisterAccessibleValue("QCustomPlot", GraphValueText);
}
