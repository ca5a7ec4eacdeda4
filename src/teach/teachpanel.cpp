/*
 * Runs the teach panel: collects frames, shows their means and largest deviations, and teaches the
 * result into a row of the colour teach table. TakeFrameForTeaching stores the latest values,
 * CaptureFrame copies them into the panel's table, and CalcMeanValues works everything out again
 * from that table, ending in CalcMaxDelta. The counter field decides how many table rows count as
 * captured, so it has to be set before the means are calculated. TeachToTable takes what the panel
 * shows and changes the teach table only at its very end; its button handler then refreshes `ctt`
 * and the graphs.
 */
#include "teach/teachpanel.h"

#include "core/image.h"
#include "core/sensor.h"
#include "teach/colourplanes.h"
#include "teach/teach_logic.h"
#include "teach/teachtable.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_teach_panel.h"
#include "ui_teachtable_panel.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace
{

constexpr int kColumns = 6;
// Table columns, counted from 1; the same value sits one lower in a CapturedFrame, so X is index
// 3.
constexpr int kColX = 4, kColY = 5, kColInt = 6;

// What the teach panel keeps of its capture: the frame CAPTURE takes next
// and the means of the frames in its table.
struct TeachCapture {
    // The loop hands over only frames that arrived whole, so a capture never
    // mixes values of a frame that failed half-way with those before it.
    teach::CapturedFrame lastFrame{};
    // CalcMaxDelta measures against these. TeachToTable does not use them; it reads the mean
    // cells.
    uint16_t meanr = 0, meang = 0, meanb = 0, meanx = 0, meany = 0, meanint = 0;
};

TeachCapture &capture()
{
    return Panels().state<TeachCapture>();
}

// The texts one calculation mode puts on the panel. A null entry is tested only where noted: a
// null `valueIntensity` also skips `ringIntensity` and its items, so these three must be given
// together.
struct ModeLabels {
    const char *columns[3];
    const char *deltaColour;
    const char *deltaIntensity; // nullptr: left as it is
    const char *valueColour;
    const char *ringColour;
    const char *ringColourItems[3];
    const char *valueIntensity; // nullptr: the intensity controls are hidden
    const char *ringIntensity;
    const char *ringIntensityItems[3];
};

// Indexed by `calcmode`, so the order of the entries matters.
const ModeLabels kLabels[4] = {
    {{"X", "Y", "INT"},
     "d (X/Y)",
     "d INT",
     "VALUE CTO",
     "TEACH CTO WITH",
     {"VALUE CTO", "d (X/Y)", "d (X/Y)+VALUE CTO"},
     "VALUE ITO",
     "TEACH ITO WITH",
     {"VALUE ITO", "d INT", "d INT+VALUE ITO"}},
    {{"s", "i", "M"},
     "d (s/i)",
     "d M",
     "VALUE siTO",
     "TEACH siTO WITH",
     {"VALUE siTO", "d (s/i)", "d (s/i)+VALUE siTO"},
     "VALUE MTO",
     "TEACH MTO WITH",
     {"VALUE MTO", "d M", "d M+VALUE MTO"}},
    {{"X", "Y", "INT"},
     "d (X/Y/INT)",
     nullptr,
     "VALUE TOL",
     "TEACH TOL WITH",
     {"VALUE TOL", "d (X/Y/INT)", "d (X/Y/INT)+VALUE TOL"},
     nullptr,
     nullptr,
     {}},
    {{"s", "i", "M"},
     "d (s/i/INT)",
     "d M",
     "VALUE TOL",
     "TEACH TOL WITH",
     {"VALUE TOL", "d (s/i/INT)", "d (s/i/INT)+VALUE TOL"},
     nullptr,
     nullptr,
     {}},
};

void setColumnLabel(QTableWidget *table, int column, const char *text)
{
    QTableWidgetItem *h = table->horizontalHeaderItem(column - 1);
    if (!h) {
        h = new QTableWidgetItem;
        table->setHorizontalHeaderItem(column - 1, h);
    }
    h->setText(QString::fromLatin1(text));
}

// Only the texts of the first three items change. The selection and the values behind the items
// stay, and a further item keeps its own text.
void setRingItems(QComboBox *ring, const char *const (&items)[3])
{
    for (int i = 0; i < 3; ++i)
        ring->setItemText(i, QString::fromLatin1(items[i]));
}

int counter()
{
    return teachUi().DispTpCounter->value();
}

// Frame k comes from table row k + 1, and rows beyond the counter are ignored. The counter must
// not be negative, or the cast would ask for a huge vector; the capture and undo rules keep it at
// 0 or above.
std::vector<teach::CapturedFrame> capturedFrames()
{
    QTableWidget *t = teachUi().GridTpValues;
    std::vector<teach::CapturedFrame> frames(static_cast<size_t>(counter()));
    for (size_t k = 0; k < frames.size(); ++k)
        for (int c = 1; c <= kColumns; ++c)
            frames[k][static_cast<size_t>(c - 1)] = GetTableCellVal(t, c, static_cast<int>(k) + 1);
    return frames;
}

void makeActiveCell(QTableWidget *table, int row)
{
    // Qt counts cells from 0, the callers of this function from 1.
    table->setCurrentCell(row - 1, 0);
    table->scrollToItem(table->item(row - 1, 0));
}

void showDeltas(uint16_t colour, uint16_t intensity)
{
    teachUi().DispTpMaxDeltaXY->setValue(colour);
    teachUi().DispTpMaxDeltaInt->setValue(intensity);
}

int CBF_ButtonTpCapture(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        CaptureFrame();
    return 0;
}

int CBF_ButtonTpUndo(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        UndoCapture();
    return 0;
}

QString tpResetText(int captured)
{
    return QStringLiteral("RESET TABLE of the teach panel clears the %1 captured here, their mean values and "
                          "deviations.\nThe colour teach table keeps its values.")
        .arg(captured == 1 ? QStringLiteral("1 frame") : QStringLiteral("%1 frames").arg(captured));
}

// With no frame captured there is nothing to lose, so the table is cleared without a question.
// Otherwise an answer other than 1 leaves everything as it was.
int CBF_ButtonTpResetTable(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Not the colour teach table's RESET TABLE: the operator reads which
    // table goes before it goes.
    if (const int n = counter();
        n > 0 && ConfirmLossPopup(QStringLiteral("ATTENTION!"), tpResetText(n), QStringLiteral("Clear them"),
                                  QStringLiteral("Keep them")) != 1)
        return 0;
    QWidget *button = teachUi().ButtonTpResetTable;
    // The red shows while 600 cells are cleared.
    SetButtonColor(button, 0xFF0000);
    // Gives the window a chance to paint the red before the clearing keeps it busy; without this
    // both colour changes could fall between two repaints.
    ProcessSystemEvents();
    ResetTpTable();
    SetButtonColor(button, 0xE0E0E0);
    return 0;
}

int CBF_ButtonTpTeachToTable(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // A negative result means that the operator declined or that no frame was there; the teach
    // table is then unchanged, so there is nothing to read or draw.
    const int row = TeachToTable();
    if (row < 0)
        return 0;
    // `ctt` follows the table at once, so the taught row is drawn and sent
    // as the operator sees it.
    ReadTeachTables();
    // Has to follow the read above, as the circles are plotted from `ctt` and not from the table.
    InitGraphs();
    NoteTaughtRow(row);
    return 0;
}

int CBF_ButtonTpClose(int, int, int event, void *, int, int)
{
    // Only the panel goes: the transfer runs on until STOP and the captured
    // frames stay for the next opening.
    if (event == EVENT_COMMIT)
        HidePanel(teachpanel);
    return 0;
}

int CBF_GridTpValues(int, int, int event, void *, int, int)
{
    // A cell corrected by hand thus enters the means and deviations at once, provided its row lies
    // within the counter.
    if (event == EVENT_VAL_CHANGED)
        CalcMeanValues();
    return 0;
}

} // namespace

void InitTeachPanel()
{
    Sensor &sensor = CurrentSensor();
    // The mode rings' commits keep `calcmode` and `evalmode` in step with
    // the parameter panel.
    Ui::TeachPanel &u = teachUi();
    // Keeps the index inside the four entries; a `calcmode` of 4 or more gets the texts of mode 0.
    const ModeLabels &l = kLabels[sensor.calcmode < 4 ? sensor.calcmode : 0];
    for (int i = 0; i < 3; ++i) {
        setColumnLabel(u.GridTpValues, kColX + i, l.columns[i]);
        setColumnLabel(u.GridTpMean, kColX + i, l.columns[i]);
    }
    u.LabelTpMaxDeltaXY->setText(QString::fromLatin1(l.deltaColour));
    if (l.deltaIntensity)
        u.LabelTpMaxDeltaInt->setText(QString::fromLatin1(l.deltaIntensity));
    u.LabelTpValueCto->setText(QString::fromLatin1(l.valueColour));
    u.LabelTpTeachCtoWith->setText(QString::fromLatin1(l.ringColour));
    setRingItems(u.EditTpTeachCtoWith, l.ringColourItems);
    if (l.valueIntensity) {
        u.LabelTpValueIto->setText(QString::fromLatin1(l.valueIntensity));
        u.LabelTpTeachItoWith->setText(QString::fromLatin1(l.ringIntensity));
        setRingItems(u.EditTpTeachItoWith, l.ringIntensityItems);
    }

    // In the triple modes one radius covers the intensity too, so the controls of the separate
    // band are hidden. TeachToTable still reads their values, but teachMeanIntoRow ignores them
    // there.
    const bool pair = teach::isPairMode(sensor.calcmode);
    for (QWidget *w : std::initializer_list<QWidget *>{u.LabelTpMaxDeltaInt, u.DispTpMaxDeltaInt, u.LabelTpTeachItoWith,
                                                       u.EditTpTeachItoWith, u.LabelTpValueIto, u.EditTpValueIto})
        w->setVisible(pair);

    // Goes with the fixed tolerance in teachMeanIntoRow: in evaluation mode 2 neither the ring nor
    // the value has an effect, so both are disabled.
    const bool fixedRadius = sensor.evalmode == 2;
    for (QWidget *w : std::initializer_list<QWidget *>{u.LabelTpTeachCtoWith, u.EditTpTeachCtoWith, u.LabelTpValueCto,
                                                       u.EditTpValueCto})
        w->setEnabled(!fixedRadius);
}

void OpenTeachPanel()
{
    DisplayPanel(teachpanel);
    InitTeachPanel();
}

void TakeFrameForTeaching()
{
    const Sensor &s = CurrentSensor();
    // The order must match the table's columns. This is a copy: CAPTURE pressed twice before the
    // next frame arrives stores the same values twice.
    capture().lastFrame = {s.dataR, s.dataG, s.dataB, s.dataX, s.dataY, s.dataINT};
}

void CaptureFrame()
{
    Ui::TeachPanel &u = teachUi();
    // The new count is also the table row to fill: the first capture goes to row 1, and at 100
    // frames row 100 is written again.
    const int n = teach::countAfterCapture(counter());
    // Set before CalcMeanValues, which takes the number of frames from this field; otherwise the
    // new row would be left out of the means.
    u.DispTpCounter->setValue(n);
    makeActiveCell(u.GridTpValues, n);
    for (int c = 1; c <= kColumns; ++c)
        SetTableCellVal(u.GridTpValues, c, n, capture().lastFrame[static_cast<size_t>(c - 1)]);
    CalcMeanValues();
}

void UndoCapture()
{
    Ui::TeachPanel &u = teachUi();
    // The frame taken back sits in row n + 1: a counter of 7 becomes 6 and row 7 is zeroed. At 0
    // the counter stays 0 and row 1, already unused, is zeroed.
    const int n = teach::countAfterUndo(counter());
    u.DispTpCounter->setValue(n);
    // A few rows above the last one stay in view.
    makeActiveCell(u.GridTpValues, std::max(1, n - 5));
    for (int c = 1; c <= kColumns; ++c)
        SetTableCellVal(u.GridTpValues, c, n + 1, 0);
    CalcMeanValues();
}

// Clears what the panel shows. The stored means and `lastFrame` are left alone, so the next
// CAPTURE can still take the latest frame.
void ResetTpTable()
{
    Ui::TeachPanel &u = teachUi();
    u.DispTpCounter->setValue(0);
    for (int r = 1; r <= teach::kMaxCapturedFrames; ++r)
        for (int c = 1; c <= kColumns; ++c)
            SetTableCellVal(u.GridTpValues, c, r, 0);
    makeActiveCell(u.GridTpValues, 1);
    for (int c = 1; c <= kColumns; ++c)
        SetTableCellVal(u.GridTpMean, c, 1, 0);
    showDeltas(0, 0);
}

void CalcMeanValues()
{
    Ui::TeachPanel &u = teachUi();
    // Read back from the table instead of a separate store, so edited cells count as they stand.
    const std::vector<teach::CapturedFrame> frames = capturedFrames();
    const teach::CapturedFrame mean = teach::columnMeans(frames);
    // Written even without frames; the cells then show zeros.
    for (int c = 1; c <= kColumns; ++c)
        SetTableCellVal(u.GridTpMean, c, 1, mean[static_cast<size_t>(c - 1)]);
    if (frames.empty()) {
        // The mean variables keep the last means that had frames behind them.
        showDeltas(0, 0);
        return;
    }
    TeachCapture &k = capture();
    k.meanr = mean[0];
    k.meang = mean[1];
    k.meanb = mean[2];
    k.meanx = mean[3];
    k.meany = mean[4];
    k.meanint = mean[5];
    // Comes after the assignments, because it reads the new means from the stored state. Called
    // earlier, it would measure the frames against the previous ones.
    CalcMaxDelta();
}

void CalcMaxDelta()
{
    Sensor &sensor = CurrentSensor();
    const TeachCapture &k = capture();
    // Two frames that differ only in X, 100 and 110, have the mean 105 and so a colour deviation
    // of 5.
    const teach::MaxDeltas d = teach::maxDeltas(capturedFrames(), k.meanx, k.meany, k.meanint, sensor.calcmode);
    showDeltas(d.colour, d.intensity);
}

// Works on a copy of the row and writes it back only after the checks, so a return of -1 means
// that the teach table was not touched. Otherwise the result is the taught row, counted from 0.
int TeachToTable()
{
    Sensor &sensor = CurrentSensor();
    Ui::TeachPanel &u = teachUi();
    // Without frames the means are zeros, and teaching them would wipe a
    // row the operator may have taught with care.
    if (counter() == 0) {
        MessagePopup(QStringLiteral("TEACH TO TABLE"),
                     QStringLiteral("No frame captured!\nCapture frames while the data transfer runs, then teach "
                                    "again. The table row was not changed."));
        return -1;
    }
    teach::MeanTeach t{};
    t.calcmode = sensor.calcmode;
    t.evalmode = sensor.evalmode;
    // The mean cells, not the variables: they are what the operator sees.
    t.meanx = GetTableCellVal(u.GridTpMean, kColX, 1);
    t.meany = GetTableCellVal(u.GridTpMean, kColY, 1);
    t.meanint = GetTableCellVal(u.GridTpMean, kColInt, 1);
    // The deviations are also taken from the display, so they belong to the same calculation as
    // the mean cells.
    t.deltaColour = static_cast<uint16_t>(u.DispTpMaxDeltaXY->value());
    t.deltaIntensity = static_cast<uint16_t>(u.DispTpMaxDeltaInt->value());
    t.colourChoice = ringValue(u.EditTpTeachCtoWith);
    t.intensityChoice = ringValue(u.EditTpTeachItoWith);
    t.colourValue = static_cast<uint16_t>(u.EditTpValueCto->value());
    t.intensityValue = static_cast<uint16_t>(u.EditTpValueIto->value());

    // The field counts from 0, the table from 1: an entry of 4 teaches table row 5, and 4 is
    // returned.
    const int row = u.EditTpRowNo->value() + 1;
    QTableWidget *table = ttUi().GridCtt;
    // Filled with the row as it stands, because teachMeanIntoRow needs the old tolerances for the
    // choice to keep them, and leaves column 5 alone in the triple modes.
    uint16_t cells[5];
    for (int c = 1; c <= 5; ++c)
        cells[c - 1] = GetTableCellVal(table, c, row);
    teach::teachMeanIntoRow(cells, t);
    // A tolerance narrower than the spread of the captured frames leaves
    // some of them outside the row's circle: the colour as captured would
    // not always be recognised. The operator decides, with the figures.
    const int toleranceColumn = teach::isPairMode(t.calcmode) ? 3 : 4;
    // Taken after teachMeanIntoRow, so this is the tolerance about to be written, not the one now
    // in the table.
    const uint16_t tolerance = cells[toleranceColumn - 1];
    // A deviation equal to the tolerance passes without a question. With the fixed 40 of
    // evaluation mode 2, 40 is accepted and 41 asks. The intensity deviation is not compared.
    if (t.deltaColour > tolerance) {
        const QTableWidgetItem *header = table->horizontalHeaderItem(toleranceColumn - 1);
        const QString text = QStringLiteral(" The captured colours changed more than the row's tolerance allows: \n"
                                            " %1 of the %2 frames: %3 \n %4 of row %5: %6 \n"
                                            " Frames as far from the mean would not be recognised as this row. \n"
                                            " Teach the mean all the same? ")
                                 .arg(u.LabelTpMaxDeltaXY->text())
                                 .arg(counter())
                                 .arg(t.deltaColour)
                                 .arg(header ? header->text() : QStringLiteral("TOL"))
                                 .arg(row - 1)
                                 .arg(tolerance);
        if (ConfirmLossPopup(QStringLiteral("TEACH TO TABLE"), text, QStringLiteral("TEACH ANYWAY"),
                             QStringLiteral("KEEP ROW")) != 1)
            return -1;
    }
    // The first write to the teach table, reached only once nothing can stop the teaching any
    // more.
    for (int c = 1; c <= 5; ++c)
        SetTableCellVal(table, c, row, cells[c - 1]);
    return row - 1;
}

void RegisterTeachPanelCallbacks()
{
    static const CallbackEntry entries[] = {
        {"ButtonTpCapture", CBF_ButtonTpCapture},       {"ButtonTpUndo", CBF_ButtonTpUndo},
        {"ButtonTpResetTable", CBF_ButtonTpResetTable}, {"ButtonTpTeachToTable", CBF_ButtonTpTeachToTable},
        {"ButtonTpClose", CBF_ButtonTpClose},           {"GridTpValues", CBF_GridTpValues},
    };
    RegisterCallbacks(entries);
}
