#include "ui/toolkit.h"

#include "core/link.h"
#include "core/pendingrestore.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QThread>

#include <functional>
#include <map>
#include <optional>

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

static bool quitRequested = false;
static void endQuit();

namespace toolkit::script
{
namespace
{
bool scripted = false;
std::vector<Shown> shownList;
std::deque<int> confirmQueue;
std::deque<FileAnswer> fileQueue;
std::deque<std::optional<QString>> textQueue;
} // namespace
void enable(bool on)
{
    scripted = on;
}
bool enabled()
{
    return scripted;
}
std::vector<Shown> &shown()
{
    return shownList;
}
std::deque<int> &confirmAnswers()
{
    return confirmQueue;
}
std::deque<FileAnswer> &fileAnswers()
{
    return fileQueue;
}
std::deque<std::optional<QString>> &textAnswers()
{
    return textQueue;
}
void reset()
{
    shownList.clear();
    confirmQueue.clear();
    fileQueue.clear();
    textQueue.clear();
    // A test that ended the program leaves the next one a program that runs.
    endQuit();
}
} // namespace toolkit::script

namespace script = toolkit::script;

static void endQuit()
{
    quitRequested = false;
    restore::EndClose();
    CancelWaits(false);
}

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
    // The program is ending: nobody is there to press OK.
    if (quitRequested)
        return;
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, dialogParent());
    box.exec();
}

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
    if (quitRequested)
        return 0;
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, dialogParent());
    return box.exec() == QMessageBox::Yes ? 1 : 0;
}

int PromptPopup(const QString &title, const QString &text, QString *answer)
{
    if (script::enabled()) {
        script::shown().push_back({QStringLiteral("prompt"), title, text});
        if (script::textAnswers().empty() || !script::textAnswers().front()) {
            if (!script::textAnswers().empty())
                script::textAnswers().pop_front();
            return 0;
        }
        *answer = *script::textAnswers().front();
        script::textAnswers().pop_front();
        return 1;
    }
    if (quitRequested)
        return 0;
    QInputDialog box(dialogParent());
    box.setObjectName(QStringLiteral("PromptPopup"));
    box.setWindowTitle(title);
    box.setLabelText(text);
    box.setTextValue(*answer);
    box.setOkButtonText(QStringLiteral("OK"));
    box.setCancelButtonText(QStringLiteral("Cancel"));
    box.setMinimumWidth(380);
    if (auto *field = box.findChild<QLineEdit *>())
        field->setAccessibleName(text.section(QLatin1Char('\n'), 0, 0).trimmed());
    if (box.exec() != QDialog::Accepted)
        return 0;
    *answer = box.textValue();
    return 1;
}

int ConfirmLossPopup(const QString &title, const QString &text, const QString &goOn, const QString &keep)
{
    if (script::enabled())
        return ConfirmPopup(title, text);
    if (quitRequested)
        return 0;
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, dialogParent());
    QPushButton *lose = box.addButton(goOn, QMessageBox::DestructiveRole);
    QPushButton *kept = box.addButton(keep, QMessageBox::RejectRole);
    lose->setObjectName(QStringLiteral("ButtonLose"));
    kept->setObjectName(QStringLiteral("ButtonKeep"));
    box.setDefaultButton(kept);
    box.setEscapeButton(kept);
    box.exec();
    return box.clickedButton() == lose ? 1 : 0;
}

// The folder each kind of file was last chosen in, for this run.
static std::map<QString, QString> &lastFolders()
{
    static std::map<QString, QString> folders;
    return folders;
}

QString FileKind(const QString &filter)
{
    // The patterns, whatever the labels around them: "*.dat;;*.csv" and
    // "Record files (*.dat *.csv)" are one kind.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.[A-Za-z0-9_]+"));
    QStringList patterns;
    for (auto it = pattern.globalMatch(filter); it.hasNext();)
        patterns << it.next().captured().toLower();
    patterns.removeDuplicates();
    patterns.sort();
    return patterns.isEmpty() ? filter : patterns.join(QLatin1Char(' '));
}

QString FileDialogFolder(const QString &filter, const QString &defaultDirectory)
{
    const auto it = lastFolders().find(FileKind(filter));
    return it != lastFolders().end() && QFileInfo(it->second).isDir() ? it->second : defaultDirectory;
}

QString WithChosenSuffix(const QString &path, const QString &chosenFilter)
{
    if (!QFileInfo(path).suffix().isEmpty())
        return path;
    static const QRegularExpression single(QStringLiteral("^[^*]*\\*(\\.[A-Za-z0-9_]+)\\)?$"));
    const QRegularExpressionMatch m = single.match(chosenFilter.trimmed());
    return m.hasMatch() ? path + m.captured(1) : path;
}

int FileSelectPopup(const QString &defaultDirectory, const QString &defaultFileName, const QString &filter,
                    const QString &title, bool forSaving, QString *path)
{
    const QString folder = FileDialogFolder(filter, defaultDirectory);
    QString chosen;
    if (script::enabled()) {
        script::shown().push_back({QStringLiteral("file"), title, defaultFileName, folder, filter});
        if (script::fileAnswers().empty())
            return 0;
        const auto answer = script::fileAnswers().front();
        script::fileAnswers().pop_front();
        if (answer.result <= 0)
            return answer.result;
        chosen = answer.path;
    } else {
        const QString start = QDir(folder).filePath(defaultFileName);
        const QString filters = filter + QStringLiteral(";;*");
        QString chosenFilter;
        chosen = forSaving ? QFileDialog::getSaveFileName(dialogParent(), title, start, filters, &chosenFilter)
                           : QFileDialog::getOpenFileName(dialogParent(), title, start, filters, &chosenFilter);
        if (chosen.isEmpty())
            return 0;
        // A name typed without its ending gets the one of the kind chosen.
        if (forSaving)
            chosen = WithChosenSuffix(chosen, chosenFilter);
    }
    if (!chosen.isEmpty())
        lastFolders()[FileKind(filter)] = QFileInfo(chosen).absolutePath();
    if (path)
        *path = chosen;
    return QFileInfo::exists(chosen) ? 1 : 2;
}

void ForgetFileDialogFolders()
{
    lastFolders().clear();
}

// ------------------------------------------------------ event loop, clock

void SetWaitCursor(bool on)
{
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// The main loop is our own QEventLoop, so that quitting ends it and nothing
// else: the local loops of a transaction still running below it unwind
// through the run flag, as the program expects.
static QPointer<QEventLoop> mainLoop;

int RunUserInterface()
{
    // A close during start-up (the connection attempt waits in local loops
    // before this one runs) still ends the program.
    if (quitRequested)
        return 0;
    QEventLoop loop;
    mainLoop = &loop;
    const int rc = loop.exec();
    mainLoop = nullptr;
    return rc;
}

void QuitUserInterface()
{
    quitRequested = true;
    // A popup still open would hold the end up until someone answers it.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->isModal())
            d->reject();
    if (mainLoop)
        mainLoop->exit(0);
}

bool QuitRequested()
{
    return quitRequested;
}

// ------------------------------------------------------ rings and tables

int ringValue(const QComboBox *ring)
{
    const QVariant v = ring->currentData();
    return v.isValid() ? v.toInt() : ring->currentIndex();
}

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

namespace
{

struct BoundControl {
    QPointer<QWidget> widget;
    int panel = 0;
    QString callbackName;
    CtrlCallbackPtr callback = nullptr;
    const HelpText *help = nullptr;
    // Text of an edit field when it was last committed or got the focus:
    // Qt reports the end of editing on every loss of focus, and only a
    // change the operator made is a commit.
    QString committedText;
};

std::function<void(const QString &, int)> &eventObserver()
{
    static std::function<void(const QString &, int)> observer;
    return observer;
}

// The text of a control whose commit ends an edit; null for other kinds.
QString editText(const QWidget *w)
{
    if (auto *s = qobject_cast<const QAbstractSpinBox *>(w))
        return s->text();
    if (auto *c = qobject_cast<const QComboBox *>(w))
        return c->isEditable() ? c->currentText() : QString();
    if (auto *l = qobject_cast<const QLineEdit *>(w))
        return l->text();
    return QString();
}

std::map<QString, CtrlCallbackPtr> &callbackTable()
{
    static std::map<QString, CtrlCallbackPtr> table;
    return table;
}

std::vector<BoundControl> &boundControls()
{
    static std::vector<BoundControl> controls{BoundControl{}}; // id 0 is no control
    return controls;
}

QHash<const QWidget *, int> &controlIds()
{
    static QHash<const QWidget *, int> ids;
    return ids;
}

void dispatch(int id, int event, int eventData1 = 0, int eventData2 = 0)
{
    BoundControl &c = boundControls()[static_cast<size_t>(id)];
    if (event == EVENT_RIGHT_CLICK && c.help) {
        MessagePopup(QString::fromLatin1(c.help->title), QString::fromLatin1(c.help->text));
        return;
    }
    if (event == EVENT_COMMIT && c.widget)
        c.committedText = editText(c.widget);
    if (eventObserver())
        eventObserver()(c.callbackName, event);
    if (c.callback)
        c.callback(c.panel, id, event, nullptr, eventData1, eventData2);
}

// The end of an edit: a commit only when the text differs from the one
// last committed or found on entering the field.
void finishEdit(int id)
{
    const BoundControl &c = boundControls()[static_cast<size_t>(id)];
    if (c.widget && editText(c.widget) != c.committedText)
        dispatch(id, EVENT_COMMIT);
}

// Right clicks, double clicks, focus and the wheel reach the control
// whichever of its inner widgets (the line edit of a spin box, the viewport
// of a table) got them.
class ControlEventFilter : public QObject
{
  public:
    ControlEventFilter(int id, QObject *parent) : QObject(parent), id_(id) {}

  protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        BoundControl &c = boundControls()[static_cast<size_t>(id_)];
        if (e->type() == QEvent::FocusIn && c.widget) {
            c.committedText = editText(c.widget);
        } else if (e->type() == QEvent::Wheel) {
            // A ring whose commit may send to the sensor must not change
            // under a wheel that merely scrolls past it.
            auto *ring = qobject_cast<QComboBox *>(c.widget.data());
            if (ring && !ring->hasFocus()) {
                e->ignore();
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonPress) {
            auto *me = static_cast<QMouseEvent *>(e);
            if (me->button() == Qt::RightButton) {
                dispatch(id_, EVENT_RIGHT_CLICK);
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

// Only an edit by the operator reaches `handler`; cells written by the
// program do not.
void onCellEdited(QTableWidget *table, std::function<void(int column, int row)> handler);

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
        // The wheel turns a ring only once the operator has put the focus
        // on it, as a click or the tab key does.
        c->setFocusPolicy(Qt::StrongFocus);
        QObject::connect(c, &QComboBox::activated, c, [send] {
            send(EVENT_VAL_CHANGED);
            send(EVENT_COMMIT);
        });
        if (c->isEditable()) {
            c->setInsertPolicy(QComboBox::NoInsert);
            QObject::connect(c->lineEdit(), &QLineEdit::editingFinished, c, [id] { finishEdit(id); });
        }
    } else if (auto *s = qobject_cast<QAbstractSpinBox *>(w)) {
        if (!s->isReadOnly())
            QObject::connect(s, &QAbstractSpinBox::editingFinished, s, [id] { finishEdit(id); });
    } else if (auto *l = qobject_cast<QLineEdit *>(w)) {
        if (!l->isReadOnly())
            QObject::connect(l, &QLineEdit::editingFinished, l, [id] { finishEdit(id); });
    } else if (auto *sl = qobject_cast<QAbstractSlider *>(w)) {
        QObject::connect(sl, &QAbstractSlider::sliderReleased, sl, [send] { send(EVENT_COMMIT); });
    } else if (auto *t = qobject_cast<QTableWidget *>(w)) {
        // Only an edit by the operator is a value change; cells written by
        // the program are not.
        // The edited cell goes with the events as (column, row), counted
        // from 1. The delegate reports every edit it writes to the model:
        // an edit ended by moving to another cell never passes through the
        // delegate's commitData signal, and by then the current cell is
        // that other one.
        onCellEdited(t, [id](int column, int row) {
            dispatch(id, EVENT_VAL_CHANGED, column, row);
            dispatch(id, EVENT_COMMIT, column, row);
        });
    }
}

} // namespace

namespace
{

// Numeric cells hold unsigned 16-bit words: their editor cannot go beyond
// 0..65535, whether the cell holds a value yet or not, so nothing the
// operator types wraps or turns into 0 when it is read back. A column that
// only shows a colour has no value to edit.
class WordCellDelegate : public QStyledItemDelegate
{
  public:
    WordCellDelegate(QTableWidget *table) : QStyledItemDelegate(table), table_(table) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        switch (TableColumnKind(table_, index.column() + 1)) {
        case CellKind::Colour: return nullptr;
        case CellKind::Text: {
            QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
            // A form may cap its text cells where a file format needs it.
            const int maxLength = table_->property("textMaxLength").toInt();
            if (auto *line = qobject_cast<QLineEdit *>(editor); line && maxLength > 0)
                line->setMaxLength(maxLength);
            return editor;
        }
        case CellKind::Word: break;
        }
        auto *spin = new QSpinBox(parent);
        spin->setRange(0, 65535);
        spin->setFrame(false);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        return spin;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
            spin->setValue(static_cast<int>(std::min(index.data(Qt::EditRole).toUInt(), 65535u)));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
            spin->interpretText();
            model->setData(index, static_cast<uint>(spin->value()), Qt::EditRole);
        } else {
            QStyledItemDelegate::setModelData(editor, model, index);
        }
        if (edited_)
            edited_(index.column() + 1, index.row() + 1);
    }

    void setEditedHandler(std::function<void(int, int)> handler) { edited_ = std::move(handler); }

  private:
    QTableWidget *table_;
    std::function<void(int, int)> edited_;
};

void onCellEdited(QTableWidget *table, std::function<void(int, int)> handler)
{
    if (auto *delegate = dynamic_cast<WordCellDelegate *>(table->itemDelegate())) {
        delegate->setEditedHandler(std::move(handler));
        return;
    }
    // A table without our delegate: its commit signal is all there is.
    QObject::connect(table->itemDelegate(), &QAbstractItemDelegate::commitData, table,
                     [table, handler](QWidget *editor) {
                         const QModelIndex cell = table->indexAt(editor->geometry().center());
                         if (cell.isValid())
                             handler(cell.column() + 1, cell.row() + 1);
                     });
}

} // namespace

CellKind TableColumnKind(const QTableWidget *table, int column)
{
    // The form names its columns' kinds ("word word colour"); a table that
    // names none holds words only.
    const QStringList kinds = table->property("columnKinds").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString kind = column >= 1 && column <= kinds.size() ? kinds[column - 1] : QStringLiteral("word");
    if (kind == QLatin1String("colour"))
        return CellKind::Colour;
    if (kind == QLatin1String("text"))
        return CellKind::Text;
    return CellKind::Word;
}

void LimitTableCellsToWords(QTableWidget *table)
{
    table->setItemDelegate(new WordCellDelegate(table));
}

void toolkit::setEventObserver(std::function<void(const QString &, int)> observer)
{
    eventObserver() = std::move(observer);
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
        if (w->objectName().isEmpty() || controlIds().contains(w))
            continue;
        const QVariant prop = w->property("callback");
        const QString name = prop.isValid() ? prop.toString() : w->objectName();
        const auto found = callbackTable().find(name);
        const HelpText *help = FindHelpText(name);
        if (found == callbackTable().end() && !help)
            continue;
        const int id = static_cast<int>(boundControls().size());
        boundControls().push_back(
            {w, panel->handle(), name, found == callbackTable().end() ? nullptr : found->second, help, editText(w)});
        controlIds().insert(w, id);
        connectSignals(w, id);
        auto *forwarder = new ControlEventFilter(id, w);
        w->installEventFilter(forwarder);
        w->setContextMenuPolicy(Qt::PreventContextMenu);
        for (QWidget *inner : w->findChildren<QWidget *>()) {
            inner->installEventFilter(forwarder);
            inner->setContextMenuPolicy(Qt::PreventContextMenu);
        }
    }
}

bool IsBoundControl(const QWidget *control)
{
    return controlIds().contains(control);
}

QString BoundCallbackOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const auto it = controlIds().constFind(w);
        if (it != controlIds().constEnd())
            return boundControls()[static_cast<size_t>(it.value())].callbackName;
        if (w->isWindow())
            break;
    }
    return {};
}

bool ShowHelpOf(const QWidget *widget)
{
    // The focus may sit in an inner part of a control (the line edit of a
    // spin box, the viewport of a table).
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const auto it = controlIds().constFind(w);
        if (it != controlIds().constEnd()) {
            dispatch(it.value(), EVENT_RIGHT_CLICK);
            return true;
        }
        if (w->isWindow())
            break;
    }
    return false;
}
