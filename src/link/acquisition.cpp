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
    MeasuringLoop::Run run;
    run.frame = [](Sensor &) {
        HandFrameToConsumers();
        return true;
    };
    run.ended = [](LoopEnd why) {
        // After the link was given back, from the event loop: the time-out
        // handling may open a popup.
        if (why == LoopEnd::NoReply)
            SetPopupTimeout();
    };
    run.hold = std::move(hold);
    return CurrentSensor().measuring().start(std::move(run));
}

bool MeasuringLoopRuns() { return CurrentSensor().measuring().running(); }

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
