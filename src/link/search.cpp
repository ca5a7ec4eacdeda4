/*
 * Asks each place the connection panel offers for a sensor, lists what came back and connects to
 * the one the operator chooses. SearchForSensor gives up the current link, gathers the targets
 * from the panel, runs the scan and puts its results both into the panels' state and into the
 * table. ChooseSearchResult takes a table row as an index into the kept results, so the two must
 * stay in the same order. InitSearch prepares the table and lets Enter lead to ChooseSearchResult.
 */
#include "link/search.h"

#include "core/link.h"
#include "core/scan.h"
#include "core/transport.h"
#include "link/connection.h"
#include "link/reconnect.h"
#include "params/unsentloss.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_interface_panel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

namespace
{

struct SearchResults {
    QList<ScanResult> results;
};

QList<ScanResult> &lastResults()
{
    return Panels().state<SearchResults>().results;
}

QStringList comboItems(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// What the panel offers: the ports the system lists and the device typed
// in the selector, the current address and the history with the port
// field's port.
QList<ScanTarget> panelTargets()
{
    Ui::InterfacePanel &ui = interfaceUi();
    QStringList devices = systemSerialDevices();
    const QString typed = ui.EditSelectComPort->currentText().trimmed();
    if (!typed.isEmpty())
        devices << typed;
    // The field's own text goes in beside the list entries, because an address just typed need not
    // be among the items comboItems returns.
    QStringList addresses{ui.StringIpAdress->currentText()};
    addresses << comboItems(ui.StringIpAdress);
    return scanTargets(devices, addresses, serverPortFromText(ui.StringPortNumber->text()));
}

// Rebuilds the table, one row per result in list order; an empty list empties it. clearContents
// drops the old cells but keeps the headings, and setItem hands each new cell to the table, which
// then owns it.
void showResults(const QList<ScanResult> &results)
{
    QTableWidget *table = interfaceUi().TableSearchResults;
    table->clearContents();
    table->setRowCount(static_cast<int>(results.size()));
    for (int row = 0; row < results.size(); ++row) {
        const ScanResult &r = results[row];
        const QString cells[] = {r.target.protocol == PROTOCOL_TCP ? QStringLiteral("TCP/IP") : QStringLiteral("RS232"),
                                 r.target.where(), r.text};
        for (int column = 0; column < 3; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            item->setToolTip(cells[column]);
            if (r.outcome != ScanOutcome::Answered)
                item->setForeground(QColor(0x70, 0x70, 0x70));
            else
                item->setFont([&] {
                    QFont f = table->font();
                    f.setBold(true);
                    return f;
                }());
            table->setItem(row, column, item);
        }
    }
    // A long answer wraps in its cell rather than being cut.
    table->resizeRowsToContents();
}

// Enter on a result takes it, as a double-click does, so that a place can
// be chosen from the keyboard.
class ChooseByKey : public QObject
{
  public:
    using QObject::QObject;

  protected:
    // Returning true ends the key here, so the table does not act on Enter as well; other keys go
    // on to it. With no current row currentRow() is -1, which ChooseSearchResult turns away.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        ChooseSearchResult(interfaceUi().TableSearchResults->currentRow());
        return true;
    }
};

} // namespace

void InitSearch()
{
    QTableWidget *table = interfaceUi().TableSearchResults;
    const QString byKey = QStringLiteral("ChooseSearchResultByKey");
    // The name marks a table that already has its filter, so calling this again adds no second
    // one. The filter is the table's child and goes with it.
    if (!table->findChild<QObject *>(byKey, Qt::FindDirectChildrenOnly)) {
        auto *filter = new ChooseByKey(table);
        filter->setObjectName(byKey);
        table->installEventFilter(filter);
    }
    QHeaderView *header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
}

void SearchForSensor()
{
    Ui::InterfacePanel &ui = interfaceUi();
    // The search needs the link: the one that was up is closed, and does
    // not come back by itself.
    NoteLinkTakenOver();
    // The bar follows the link from here: a GO now would only time out.
    ShowLinkState(eventlog::LinkState::NoLink, QStringLiteral("closed for SEARCH"));
    const QList<ScanTarget> targets = panelTargets();
    SetStatusText(QStringLiteral("SEARCH"));
    // Both are emptied before the scan: its progress callback lets events through, and a row of
    // the previous search chosen then could start a connection in the middle of this one.
    lastResults().clear();
    showResults({});
    const QList<ScanResult> results = ScanForSensors(targets, [&](int i, const ScanTarget &t) {
        // i counts from 0, so the first of 12 reads "Trying 1 of 12". The place is filled in last:
        // a %2 inside it, put in earlier, would be taken for a marker.
        ui.LabelSearch->setText(QStringLiteral("Trying %1 of %2: %3").arg(i + 1).arg(targets.size()).arg(t.where()));
        ProcessSystemEvents();
    });
    lastResults() = results;
    showResults(results);
    const auto answered = std::count_if(results.begin(), results.end(),
                                        [](const ScanResult &r) { return r.outcome == ScanOutcome::Answered; });
    ui.LabelSearch->setText(
        answered > 0
            ? QStringLiteral("%1 of %2 answered. Double-click one, or choose it and press Enter, to take its settings.")
                  .arg(answered)
                  .arg(results.size())
            : QStringLiteral("None of the %1 places tried answered.").arg(results.size()));
    SetStatusText(QStringLiteral("SEARCH: %1 OF %2 ANSWERED").arg(answered).arg(results.size()));
}

void ChooseSearchResult(int row)
{
    if (row < 0 || row >= lastResults().size())
        return;
    const ScanResult r = lastResults()[row];
    if (r.outcome != ScanOutcome::Answered)
        return;
    // Asked before the link is claimed or a field is changed, so a no leaves the settings as they
    // were.
    if (!MayLoseUnsent(tryToConnectWork()))
        return;
    LinkUse use;
    if (!use)
        return;
    Ui::InterfacePanel &ui = interfaceUi();
    if (r.target.protocol == PROTOCOL_TCP) {
        setRingValue(ui.EditCommunicationProtocol, PROTOCOL_TCP);
        ui.StringIpAdress->setEditText(r.target.host);
        ui.StringPortNumber->setText(QString::number(r.target.port));
    } else {
        setRingValue(ui.EditCommunicationProtocol, PROTOCOL_RS232);
        // findText gives -1 for a device that is not in the list; its name then goes into the edit
        // field instead.
        const int index = ui.EditSelectComPort->findText(r.target.device);
        if (index >= 0)
            ui.EditSelectComPort->setCurrentIndex(index);
        else
            ui.EditSelectComPort->setEditText(r.target.device);
    }
    InitConnectPanel();
    ui.ButtonAccept->setEnabled(false);
    TryToConnect();
}
