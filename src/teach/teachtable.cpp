/*
 * Moves colour values between the data panel's displays, the two table grids and the arrays of the
 * current sensor. Teaching writes one grid row from the displays; here `ctt` and `groupbuf` take
 * over the grids in ReadTeachTables, and ShowTeachTables copies the other way. Grid rows and
 * columns count from 1, the arrays and the No.: field from 0, so field row 4 is grid row 5 and
 * `ctt[4]`. SortTableTolerance works in the arrays and writes its result back to the grid.
 */
#include "teach/teachtable.h"

#include "core/attributes.h"
#include "core/base.h"
#include "core/image.h"
#include "core/sensor.h"
#include "core/table.h"
#include "display/dataview.h"
#include "display/history.h"
#include "teach/attributes_panel.h"
#include "teach/teach_logic.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"
#include "ui/widgets.h"

#include "ui_data_panel.h"
#include "ui_group_panel.h"
#include "ui_tableattr_panel.h"
#include "ui_teachtable_panel.h"

namespace
{

constexpr int kValueColumns = 5;
constexpr int kAutomaticColours = 1;
constexpr uint16_t kResetValue = 1;

// The result indexes `sicolarr` directly in TeachDataTo, so it relies on the clamp against
// `anzVec`.
uint16_t readRowNumber()
{
    return teach::clampRowNumber(ttUi().EditNo->value(), anzVec);
}

void writeRowNumber(int n)
{
    ttUi().EditNo->setValue(teach::clampRowNumber(n, anzVec));
}

} // namespace

int TeachDataTo()
{
    Sensor &sensor = CurrentSensor();
    Ui::DataPanel &d = dataUi();
    // Blank displays hold the values of the calculation mode before: taught
    // into this mode's table they would be a colour that was never seen.
    if (d.DispX->isBlank() || d.DispY->isBlank() || d.DispINT->isBlank()) {
        ShowNote(QStringLiteral("Nothing taught: no values measured in this CALCMODE yet."));
        return -1;
    }
    // The casts keep the low 16 bits, so a displayed value stays unchanged only from 0 to 65535.
    sensor.dataX = static_cast<uint16_t>(d.DispX->value());
    sensor.dataY = static_cast<uint16_t>(d.DispY->value());
    sensor.dataINT = static_cast<uint16_t>(d.DispINT->value());
    const uint16_t n = readRowNumber();
    const int row = n + 1;

    QTableWidget *table = ttUi().GridCtt;
    SetTableCellVal(table, 1, row, sensor.dataX);
    SetTableCellVal(table, 2, row, sensor.dataY);

    // The mode rings' commits keep these variables in step with the panel.
    const teach::TaughtColumns cols =
        teach::taughtColumns(sensor.calcmode, sensor.evalmode, sensor.pmode, sensor.dataINT);
    SetTableCellVal(table, 3, row, cols.col3);
    SetTableCellVal(table, 4, row, cols.col4);
    // Without `writesCol5` the fifth cell keeps what it held before the row was taught.
    if (cols.writesCol5)
        SetTableCellVal(table, 5, row, cols.col5);

    writeRowNumber(teach::nextRowNumber(n, ttUi().RadioInc->isChecked(), anzVec));

    // The row just taught takes the measured colour, not the one the field
    // moved on to.
    if (ringValue(taUi().EditSetColor) == kAutomaticColours) {
        PaintRowIndicator(n, sensor.rgbcolor);
        sensor.sicolarr[n] = sensor.rgbcolor;
    }
    return n;
}

void NoteTaughtRow(int row)
{
    Sensor &sensor = CurrentSensor();
    // One object serves all sensors until the program ends; switching to another sensor does not
    // make it forget what it has told.
    static teach::InactiveRowNotice notice;
    // The variable follows the MAXCOL-No. control on every commit of it.
    if (!teach::rowInactive(row, sensor.maxcolno))
        return;
    ShowNote(teach::inactiveRowNote(row, sensor.maxcolno));
    if (notice.tell(row, sensor.maxcolno))
        MessagePopup(QStringLiteral("INFO!"), teach::inactiveRowText(row, sensor.maxcolno));
}

void ResetTable()
{
    writeRowNumber(0);
    QTableWidget *table = ttUi().GridCtt;
    for (int row = 1; row <= anzVec; ++row)
        for (int col = 1; col <= kValueColumns; ++col)
            SetTableCellVal(table, col, row, kResetValue);
    ClearColourGraphs();
}

void SortTableTolerance(uint16_t fromMode)
{
    Sensor &sensor = CurrentSensor();
    // The grids are read before the early return, so the sensor's arrays take over the panel's
    // values even when no tolerance has to move.
    ReadTeachTables();
    const teach::ToleranceMove move = teach::toleranceMove(fromMode, sensor.calcmode);
    if (move == teach::ToleranceMove::None)
        return;
    QTableWidget *table = ttUi().GridCtt;
    // Each row is changed in `ctt` first and then copied to the grid, which keeps both sides
    // equal: `ctt[4][2]` goes to column 3 of grid row 5.
    for (int r = 0; r < anzVec; ++r) {
        teach::moveTolerances(sensor.ctt[r], move);
        for (int col = 1; col <= kValueColumns; ++col)
            SetTableCellVal(table, col, r + 1, sensor.ctt[r][col - 1]);
    }
}

void ReadTeachTables(Sensor &sensor)
{
    QTableWidget *groups = groupUi().EditGridGroups;
    QTableWidget *table = ttUi().GridCtt;
    for (int i = 1; i <= anzVec; ++i) {
        sensor.groupbuf[i - 1] = GetTableCellVal(groups, 1, i);
        for (int j = 1; j <= kValueColumns; ++j)
            sensor.ctt[i - 1][j - 1] = GetTableCellVal(table, j, i);
    }
}

void ReadTeachTables()
{
    ReadTeachTables(CurrentSensor());
}

// Overwrites the cells of both grids: edits made there since the last ReadTeachTables are lost.
void ShowTeachTables(Sensor &sensor)
{
    QTableWidget *groups = groupUi().EditGridGroups;
    QTableWidget *table = ttUi().GridCtt;
    for (int i = 1; i <= anzVec; ++i) {
        SetTableCellVal(groups, 1, i, sensor.groupbuf[i - 1]);
        for (int j = 1; j <= kValueColumns; ++j)
            SetTableCellVal(table, j, i, sensor.ctt[i - 1][j - 1]);
    }
}

void ShowTeachTables()
{
    ShowTeachTables(CurrentSensor());
}
