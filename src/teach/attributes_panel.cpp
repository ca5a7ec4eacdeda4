/*
 * Keeps the indicator colours and names of the teach-table rows in step between the sensor, the
 * panels and a file. Colours live in the current sensor's sicolarr, names in the cells of the
 * attribute grid. Saving gathers both into one attrfile::Attributes and encodes it; loading
 * decodes over such a snapshot and puts the result back, after which the caller repaints the
 * indicators. The callbacks act on EVENT_COMMIT and pass on to the public functions, and
 * RegisterAttributeCallbacks ties them to their controls by name.
 */
#include "teach/attributes_panel.h"

#include "core/attrfile.h"
#include "core/attributes.h"
#include "core/base.h"
#include "core/checkedsave.h"
#include "core/inputfile.h"
#include "core/sensor.h"
#include "teach/colourplanes.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_data_panel.h"
#include "ui_group_panel.h"
#include "ui_tableattr_panel.h"
#include "ui_teachtable_panel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QTableWidget>

#include <algorithm>
#include <iterator>

namespace
{

// Counted from 1, like the rows given to rowName and setRowName, which subtract 1 for Qt's item().
constexpr int kNameColumn = 1;
constexpr int kTeachIndicatorColumn = 6;
constexpr int kAttrIndicatorColumn = 2;
constexpr int kGroupIndicatorColumn = 2;
// The value of EditSetColor at which InitSrcPanel unlocks the manual controls.
constexpr int kManualColours = 0;

// The colours of the colour selector, in the order of its items: the
// fifteen built-in row colours first, so each default has its name.
constexpr int kSelectorColours[] = {0xFF0000, 0x80FF00, 0x0000FF, 0x000000, 0xFF80C0, 0xFFFF00, 0x808000,
                                    0x800080, 0x80FFFF, 0xFF0080, 0x400080, 0xFF00FF, 0x008000, 0x408080,
                                    0x800000, 0xFFFFFF, 0xC0C0C0, 0x808080, 0x00FFFF, 0xFF8000, 0x000080};

// Takes a row counted from 1. A cell that was never filled has no item and reads as an empty name.
QString rowName(int row)
{
    const QTableWidgetItem *item = taUi().GridAttr->item(row - 1, kNameColumn - 1);
    return item ? item->text() : QString();
}

// Creates the item when the cell has none; setItem hands its ownership to the table.
void setRowName(int row, const QString &name)
{
    QTableWidget *t = taUi().GridAttr;
    QTableWidgetItem *item = t->item(row - 1, kNameColumn - 1);
    if (!item) {
        item = new QTableWidgetItem;
        t->setItem(row - 1, kNameColumn - 1, item);
    }
    item->setText(name);
}

// Takes a snapshot of what is in force now. It serves both as the content to save and as the
// starting values for a load, so the colours array must have room for the whole of sicolarr.
attrfile::Attributes currentAttributes()
{
    Sensor &sensor = CurrentSensor();
    attrfile::Attributes a;
    std::copy(std::begin(sensor.sicolarr), std::end(sensor.sicolarr), a.colours.begin());
    for (int k = 0; k < attrfile::kRowNames; ++k)
        a.names[static_cast<size_t>(k)] = rowName(k + 1);
    return a;
}

// Says why when the file could not be written; saveFileChecked leaves the
// old file in place then.
bool writeOrSay(const QString &path)
{
    QString reason;
    // The snapshot is taken at this moment, so edits made in the grid up to now are included. The
    // result tells SetStartupArray whether to announce success.
    if (saveFileChecked(path, attrfile::encode(currentAttributes()), &reason)) {
        ShowNote(QStringLiteral("Table attributes saved: %1").arg(QDir::toNativeSeparators(path)));
        return true;
    }
    ShowNote(QStringLiteral("Table attributes not saved: %1: %2").arg(QDir::toNativeSeparators(path), reason));
    MessagePopup(QStringLiteral("ATTENTION!"),
                 QStringLiteral("The table attributes could not be saved as \n%1 \n\n %2 \n\n The file is "
                                "unchanged.")
                     .arg(QDir::toNativeSeparators(path), reason));
    return false;
}

// Takes from the file what it provides; the rest keeps its present value.
void readAttributeFile(const QString &path)
{
    Sensor &sensor = CurrentSensor();
    QFile f;
    QString why;
    // Leaves before anything is changed, so a file that cannot be opened costs neither colours nor
    // names.
    if (!openInputFile(f, path, &why)) {
        ShowNote(QStringLiteral("Table attributes refused: %1: %2").arg(QDir::toNativeSeparators(path), why));
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The table attributes could not be read from \n%1 \n\n %2 \n\n The present "
                                    "colors and row specifications stay.")
                         .arg(QDir::toNativeSeparators(path), why));
        return;
    }
    // Far more than 76 lines of 100 characters: anything bigger is no
    // attribute file and is not read into memory whole.
    const QByteArray bytes = f.read(64 * 1024);
    // Decoding over the present state lets the whole colour array be copied back below: entries
    // the file did not supply return as they were.
    attrfile::Attributes a = currentAttributes();
    const attrfile::ReadReport report = attrfile::decode(bytes, &a);
    std::copy(a.colours.begin(), a.colours.end(), std::begin(sensor.sicolarr));
    // Names are written back just for the rows the report counts, from the first on. If 10 were
    // read, rows 1 to 10 are set and the cells after them are not touched.
    for (int k = 0; k < report.names; ++k)
        setRowName(k + 1, a.names[static_cast<size_t>(k)]);
    ShowNote((report.complete() ? QStringLiteral("Table attributes loaded: %1")
                                : QStringLiteral("Table attributes loaded in part: %1"))
                 .arg(QDir::toNativeSeparators(path)));
    // A partial load is kept, not undone, so the operator is told how much of each kind arrived.
    if (!report.complete())
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The table attributes file \n%1 \n is incomplete or damaged: \n %2 of %3 colors "
                                    "and %4 of %5 row specifications were read. \n The others keep their present "
                                    "values.")
                         .arg(QDir::toNativeSeparators(path))
                         .arg(report.colours)
                         .arg(kIndicatorColours)
                         .arg(report.names)
                         .arg(attrfile::kRowNames));
}

// Callers take a result of 0 as nothing chosen and stop without touching the remembered path.
int selectAttributeFile(bool forSaving, QString *path)
{
    return FileSelectPopup(Program().dir, QStringLiteral("TableAttributes.cfg"), QStringLiteral("*.cfg"),
                           QStringLiteral("TableAttributes"), forSaving, path);
}

// A swatch beside each colour name.
void prepareColourSelector()
{
    QComboBox *ring = taUi().EditColorNumericRow;
    // The smaller of the two counts, so that neither the selector's items nor the colour table is
    // overrun if their lengths differ.
    const int n = std::min<int>(ring->count(), static_cast<int>(std::size(kSelectorColours)));
    for (int i = 0; i < n; ++i) {
        QPixmap swatch(14, 14);
        // The table holds 0xRRGGBB without alpha; QColor built from a QRgb ignores alpha, so the
        // swatch is opaque.
        swatch.fill(QColor(QRgb(kSelectorColours[i])));
        ring->setItemIcon(i, swatch);
    }
}

// Returns the colour by item position, so the selector's items must stay in the order of
// kSelectorColours. With nothing selected the index is -1 and the result is 0, black.
int selectorColour()
{
    const int i = taUi().EditColorNumericRow->currentIndex();
    return i >= 0 && i < static_cast<int>(std::size(kSelectorColours)) ? kSelectorColours[i] : 0;
}

int CBF_ButtonTableAttr(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ShowChildPanel(NAV_TABLEATTR);
    return 0;
}

// Shared by the mode, row and colour controls. InitSrcPanel works from the current mode alone, so
// running it again after a row or colour change alters nothing.
int CBF_SrcPanelControl(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        InitSrcPanel();
    return 0;
}

int CBF_ButtonSetRowColor(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        SetRowColor();
    return 0;
}

int CBF_ButtonSaveArray(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        SaveTableSettings();
    return 0;
}

int CBF_ButtonGetArray(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        GetTableSettings();
    return 0;
}

int CBF_ButtonSetStartupArray(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        SetStartupArray();
    return 0;
}

} // namespace

// Takes r from 0 and passes r + 1 to the cells. It paints without storing, so a caller that sets a
// new colour must also write sicolarr, or the next ApplyIndicatorColours paints the old one again.
void PaintRowIndicator(int r, int colour)
{
    SetTableCellBgColor(ttUi().GridCtt, kTeachIndicatorColumn, r + 1, colour);
    SetTableCellBgColor(taUi().GridAttr, kAttrIndicatorColumn, r + 1, colour);
    SetTableCellBgColor(groupUi().EditGridGroups, kGroupIndicatorColumn, r + 1, colour);
}

void SetRowColor()
{
    Sensor &sensor = CurrentSensor();
    Ui::TaPanel &t = taUi();
    // The row field counts from 0. The clamp keeps the index within the rows for the painting and
    // for the write to sicolarr: with 31 rows, an entry of 40 becomes 30.
    const int n = std::clamp(t.EditRow->value(), 0, anzVec - 1);
    const int c = selectorColour();
    PaintRowIndicator(n, c);
    sensor.sicolarr[n] = c;
    ShowRowColours();
}

// Sets each control's state outright for either mode, so it can be called at any time and in any
// order with mode changes.
void InitSrcPanel()
{
    Ui::TaPanel &t = taUi();
    const bool manual = ringValue(t.EditSetColor) == kManualColours;
    t.EditRow->setEnabled(manual);
    t.EditColorNumericRow->setEnabled(manual);
    t.ButtonSetRowColor->setEnabled(manual);
    dataUi().DispRGB->setVisible(!manual);
}

void SaveTableSettings()
{
    QString path;
    if (selectAttributeFile(true, &path) == 0)
        return;
    // A reference into the shared panel state, so the chosen path is remembered there even when
    // the write then fails.
    QString &file_name = Panels().attributeFile.file_name;
    file_name = path;
    writeOrSay(file_name);
}

// Reading changes sicolarr and the names but paints no indicators, so the repaint must follow it.
// After a refused file the repaint shows the unchanged colours.
void GetTableSettings()
{
    QString path;
    if (selectAttributeFile(false, &path) == 0)
        return;
    QString &file_name = Panels().attributeFile.file_name;
    file_name = path;
    readAttributeFile(file_name);
    ApplyIndicatorColours();
    ShowRowColours();
}

// Asks for no path, but replaces the remembered one with the startup file's. On failure writeOrSay
// has already told the operator, so just the success message is left to show here.
void SetStartupArray()
{
    QString &file_name = Panels().attributeFile.file_name;
    file_name = JoinPath(Program().dir, QString::fromLatin1(kStartupFileName));
    if (writeOrSay(file_name))
        MessagePopup(QStringLiteral("INFO!"), QStringLiteral("File has been saved as \nstartup configuration file."));
}

// Needed after sicolarr changes as a whole; SetRowColor paints its single row itself.
void ApplyIndicatorColours()
{
    Sensor &sensor = CurrentSensor();
    for (int r = 0; r < anzVec; ++r)
        PaintRowIndicator(r, sensor.sicolarr[r]);
}

void LoadStartupAttributes()
{
    prepareColourSelector();
    // A missing startup file is a normal case and raises no message; the indicators then show what
    // sicolarr already holds. The painting must come after the read to show the loaded colours.
    if (QFileInfo::exists(Program().colorArrayStartup))
        readAttributeFile(Program().colorArrayStartup);
    ApplyIndicatorColours();
    InitSrcPanel();
}

// Callers count rows from 0, the grid helper from 1.
QString RowNameOnPanel(int r)
{
    return rowName(r + 1);
}

void RegisterAttributeCallbacks()
{
    // Static, so the table outlives this call. The strings are the control names the handlers are
    // tied to, so renaming a control means changing its entry here too.
    static const CallbackEntry entries[] = {
        {"ButtonTableAttr", CBF_ButtonTableAttr},
        {"EditSetColor", CBF_SrcPanelControl},
        {"EditRow", CBF_SrcPanelControl},
        {"EditColorNumericRow", CBF_SrcPanelControl},
        {"ButtonSetRowColor", CBF_ButtonSetRowColor},
        {"ButtonSaveArray", CBF_ButtonSaveArray},
        {"ButtonGetArray", CBF_ButtonGetArray},
        {"ButtonSetStartupArray", CBF_ButtonSetStartupArray},
    };
    RegisterCallbacks(entries);
}
