/*
 * Passes the measuring calls on to the current sensor's loop; its line check reads the version
 * first, and only an answer leads on to the parameters and, with comecho 1, an enabled ACCEPT.
 */
#include "link/acquisition.h"

#include "core/link.h"
#include "core/measuring.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "params/transfer.h"
#include "ui/navigation.h"
#include "ui/panels.h"

#include "ui_interface_panel.h"

bool GetData(std::shared_ptr<void> hold)
{
    return StartMeasuringLoop(std::move(hold));
}

bool MeasuringLoopRuns()
{
    return CurrentSensor().measuring().running();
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
