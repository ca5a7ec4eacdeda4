#include "teach/callbacks.h"

#include "ui/panels.h"
#include "ui/toolkit.h"
#include "core/transactions.h"
#include "teach/teachtable.h"

namespace {

int CBF_ButtonTeachDataTo(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    TeachDataTo();
    // `ctt` follows the table at once, so the new row is drawn and sent as
    // the operator sees it.
    ReadTeachTables();
    // InitGraphs joins here when the colour-plane figures exist.
    return 0;
}

int CBF_ButtonResetTable(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ResetTable();
    return 0;
}

int CBF_ButtonApplyFromAll(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // A running transfer would redraw over the figures; it ends after its
    // current frame.
    run::poll = 0;
    // ApplyFromAll (panel read, figures of all rows) joins here when the
    // colour-plane figures exist.
    return 0;
}

int CBF_GridCtt(int, int, int event, void *, int, int)
{
    // An edited table no longer matches what a running transfer evaluates
    // against, so the transfer stops.
    if (event == EVENT_VAL_CHANGED)
        run::poll = 0;
    return 0;
}

int CBF_EditNo(int, int, int, void *, int, int)
{
    // InitGraphInt2 (intensity band of the chosen row) joins here on commit
    // when the colour-plane figures exist.
    return 0;
}

// The switch is read when teaching; flipping it needs no action.
int CBF_RadioInc(int, int, int, void *, int, int) { return 0; }

} // namespace

int CBF_TTP(int, int, void *, int, int) { return 0; }
int CBF_TAP(int, int, void *, int, int) { return 0; }
int CBF_PGROUP(int, int, void *, int, int) { return 0; }

int CBF_TEACHP(int panel, int event, void *, int, int)
{
    if (event == EVENT_CLOSE)
        HidePanel(panel);
    return 0;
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
