/*
 * Reads and writes the marks that the operating modes leave on the teach, group and attribute
 * tables. No copy of a mark is kept: the widgets themselves are the state, so a question such as
 * TeachColumnMarked is answered from what the table shows.
 */
#include "teach/modemarks.h"

#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_group_panel.h"
#include "ui_tableattr_panel.h"
#include "ui_teachtable_panel.h"

namespace
{

constexpr int kUnmarkedHeaderColour = 0x808080;

QTableWidgetItem *columnHeader(QTableWidget *table, int column)
{
    // Callers count columns from 1, Qt from 0. Qt returns null for a header that was never set, so
    // one is made; the table then owns it.
    QTableWidgetItem *h = table->horizontalHeaderItem(column - 1);
    if (!h) {
        h = new QTableWidgetItem;
        table->setHorizontalHeaderItem(column - 1, h);
    }
    return h;
}

} // namespace

void LabelTeachColumns(const char *const labels[5])
{
    QTableWidget *table = ttUi().GridCtt;
    for (int c = 1; c <= 5; ++c)
        columnHeader(table, c)->setText(QString::fromLatin1(labels[c - 1]));
}

void MarkTeachColumn(int column, bool marked)
{
    QTableWidgetItem *h = columnHeader(ttUi().GridCtt, column);
    QFont f = h->font();
    f.setBold(marked);
    h->setFont(f);
    if (marked)
        h->setData(Qt::ForegroundRole, QVariant()); // the header's own text colour
    else
        h->setForeground(QColor(QRgb(kUnmarkedHeaderColour)));
}

bool TeachColumnMarked(int column)
{
    const QTableWidgetItem *h = ttUi().GridCtt->horizontalHeaderItem(column - 1);
    // The bold font alone decides, not the colour. A column without a header item counts as
    // unmarked.
    return h && h->font().bold();
}

void ColourRowLabels(int row, int colour)
{
    SetTableRowLabelColor(ttUi().GridCtt, row, colour);
    SetTableRowLabelColor(groupUi().EditGridGroups, row, colour);
    SetTableRowLabelColor(taUi().GridAttr, row, colour);
}

bool ColorGroupsSwitchedOn()
{
    return groupUi().EditColorGroups->isChecked();
}

void SwitchColorGroupsOff()
{
    groupUi().EditColorGroups->setChecked(false);
}

uint16_t GroupOnPanel(int row)
{
    return GetTableCellVal(groupUi().EditGridGroups, 1, row);
}
