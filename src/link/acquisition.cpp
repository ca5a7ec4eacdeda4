#include "link/acquisition.h"

#include "core/link.h"
#include "core/transactions.h"
#include "params/transfer.h"
#include "ui/navigation.h"
#include "ui/panels.h"

#include "ui_interface_panel.h"

void GetData()
{
    FlushLink();
    CurrentLink().poll = 1;
    while (CurrentLink().poll == 1) {
        if (GetDataFrame())
            HandFrameToConsumers();
        else
            SetPopupTimeout();
        ProcessSystemEvents();
        // The pause between requests sleeps in the event loop, so the
        // window and STOP stay alive and no core is spent waiting.
        PauseProcessingEvents(0.010);
    }
}

void CheckComLine()
{
    if (!ReadVersion()) {
        SetPopupTimeout();
        return;
    }
    SetStatusText(QString::fromLatin1(CurrentLink().version));
    GetPara();
    if (CurrentLink().comecho == 1)
        interfaceUi().ButtonAccept->setEnabled(true);
}
