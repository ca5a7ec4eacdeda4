/*
 * Puts a callback style of programming on top of Qt: panels and controls report plain event
 * numbers to functions registered by name. A Qt signal or a filtered mouse event goes to dispatch
 * with the control's id, which finds the bound control and calls its callback or shows its help.
 * Callbacks have to be registered before BindControlCallbacks runs on a panel, as the pointers are
 * copied then. Beside this stand popups that a script can answer, the main loop with its quit
 * flag, a clock, and helpers for rings, tables and button colours.
 */
#include "app/toolkit.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QThread>

#include <map>

// ---------------------------------------------------------------- panels

Panel::Panel(int handle, PanelCallbackPtr callback) : handle_(handle), callback_(callback) {}

void Panel::deliver(int event)
{
    if (callback_)
        callback_(handle_, event, nullptr, 0, 0);
}

void Panel::closeEvent(QCloseEvent *e)
{
    // The panel callback decides what closing means (hide, quit); the
    // window manager never destroys a panel behind the program's back.
    e->ignore();
    deliver(EVENT_CLOSE);
}

void Panel::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::RightButton)
        deliver(EVENT_RIGHT_CLICK);
    QWidget::mousePressEvent(e);
}

// ---------------------------------------------------------------- popups

namespace toolkit::script {
namespace {
// While set, the three popups open no window: they note the call in shownList, and the two that
// return a result take it from the queues.
bool scripted = false;
std::vector<Shown> shownList;
std::deque<int> confirmQueue;
std::deque<FileAnswer> fileQueue;
} // namespace
void enable(bool on) { scripted = on; }
bool enabled() { return scripted; }
std::vector<Shown> &shown() { return shownList; }
std::deque<int> &confirmAnswers() { return confirmQueue; }
std::deque<FileAnswer> &fileAnswers() { return fileQueue; }
void reset()
{
    shownList.clear();
    confirmQueue.clear();
    fileQueue.clear();
}
} // namespace toolkit::script

namespace script = toolkit::script;

static QWidget *dialogParent()
{
    QWidget *w = QApplication::activeWindow();
    return w;
}

void MessagePopup(const QString &title, const QString &text)
{
    if (script::enabled()) {
        script::shown().push_back({QStringLiteral("message"), title, text});
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, dialogParent());
    box.exec();
}

// Returns 1 for Yes and 0 for anything else. In a scripted run an empty queue counts as No, and a
// queued number is returned unchanged.
int ConfirmPopup(const QString &title, const QString &text)
{
    if (script::enabled()) {
        script::shown().push_back({QStringLiteral("confirm"), title, text});
        if (script::confirmAnswers().empty())
            return 0;
        const int answer = script::confirmAnswers().front();
        script::confirmAnswers().pop_front();
        return answer;
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, dialogParent());
    return box.exec() == QMessageBox::Yes ? 1 : 0;
}

// Returns 0 when nothing was chosen, 1 when the chosen file exists and 2 when it does not; *path
// is written only in the last two cases. A scripted result of 0 or less is passed through, while a
// positive one only means that a path was chosen: result 1 with a path that is not on the disk
// still returns 2.
int FileSelectPopup(const QString &defaultDirectory, const QString &defaultFileName, const QString &filter,
                    const QString &title, bool forSaving, QString *path)
{
    QString chosen;
    if (script::enabled()) {
        script::shown().push_back({QStringLiteral("file"), title, defaultFileName});
        if (script::fileAnswers().empty())
            return 0;
        const auto answer = script::fileAnswers().front();
        script::fileAnswers().pop_front();
        if (answer.result <= 0)
            return answer.result;
        chosen = answer.path;
    } else {
        const QString start = QDir(defaultDirectory).filePath(defaultFileName);
        const QString filters = filter + QStringLiteral(";;*");
        chosen = forSaving ? QFileDialog::getSaveFileName(dialogParent(), title, start, filters)
                           : QFileDialog::getOpenFileName(dialogParent(), title, start, filters);
        if (chosen.isEmpty())
            return 0;
    }
    if (path)
        *path = chosen;
    return QFileInfo::exists(chosen) ? 1 : 2;
}

// ------------------------------------------------------ event loop, clock

void ProcessSystemEvents() { QCoreApplication::processEvents(); }

void SetWaitCursor(bool on)
{
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

static QElapsedTimer &programClock()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

double Timer() { return static_cast<double>(programClock().nsecsElapsed()) * 1e-9; }

// Sleeps the calling thread, so it handles no events meanwhile; 0.25 becomes 250000 microseconds.
// The test keeps a negative time from being cast to an unsigned one.
void Delay(double seconds)
{
    if (seconds > 0)
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

// The main loop is our own QEventLoop, so that quitting ends it and nothing
// else: the local loops of a transaction still running below it unwind
// through the run flag, as the program expects.
static QPointer<QEventLoop> mainLoop;
static bool quitRequested = false;

int RunUserInterface()
{
    // Cleared at the start and not at the end, so QuitRequested still answers true for the steps
    // that follow the loop.
    quitRequested = false;
    QEventLoop loop;
    mainLoop = &loop;
    const int rc = loop.exec();
    mainLoop = nullptr;
    return rc;
}

// Sets the flag first, for code still running below the main loop to see; exec returns only after
// that code has unwound. With no main loop running, the flag is all that changes.
void QuitUserInterface()
{
    quitRequested = true;
    if (mainLoop)
        mainLoop->exit(0);
}

bool QuitRequested() { return quitRequested; }

// ------------------------------------------------------ rings and tables

int ringValue(const QComboBox *ring)
{
    const QVariant v = ring->currentData();
    return v.isValid() ? v.toInt() : ring->currentIndex();
}

// A value that no item carries leaves the selection alone. Changing the index this way does not
// emit activated, so the callback bound to that signal does not run.
void setRingValue(QComboBox *ring, int value)
{
    const int index = ring->findData(value);
    if (index >= 0)
        ring->setCurrentIndex(index);
}

void numberRingItems(QComboBox *ring)
{
    for (int i = 0; i < ring->count(); ++i)
        if (!ring->itemData(i).isValid())
            ring->setItemData(i, i);
}

// Columns and rows count from 1 here, column first, where Qt counts from 0, row first: column 2,
// row 3 is item(2, 1). A missing item is made on demand and then belongs to the table.
static QTableWidgetItem *cellItem(QTableWidget *table, int column, int row)
{
    QTableWidgetItem *item = table->item(row - 1, column - 1);
    if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row - 1, column - 1, item);
    }
    return item;
}

uint16_t GetTableCellVal(const QTableWidget *table, int column, int row)
{
    const QTableWidgetItem *item = table->item(row - 1, column - 1);
    return item ? static_cast<uint16_t>(item->data(Qt::EditRole).toUInt()) : 0;
}

void SetTableCellVal(QTableWidget *table, int column, int row, uint16_t value)
{
    QTableWidgetItem *item = cellItem(table, column, row);
    // An empty cell also reads as 0, so without the validity test writing 0 would leave it empty.
    // Storing an unsigned number rather than text is what makes WordCellDelegate offer its spin
    // box.
    if (item->data(Qt::EditRole).toUInt() != value || !item->data(Qt::EditRole).isValid())
        item->setData(Qt::EditRole, static_cast<uint>(value));
}

void SetTableCellBgColor(QTableWidget *table, int column, int row, int rgb)
{
    cellItem(table, column, row)->setBackground(QColor(QRgb(rgb & 0xFFFFFF)));
}

int GetTableCellBgColor(const QTableWidget *table, int column, int row)
{
    const QTableWidgetItem *item = table->item(row - 1, column - 1);
    if (!item || item->background().style() == Qt::NoBrush)
        return 0xFFFFFF;
    return static_cast<int>(item->background().color().rgb() & 0xFFFFFF);
}

static QTableWidgetItem *rowHeader(QTableWidget *table, int row)
{
    QTableWidgetItem *h = table->verticalHeaderItem(row - 1);
    if (!h) {
        h = new QTableWidgetItem(QString::number(row - 1));
        table->setVerticalHeaderItem(row - 1, h);
    }
    return h;
}

void SetTableRowLabelColor(QTableWidget *table, int row, int rgb)
{
    rowHeader(table, row)->setForeground(QColor(QRgb(rgb & 0xFFFFFF)));
}

int GetTableRowLabelColor(const QTableWidget *table, int row)
{
    const QTableWidgetItem *h = table->verticalHeaderItem(row - 1);
    if (!h || h->foreground().style() == Qt::NoBrush)
        return 0x000000;
    return static_cast<int>(h->foreground().color().rgb() & 0xFFFFFF);
}

void SetButtonColor(QWidget *button, int rgb)
{
    rgb &= 0xFFFFFF;
    // An unset property also converts to 0, so the validity test lets black be set the first time.
    // An unchanged colour returns early and spares the palette change.
    if (button->property("buttonColor").toInt() == rgb && button->property("buttonColor").isValid())
        return;
    button->setProperty("buttonColor", rgb);
    QPalette pal = button->palette();
    pal.setColor(QPalette::Button, QColor(QRgb(rgb)));
    button->setPalette(pal);
}

int GetButtonColor(const QWidget *button)
{
    const QVariant v = button->property("buttonColor");
    return v.isValid() ? v.toInt() : static_cast<int>(button->palette().color(QPalette::Button).rgb() & 0xFFFFFF);
}

// ------------------------------------------------------ callback adapter

namespace {

struct BoundControl {
    QPointer<QWidget> widget;
    int panel = 0;
    QString callbackName;
    CtrlCallbackPtr callback = nullptr;
    const HelpText *help = nullptr;
};

std::map<QString, CtrlCallbackPtr> &callbackTable()
{
    static std::map<QString, CtrlCallbackPtr> table;
    return table;
}

std::vector<BoundControl> &boundControls()
{
    // A control's id is its index here. Entries are not removed, so the ids held by signal
    // connections and event filters stay right.
    static std::vector<BoundControl> controls{BoundControl{}}; // id 0 is no control
    return controls;
}

QHash<const QWidget *, int> &controlIds()
{
    static QHash<const QWidget *, int> ids;
    return ids;
}

// Help takes precedence over the callback on a right click. Nothing may use c after the callback:
// it can load a panel, which adds to the vector and may move its elements.
void dispatch(int id, int event)
{
    const BoundControl &c = boundControls()[static_cast<size_t>(id)];
    if (event == EVENT_RIGHT_CLICK && c.help) {
        MessagePopup(QString::fromLatin1(c.help->title), QString::fromLatin1(c.help->text));
        return;
    }
    if (c.callback)
        c.callback(c.panel, id, event, nullptr, 0, 0);
}

// Right clicks and double clicks reach the control whichever of its inner
// widgets (the line edit of a spin box, the viewport of a table) got them.
class MouseForwarder : public QObject {
public:
    MouseForwarder(int id, QObject *parent) : QObject(parent), id_(id) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress) {
            auto *me = static_cast<QMouseEvent *>(e);
            if (me->button() == Qt::RightButton) {
                dispatch(id_, EVENT_RIGHT_CLICK);
                // Returning true ends the event here, so neither the widget nor the panel behind
                // it sees the right press; a double click is passed on, so the widget still reacts
                // to it.
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            auto *me = static_cast<QMouseEvent *>(e);
            if (me->button() == Qt::LeftButton)
                dispatch(id_, EVENT_LEFT_DOUBLE_CLICK);
        }
        return false;
    }

private:
    int id_;
};

void connectSignals(QWidget *w, int id)
{
    auto send = [id](int event) { dispatch(id, event); };
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        QObject::connect(b, &QAbstractButton::clicked, b, [b, send] {
            if (b->isCheckable())
                send(EVENT_VAL_CHANGED);
            send(EVENT_COMMIT);
        });
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        QObject::connect(c, &QComboBox::activated, c, [send] {
            send(EVENT_VAL_CHANGED);
            send(EVENT_COMMIT);
        });
        if (c->isEditable()) {
            // Typed text must not become an item, since it would carry no value and ringValue
            // would fall back to its position.
            c->setInsertPolicy(QComboBox::NoInsert);
            QObject::connect(c->lineEdit(), &QLineEdit::editingFinished, c, [send] { send(EVENT_COMMIT); });
        }
    } else if (auto *s = qobject_cast<QAbstractSpinBox *>(w)) {
        // editingFinished also comes when the focus leaves, so a commit does not prove that the
        // value changed.
        if (!s->isReadOnly())
            QObject::connect(s, &QAbstractSpinBox::editingFinished, s, [send] { send(EVENT_COMMIT); });
    } else if (auto *l = qobject_cast<QLineEdit *>(w)) {
        if (!l->isReadOnly())
            QObject::connect(l, &QLineEdit::editingFinished, l, [send] { send(EVENT_COMMIT); });
    } else if (auto *sl = qobject_cast<QAbstractSlider *>(w)) {
        QObject::connect(sl, &QAbstractSlider::sliderReleased, sl, [send] { send(EVENT_COMMIT); });
    } else if (auto *t = qobject_cast<QTableWidget *>(w)) {
        // Only an edit by the operator is a value change; cells written by
        // the program are not.
        QObject::connect(t->itemDelegate(), &QAbstractItemDelegate::commitData, t, [send] {
            // The view connected to this signal when the delegate was set, ahead of this
            // connection, so the cell already holds the new value when the callback reads it.
            send(EVENT_VAL_CHANGED);
            send(EVENT_COMMIT);
        });
    }
}

} // namespace

namespace {

// Numeric cells hold unsigned 16-bit words: their editor cannot go beyond
// 0..65535, so nothing the operator types wraps when it is read back.
class WordCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        const QVariant v = index.data(Qt::EditRole);
        if (v.isValid() && v.typeId() != QMetaType::QString) {
            auto *spin = new QSpinBox(parent);
            spin->setRange(0, 65535);
            spin->setFrame(false);
            spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
            return spin;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
};

} // namespace

void LimitTableCellsToWords(QTableWidget *table)
{
    // The table does not take ownership of a delegate, so the delegate is given the table as its
    // parent.
    table->setItemDelegate(new WordCellDelegate(table));
}

void RegisterCallbacks(const CallbackEntry *entries, int count)
{
    for (int i = 0; i < count; ++i)
        callbackTable()[QString::fromLatin1(entries[i].name)] = entries[i].callback;
}

void BindControlCallbacks(Panel *panel)
{
    const auto children = panel->findChildren<QWidget *>();
    for (QWidget *w : children) {
        // Skipping widgets that already have an id keeps a second run over the same panel from
        // connecting their signals twice.
        if (w->objectName().isEmpty() || controlIds().contains(w))
            continue;
        const QVariant prop = w->property("callback");
        const QString name = prop.isValid() ? prop.toString() : w->objectName();
        const auto found = callbackTable().find(name);
        const HelpText *help = FindHelpText(name);
        // A help text alone is enough to bind; the callback then stays null and dispatch only
        // shows the help.
        if (found == callbackTable().end() && !help)
            continue;
        const int id = static_cast<int>(boundControls().size());
        boundControls().push_back({w, panel->handle(), name,
                                   found == callbackTable().end() ? nullptr : found->second, help});
        controlIds().insert(w, id);
        connectSignals(w, id);
        auto *forwarder = new MouseForwarder(id, w);
        w->installEventFilter(forwarder);
        w->setContextMenuPolicy(Qt::PreventContextMenu);
        // Only inner widgets that exist now are covered; a cell editor made later is not filtered.
        for (QWidget *inner : w->findChildren<QWidget *>()) {
            inner->installEventFilter(forwarder);
            inner->setContextMenuPolicy(Qt::PreventContextMenu);
        }
    }
}
