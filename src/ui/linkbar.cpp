/*
 * Builds the link status row (lamp, state text, last note, unsent changes, log button) and the
 * event log window, and keeps both in step with the session's event log. Callers report through
 * free functions; link states pass through a wording step and then to the lamp, while
 * ShowLinkState and ShowNote also append their text to the log. Everything shares one Bar record
 * and one Log obtained from Panels(), so a state reported before the row exists is remembered and
 * painted when CreateLinkBar runs. Until a first connection is recorded, a lost link is presented
 * as no link yet.
 */
#include "ui/linkbar.h"

#include "core/checkedsave.h"
#include "ui/changesview.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTime>
#include <QVBoxLayout>

namespace
{

struct Bar {
    // QPointers turn null when Qt deletes the widget, so the functions below test them and the
    // record may outlive its widgets.
    QPointer<QWidget> widget;
    QPointer<QLabel> lamp, state, note, changes;
    // Kept apart from the widgets: it is updated even when there is no row, and CreateLinkBar
    // paints from it.
    eventlog::LinkState shown = eventlog::LinkState::NoLink;
    bool linked = false; // a sensor was connected in this run
    QPointer<QDialog> logWindow;
    QPointer<QPlainTextEdit> logView;
};

Bar &bar()
{
    return Panels().state<Bar>();
}

QString lampColour(eventlog::LinkState s)
{
    switch (s) {
    case eventlog::LinkState::Connected:
    case eventlog::LinkState::Restored: return QStringLiteral("#1fa03a");
    case eventlog::LinkState::Retrying:
    case eventlog::LinkState::Busy: return QStringLiteral("#e0a000");
    case eventlog::LinkState::Lost: return QStringLiteral("#d02020");
    // NoLink leaves the switch and gets the grey below.
    case eventlog::LinkState::NoLink: break;
    }
    return QStringLiteral("#808080");
}

void setLamp(eventlog::LinkState s, const QString &text)
{
    Bar &b = bar();
    if (!b.lamp)
        return;
    b.lamp->setStyleSheet(
        QStringLiteral("background:%1; border:1px solid #404040; border-radius:7px;").arg(lampColour(s)));
    b.lamp->setAccessibleDescription(text);
    b.state->setText(text);
    b.state->setAccessibleDescription(text);
}

// True while a missing link is the normal starting condition. Lost counts too, because a first
// attempt that fails has lost nothing; Retrying and Busy keep their own wording and colour.
bool beforeFirstLink(eventlog::LinkState s)
{
    return !bar().linked && (s == eventlog::LinkState::NoLink || s == eventlog::LinkState::Lost);
}

// Before the first link the detail is trimmed and appended: " port in use " gives "No link yet:
// port in use", and a blank detail gives just "No link yet".
QString stateText(eventlog::LinkState s, const QString &detail, int attempt)
{
    if (!beforeFirstLink(s))
        return eventlog::linkStateText(s, detail, attempt);
    const QString d = detail.trimmed();
    return d.isEmpty() ? QStringLiteral("No link yet") : QStringLiteral("No link yet: %1").arg(d);
}

// Replaces the whole view with the current log text, and does nothing while the log window is
// closed.
void refreshLogView()
{
    Bar &b = bar();
    if (b.logView)
        b.logView->setPlainText(QString::fromUtf8(EventLog().text()));
}

void saveLog()
{
    QString path;
    // A result of zero or less, or an empty path, ends the save without a message. The path is
    // tested second because the popup fills it in.
    if (FileSelectPopup(ProgramDirectory(), QStringLiteral("events.txt"), QStringLiteral("*.txt"),
                        QStringLiteral("Save event log"), true, &path) <= 0 ||
        path.isEmpty())
        return;
    QString why;
    if (!saveFileChecked(path, EventLog().text(), &why)) {
        MessagePopup(QStringLiteral("ATTENTION!"),
                     QStringLiteral("The event log could not be saved to\n%1\n\n%2").arg(path, why));
        return;
    }
    // ShowNote logs this line after the file was written, so the saved copy does not contain it.
    ShowNote(QStringLiteral("Event log saved: %1").arg(path));
}

} // namespace

QWidget *CreateLinkBar(QWidget *parent)
{
    Bar &b = bar();
    // Asking again with the same parent returns the existing row. Another parent gets a new row,
    // and the stored pointers move to it.
    if (b.widget && b.widget->parent() == parent)
        return b.widget;
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("LinkBar"));
    w->setAccessibleName(QStringLiteral("Link status"));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(6, 2, 6, 2);
    auto *lamp = new QLabel(w);
    lamp->setObjectName(QStringLiteral("LinkLamp"));
    lamp->setFixedSize(14, 14);
    lamp->setAccessibleName(QStringLiteral("Link lamp"));
    auto *state = new QLabel(w);
    state->setObjectName(QStringLiteral("LinkStateText"));
    state->setAccessibleName(QStringLiteral("Link state"));
    state->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *note = new QLabel(w);
    note->setObjectName(QStringLiteral("LinkNote"));
    note->setAccessibleName(QStringLiteral("Last action"));
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *changes = new QLabel(w);
    changes->setObjectName(QStringLiteral("UnsentChanges"));
    changes->setAccessibleName(QStringLiteral("Changes not sent"));
    changes->setStyleSheet(QStringLiteral("color:#b05000; font-weight:bold;"));
    auto *log = new QPushButton(QStringLiteral("EVENT LOG"), w);
    log->setObjectName(QStringLiteral("ButtonEventLog"));
    log->setAccessibleName(QStringLiteral("EVENT LOG"));
    QObject::connect(log, &QPushButton::clicked, w, OpenEventLog);
    // Long texts (an opening error with its reason) wrap rather than make
    // the window wider than the screen.
    for (QLabel *text : {state, note})
        text->setWordWrap(true);
    row->addWidget(lamp);
    row->addWidget(state, 3);
    row->addSpacing(16);
    row->addWidget(note, 2);
    row->addWidget(changes);
    row->addWidget(log);
    b.widget = w;
    b.lamp = lamp;
    b.state = state;
    b.note = note;
    b.changes = changes;
    // Must follow the assignments above, since setLamp paints through the stored pointers. The
    // text is rebuilt without the detail of the earlier report.
    setLamp(b.shown, stateText(b.shown, {}, 0));
    return w;
}

QWidget *LinkBar()
{
    return bar().widget;
}

eventlog::Log &EventLog()
{
    return Panels().state<eventlog::Log>();
}

void LogEvent(const QString &text)
{
    EventLog().add(text);
    refreshLogView();
}

// With no link so far, Lost with detail "timeout" shows a grey lamp, stores NoLink and logs "No
// link yet: timeout". After Connected or Restored has set linked, the same call shows the red lamp
// and stores Lost.
void ShowLinkState(eventlog::LinkState state, const QString &detail, int attempt)
{
    const QString text = stateText(state, detail, attempt);
    if (beforeFirstLink(state))
        state = eventlog::LinkState::NoLink;
    if (state == eventlog::LinkState::Connected || state == eventlog::LinkState::Restored)
        bar().linked = true;
    bar().shown = state;
    setLamp(state, text);
    LogEvent(text);
}

// Puts back a state with its finished text: nothing is logged and Lost is not turned into NoLink.
// A connected state still sets linked, so later losses are reported as losses.
void RestoreLinkState(eventlog::LinkState state, const QString &text)
{
    if (state == eventlog::LinkState::Connected || state == eventlog::LinkState::Restored)
        bar().linked = true;
    bar().shown = state;
    setLamp(state, text);
}

void ResetLinkBar()
{
    // Cleared before the text is made, because stateText reads it to choose "No link yet". The
    // note, the unsent changes and the log are left as they are.
    bar().linked = false;
    bar().shown = eventlog::LinkState::NoLink;
    setLamp(bar().shown, stateText(bar().shown, {}, 0));
}

eventlog::LinkState ShownLinkState()
{
    return bar().shown;
}

QString LinkStateShown()
{
    return bar().state ? bar().state->text() : QString();
}

void ShowNote(const QString &text)
{
    Bar &b = bar();
    if (b.note) {
        b.note->setText(text);
        b.note->setAccessibleDescription(text);
    }
    // Outside the check above, so a note is logged even when no row exists to show it.
    LogEvent(text);
}

QString NoteShown()
{
    return bar().note ? bar().note->text() : QString();
}

// Neither logs the text nor changes the stored state, so ShownLinkState gives the same answer
// during the work.
void ShowLinkBusy(const QString &what)
{
    Bar &b = bar();
    const QString text = eventlog::linkStateText(eventlog::LinkState::Busy, what);
    // Only the note: the lamp keeps telling the state of the link.
    if (b.note) {
        b.note->setText(text);
        b.note->setAccessibleDescription(text);
    }
}

void ShowUnsentChanges(int count, const QString &details)
{
    Bar &b = bar();
    if (!b.changes)
        return;
    const QString text = eventlog::unsentChangesText(count);
    b.changes->setText(text);
    b.changes->setAccessibleDescription(text);
    // A count of zero or less removes the old tooltip, so stale details do not linger.
    b.changes->setToolTip(count > 0 ? details : QString());
}

QString UnsentChangesShown()
{
    return bar().changes ? bar().changes->text() : QString();
}

void OpenEventLog()
{
    Bar &b = bar();
    if (!b.logWindow) {
        auto *d = new QDialog(b.widget ? b.widget->window() : nullptr);
        d->setObjectName(QStringLiteral("EventLogWindow"));
        d->setWindowTitle(QStringLiteral("EVENT LOG"));
        // Closing deletes the dialog, which nulls logWindow and logView; the next call then builds
        // a new one. While it is open, a further call only refreshes and raises it.
        d->setAttribute(Qt::WA_DeleteOnClose);
        auto *col = new QVBoxLayout(d);
        auto *view = new QPlainTextEdit(d);
        view->setObjectName(QStringLiteral("EventLogText"));
        view->setAccessibleName(QStringLiteral("Event log"));
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        view->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
        // The session's events, and every write to a sensor in the change log.
        auto *tabs = new QTabWidget(d);
        tabs->setObjectName(QStringLiteral("EventLogTabs"));
        tabs->addTab(view, QStringLiteral("EVENTS"));
        tabs->addTab(CreateChangesView(d), QStringLiteral("CHANGES"));
        col->addWidget(tabs);
        auto *buttons = new QHBoxLayout;
        auto *save = new QPushButton(QStringLiteral("SAVE"), d);
        save->setObjectName(QStringLiteral("ButtonSaveEventLog"));
        auto *clear = new QPushButton(QStringLiteral("CLEAR"), d);
        clear->setObjectName(QStringLiteral("ButtonClearEventLog"));
        auto *close = new QPushButton(QStringLiteral("CLOSE"), d);
        close->setObjectName(QStringLiteral("ButtonCloseEventLog"));
        buttons->addWidget(save);
        buttons->addWidget(clear);
        buttons->addStretch(1);
        buttons->addWidget(close);
        col->addLayout(buttons);
        QObject::connect(save, &QPushButton::clicked, d, saveLog);
        QObject::connect(clear, &QPushButton::clicked, d, [] {
            EventLog().clear();
            refreshLogView();
        });
        QObject::connect(close, &QPushButton::clicked, d, &QDialog::close);
        // SAVE and CLEAR are the session's events'; the change log is kept.
        QObject::connect(tabs, &QTabWidget::currentChanged, d, [save, clear](int index) {
            // Index 0 is EVENTS because that tab is added first; changing the tab order means
            // changing this test. Both buttons start enabled, which suits the tab shown at
            // opening.
            save->setEnabled(index == 0);
            clear->setEnabled(index == 0);
        });
        // Wide enough for a change record's line.
        d->resize(900, 440);
        b.logWindow = d;
        b.logView = view;
    }
    // Runs for new and already open windows alike, so a fresh view is filled before it is shown.
    refreshLogView();
    b.logWindow->show();
    b.logWindow->raise();
}
