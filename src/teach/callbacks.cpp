#include "teach/callbacks.h"

#include "core/link.h"
#include "core/transactions.h"
#include "teach/colourplanes.h"
#include "teach/teachtable.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

namespace
{

int CBF_ButtonTeachDataTo(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    const int row = TeachDataTo();
    if (row < 0)
        return 0;
    // `ctt` follows the table at once, so the new row is drawn and sent as
    // the operator sees it.
    ReadTeachTables();
    InitGraphs();
    NoteTaughtRow(row);
    return 0;
}

bool (*resetTableAsk)() = nullptr;

int CBF_ButtonResetTable(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    if (resetTableAsk && !resetTableAsk())
        return 0;
    ResetTable();
    return 0;
}

int CBF_ButtonApplyFromAll(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ApplyFromAll();
    return 0;
}

int CBF_GridCtt(int, int, int event, void *, int, int)
{
    // An edited table no longer matches what a running transfer evaluates
    // against, so the transfer stops.
    if (event == EVENT_VAL_CHANGED)
        CurrentLink().poll = 0;
    return 0;
}

int CBF_EditNo(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        InitGraphInt2();
    return 0;
}

// The switch is read when teaching; flipping it needs no action.
int CBF_RadioInc(int, int, int, void *, int, int)
{
    return 0;
}

} // namespace

int CBF_TTP(int, int, void *, int, int)
{
    return 0;
}
int CBF_TAP(int, int, void *, int, int)
{
    return 0;
}
int CBF_PGROUP(int, int, void *, int, int)
{
    return 0;
}

int CBF_TEACHP(int panel, int event, void *, int, int)
{
    if (event == EVENT_CLOSE)
        HidePanel(panel);
    return 0;
}

void OnResetTableAsk(bool (*ask)())
{
    resetTableAsk = ask;
}

void RegisterTeachCallbacks()
{
    static const CallbackEntry entries[] = {
        {"ButtonTeachDataTo", CBF_ButtonTeachDataTo},
        {"ButtonResetTable", CBF_ButtonResetTable},
        {"ButtonApplyFromAll", CBF_ButtonApplyFromAll},
        {"GridCtt", CBF_GridCtt},
        {"EditNo", CBF_EditNo},
        {"RadioInc", CBF_RadioInc},
    };
    RegisterCallbacks(entries);
}
