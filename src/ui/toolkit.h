// The user-interface operations the rest of the program relies on: popups,
// event processing, the seconds clock, table and ring access, and the
// callback convention of every control and panel. Tests replace the popups
// with a script (see toolkit::script) and read back every popup shown.
#pragma once

#include "core/base.h" // Timer, Delay, ProcessSystemEvents

#include <QString>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QTableWidget;

// Events delivered to callbacks.
enum : int {
    EVENT_COMMIT = 1,
    EVENT_VAL_CHANGED = 2,
    EVENT_LEFT_DOUBLE_CLICK = 4,
    EVENT_RIGHT_CLICK = 5,
    EVENT_CLOSE = 11,
    EVENT_DISCARD = 16,
};

using CtrlCallbackPtr = int (*)(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
using PanelCallbackPtr = int (*)(int panel, int event, void *callbackData, int eventData1, int eventData2);

// A panel: one top-level or embedded window built from a .ui form. Its
// panel callback receives the close event (the window itself never closes
// on its own) and right clicks on the panel's background.
class Panel : public QWidget
{
    Q_OBJECT
  public:
    Panel(int handle, PanelCallbackPtr callback);
    int handle() const { return handle_; }
    void deliver(int event);

  protected:
    void closeEvent(QCloseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

  private:
    int handle_;
    PanelCallbackPtr callback_;
};

// Popups. Titles and texts are shown exactly as given.
void MessagePopup(const QString &title, const QString &text);
int ConfirmPopup(const QString &title, const QString &text);
// A line of text asked for: 1 with it in *answer (which the field starts
// with), 0 when cancelled. Scripted from textAnswers (an empty queue or a
// nullopt cancels).
int PromptPopup(const QString &title, const QString &text, QString *answer);
// A question where going on loses something: `keep` is the default button
// and what Escape or closing the box answers; 1 only when the operator
// chose `goOn`. Scripted like ConfirmPopup (an empty queue keeps).
int ConfirmLossPopup(const QString &title, const QString &text, const QString &goOn, const QString &keep);
// Returns 1 for an existing file, 2 for a new one, 0 when cancelled; the
// chosen path goes to *path. The dialog opens in the folder a file of the
// same kind (the same patterns in `filter`) was last chosen in during this
// run, and in `defaultDirectory` before that.
int FileSelectPopup(const QString &defaultDirectory, const QString &defaultFileName, const QString &filter,
                    const QString &title, bool forSaving, QString *path);
// The kind of file a filter stands for: its patterns, sorted.
QString FileKind(const QString &filter);
// Where the dialog of `filter` opens.
QString FileDialogFolder(const QString &filter, const QString &defaultDirectory);
// `path` with the ending of the filter chosen ("*.csv") when it has none.
QString WithChosenSuffix(const QString &path, const QString &chosenFilter);
void ForgetFileDialogFolders();

void SetWaitCursor(bool on);

int RunUserInterface();
void QuitUserInterface();
bool QuitRequested();

// Values of the controls the Parts call rings, numerics and tables.
int ringValue(const QComboBox *ring);
void setRingValue(QComboBox *ring, int value);
// Gives the items of a ring the values 0..n-1 unless they carry one already.
void numberRingItems(QComboBox *ring);
// Table cells, addressed (column, row), both counted from 1.
uint16_t GetTableCellVal(const QTableWidget *table, int column, int row);
void SetTableCellVal(QTableWidget *table, int column, int row, uint16_t value);
void SetTableCellBgColor(QTableWidget *table, int column, int row, int rgb);
int GetTableCellBgColor(const QTableWidget *table, int column, int row);
// What a table column holds, as its form names it in the property
// "columnKinds": unsigned 16-bit words (the default), free text, or only a
// background colour that the operator does not edit.
enum class CellKind { Word, Text, Colour };
CellKind TableColumnKind(const QTableWidget *table, int column);
// Gives a table's word cells an editor limited to 0..65535 and its colour
// cells none. Call before the table's callbacks are bound.
void LimitTableCellsToWords(QTableWidget *table);
void SetTableRowLabelColor(QTableWidget *table, int row, int rgb);
int GetTableRowLabelColor(const QTableWidget *table, int row);
void SetButtonColor(QWidget *button, int rgb);
int GetButtonColor(const QWidget *button);

// The callback adapter: gives every named control of a panel the callback
// registered under its name (or its "callback" property) and turns Qt's
// signals and mouse events into the callback events.
struct CallbackEntry {
    const char *name; // control name = callback name without CBF_
    CtrlCallbackPtr callback;
};
void RegisterCallbacks(const CallbackEntry *entries, int count);
template <int N> void RegisterCallbacks(const CallbackEntry (&entries)[N])
{
    RegisterCallbacks(entries, N);
}
void BindControlCallbacks(Panel *panel);
// Whether a control has a callback or a help text bound to it.
bool IsBoundControl(const QWidget *control);
// What a right click on the control that holds `widget` does (its help
// text); false when `widget` belongs to no bound control.
bool ShowHelpOf(const QWidget *widget);
// The callback name (without CBF_) of the control that holds `widget`;
// empty when it belongs to no bound control.
QString BoundCallbackOf(const QWidget *widget);
// Help text of a callback (name without CBF_); empty when it has none.
struct HelpText {
    const char *callback;
    const char *title;
    const char *text;
};
const HelpText *FindHelpText(const QString &callbackName);

namespace toolkit
{
// Sees every event the adapter delivers to a callback (name without CBF_),
// before the callback runs; for tests and diagnostics. Empty to stop.
void setEventObserver(std::function<void(const QString &callbackName, int event)> observer);
} // namespace toolkit

namespace toolkit::script
{
// While enabled, popups are not shown: message popups are recorded,
// confirm and file popups take their answers from the queues (confirm
// answers 0 and file popups cancel when their queue is empty).
struct Shown {
    QString kind; // "message", "confirm" or "file"
    QString title;
    QString text;
    QString directory = {}; // where a file popup opens
    QString filter = {};    // the kinds of file it offers
};
struct FileAnswer {
    int result;
    QString path;
};
void enable(bool on);
bool enabled();
std::vector<Shown> &shown();
std::deque<int> &confirmAnswers();
std::deque<FileAnswer> &fileAnswers();
std::deque<std::optional<QString>> &textAnswers();
void reset();
} // namespace toolkit::script
