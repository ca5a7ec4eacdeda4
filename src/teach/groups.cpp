/*
 * Ties the colour-group switch and the group table to the sensor settings and the data panel. A
 * commit of the switch first runs InitColorGroups and then the row check handed in through
 * RegisterGroupCallbacks, if there is one. An edit in the group table is only compared with what
 * the outputs can show: a number too large raises a message, and nothing here changes the cell.
 */
#include "teach/groups.h"

#include "core/base.h"
#include "core/image.h"
#include "core/sensor.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_data_panel.h"
#include "ui_group_panel.h"

#include <QTableWidget>

namespace
{

constexpr int kGroupColumn = 1;
// What the group panel's check of the rows in use calls, given by the
// composition root for this set of panels.
struct GroupPanelHooks {
    void (*maxVecNoCheck)() = nullptr;
};

GroupPanelHooks &hooks()
{
    return Panels().state<GroupPanelHooks>();
}

const QString kGroupWarning =
    QStringLiteral(" ATTENTION! \n If OUTMODE=DIRECT HI or DIRECT LO: \n 5 groups are possible! GROUP 0,1,2,3,4. \n If "
                   "OUTMODE=BINARY: \n 31 groups are possible. GROUP 0,1,2.....30.");

int CBF_ButtonColorGroups(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ShowChildPanel(NAV_GROUPS);
    return 0;
}

int CBF_EditColorGroups(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Runs before the hook, so the row check finds `colorgroup` already in step with the switch.
    InitColorGroups();
    if (hooks().maxVecNoCheck)
        hooks().maxVecNoCheck();
    return 0;
}

int CBF_ButtonResetGroupTable(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ResetGroupTable();
    return 0;
}

// The adapter names the cell that was edited; the current cell may already
// be another one when the edit is committed by moving on.
int CBF_EditGridGroups(int, int, int event, void *, int column, int row)
{
    Sensor &sensor = CurrentSensor();
    // Columns and rows count from 1 here. Edits outside the group column or below the rows in use
    // are not checked.
    if (event != EVENT_VAL_CHANGED || column != kGroupColumn || row < 1 || row > anzVec)
        return 0;
    const uint16_t group = GetTableCellVal(groupUi().EditGridGroups, column, row);
    if (groups::exceedsOutputs(group, sensor.outmode, anzOut))
        MessagePopup(QStringLiteral("INFO!"), kGroupWarning);
    return 0;
}

} // namespace

bool groups::exceedsOutputs(uint16_t group, uint16_t outmode, uint16_t outputs)
{
    if (outmode == kOutmodeBinary)
        return group > kBinaryMaxGroup;
    // Groups count from 0: with 5 outputs group 4 still fits, group 5 does not. The sum is formed
    // as int, so 65535 does not wrap to 0.
    return group + 1 > outputs;
}

void InitColorGroups()
{
    Sensor &sensor = CurrentSensor();
    sensor.colorgroup = groupUi().EditColorGroups->isChecked() ? 1 : 0;
    Ui::DataPanel &d = dataUi();
    d.DispGroup->setVisible(sensor.colorgroup == 1);
    d.LabelGroup->setVisible(sensor.colorgroup == 1);
    // Only switching off touches the big group panel; switching on does not open it.
    if (sensor.colorgroup == 0)
        HidePanel(grpbigpanel);
}

void ResetGroupTable()
{
    QTableWidget *table = groupUi().EditGridGroups;
    for (int row = 1; row <= anzVec; ++row)
        SetTableCellVal(table, kGroupColumn, row, 0);
}

void RegisterGroupCallbacks(void (*maxVecNoCheck)())
{
    hooks().maxVecNoCheck = maxVecNoCheck;
    static const CallbackEntry entries[] = {
        {"ButtonColorGroups", CBF_ButtonColorGroups},
        {"EditColorGroups", CBF_EditColorGroups},
        {"ButtonResetGroupTable", CBF_ButtonResetGroupTable},
        {"EditGridGroups", CBF_EditGridGroups},
    };
    RegisterCallbacks(entries);
}
