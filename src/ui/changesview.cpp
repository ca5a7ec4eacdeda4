/*
 * Builds the read-only list of sensor writes and fills it from the change log. CreateChangesView
 * leaves its widgets in one static View, through which the refresh and ChangesShown reach them, so
 * the view created last is the one they serve. A refresh does nothing while the view is hidden;
 * each show runs one, which brings in the records appended meanwhile.
 */
#include "ui/changesview.h"

#include "ui/changejournal.h"
#include "ui/widgets.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

namespace
{

struct View {
    // These pointers turn null when Qt deletes the widgets, so a refresh after the window has gone
    // returns early.
    QPointer<QWidget> widget;
    QPointer<QLabel> summary;
    QPointer<QPlainTextEdit> text;
};

View &view()
{
    static View v;
    return v;
}

} // namespace

QWidget *CreateChangesView(QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("ChangesView"));
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    auto *summary = new QLabel(w);
    summary->setObjectName(QStringLiteral("ChangesSummary"));
    summary->setAccessibleName(QStringLiteral("Change log"));
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *text = new QPlainTextEdit(w);
    text->setObjectName(QStringLiteral("ChangesText"));
    text->setAccessibleName(QStringLiteral("CHANGES"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    col->addWidget(summary);
    col->addWidget(text, 1);
    onEveryShow(w, [] { RefreshChangesView(); });
    view() = {w, summary, text};
    return w;
}

void RefreshChangesView()
{
    View &v = view();
    if (!v.widget || !v.widget->isVisible())
        return;
    QString warning;
    const auto records = changejournal::records(&warning);
    // `shown` stays empty when the log cannot be read, so old records do not remain beside the
    // error.
    QString summary, shown;
    if (!records) {
        summary = QStringLiteral("The change log cannot be read: %1").arg(warning);
    } else {
        for (const changelog::Record &r : *records)
            shown += changelog::toText(r);
        // The path is filled in last, so a "%2" inside it is not taken for a place to fill.
        summary = records->isEmpty()
                      ? QStringLiteral("No writes to a sensor recorded yet in %1").arg(changejournal::file())
                      : QStringLiteral("%1 %2, oldest first, from %3")
                            .arg(records->size())
                            .arg(records->size() == 1 ? QStringLiteral("write to a sensor")
                                                      : QStringLiteral("writes to sensors"))
                            .arg(changejournal::file());
    }
    v.summary->setText(summary);
    v.summary->setAccessibleDescription(summary);
    // Setting the same text again would lose the operator's selection and scroll position, so an
    // unchanged list is left alone.
    if (v.text->toPlainText() != shown) {
        v.text->setPlainText(shown);
        // The newest record is the last: it is what the operator looks for.
        v.text->verticalScrollBar()->setValue(v.text->verticalScrollBar()->maximum());
    }
    v.text->setAccessibleDescription(summary);
}

QString ChangesShown()
{
    return view().text ? view().text->toPlainText() : QString();
}
