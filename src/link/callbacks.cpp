/*
 * Turns events on the connection panel's controls into link operations. Edits to the protocol,
 * port or address withdraw ACCEPT and stop the automatic retries; the link's own settings stay as
 * they are until an attempt reads the panel. Work that uses the line first takes a LinkUse and
 * does nothing when it gets none. RegisterLinkCallbacks ties the handlers to their controls by
 * name, and each handler acts on one kind of event and returns 0.
 */
#include "link/callbacks.h"

#include "core/base.h"
#include "core/link.h"
#include "link/acquisition.h"
#include "link/connection.h"
#include "link/monitor.h"
#include "link/reconnect.h"
#include "link/search.h"
#include "params/unsentloss.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_colbig_panel.h"
#include "ui_grpbig_panel.h"
#include "ui_interface_panel.h"
#include "ui_recorder_panel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>

namespace
{

// A changed setting also ends the retries of a lost link: the operator is
// on his way to another one.
void dimAccept()
{
    // ACCEPT stays off until CheckComLine has had an answer from the sensor with the new settings.
    interfaceUi().ButtonAccept->setEnabled(false);
    StopReconnect();
}

int CBF_ButtonConnect(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Clearing poll ends the measuring loop. The settings are kept before the panel appears, so
    // DISCARD returns to what stood there before the operator's edits.
    CurrentLink().poll = 0;
    KeepConnectionSettings();
    ShowChildPanel(NAV_INTERFACE);
    return 0;
}

int CBF_EditCommunicationProtocol(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT) {
        // The fields shown depend on the protocol, so they are switched at once, ahead of any
        // attempt.
        InitConnectPanel();
        dimAccept();
    }
    return 0;
}

int CBF_EditSelectComPort(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        dimAccept();
    return 0;
}

int CBF_StringPortNumber(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        dimAccept();
    return 0;
}

int CBF_StringIpAdress(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT) {
        dimAccept();
        UpdateIpHistory();
    }
    return 0;
}

int CBF_ButtonTryToConnect(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT) {
        // The question comes before the link is taken, so the link is not held while the operator
        // makes up his mind.
        if (!MayLoseUnsent(tryToConnectWork()))
            return 0;
        // The token lives as long as this if statement, so it covers the whole attempt and is
        // given back right after it.
        if (LinkUse use{})
            TryToConnect();
    }
    return 0;
}

int CBF_ButtonLinkMonitor(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        OpenLinkMonitor();
    return 0;
}

int CBF_ButtonAccept(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT) {
        SaveCommunicationSettings();
        ShowChildPanel(NAV_PARA);
    }
    return 0;
}

int CBF_ButtonDiscard(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    if (!MayLoseUnsent(tryToConnectWork()))
        return 0;
    // Taken before anything is restored: when the link is busy, the panel keeps the operator's
    // edits. It is held until the return, over the attempt as well.
    LinkUse use;
    if (!use)
        return 0;
    RestoreConnectionSettings();
    dimAccept();
    InitConnectPanel();
    TryToConnect();
    return 0;
}

int CBF_EditID(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Cut to 99 characters once, so the three panels show the same text.
    const QString id = interfaceUi().EditID->text().left(99);
    colBigUi().DispID->setText(id);
    grpBigUi().DispID->setText(id);
    recUi().DispID->setText(id);
    return 0;
}

int CBF_CheckReconnect(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        SetReconnectEnabled(interfaceUi().CheckReconnect->isChecked());
    return 0;
}

int CBF_ButtonSearch(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT) {
        if (LinkUse use{})
            SearchForSensor();
    }
    return 0;
}

int CBF_TableSearchResults(int, int, int event, void *, int, int)
{
    if (event == EVENT_LEFT_DOUBLE_CLICK)
        ChooseSearchResult(interfaceUi().TableSearchResults->currentRow());
    return 0;
}

} // namespace

int CBF_INTERFACEP(int, int, void *, int, int)
{
    return 0;
}

void RegisterLinkCallbacks()
{
    // Static, so the table stays valid after this function has returned.
    static const CallbackEntry entries[] = {
        {"ButtonConnect", CBF_ButtonConnect},           {"EditCommunicationProtocol", CBF_EditCommunicationProtocol},
        {"EditSelectComPort", CBF_EditSelectComPort},   {"StringPortNumber", CBF_StringPortNumber},
        {"StringIpAdress", CBF_StringIpAdress},         {"ButtonTryToConnect", CBF_ButtonTryToConnect},
        {"ButtonLinkMonitor", CBF_ButtonLinkMonitor},   {"ButtonAccept", CBF_ButtonAccept},
        {"ButtonDiscard", CBF_ButtonDiscard},           {"EditID", CBF_EditID},
        {"CheckReconnect", CBF_CheckReconnect},         {"ButtonSearch", CBF_ButtonSearch},
        {"TableSearchResults", CBF_TableSearchResults},
    };
    RegisterCallbacks(entries);
}
