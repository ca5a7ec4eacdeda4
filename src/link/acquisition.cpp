#include "link/acquisition.h"

#include "app/panels.h"
#include "app/toolkit.h"
#include "display/dataview.h"
#include "display/history.h"
#include "link/commands.h"
#include "link/frame.h"
#include "link/link.h"
#include "link/transfer.h"
#include "params/image.h"

#include "ui_interface_panel.h"

#include <cstring>

namespace run {
uint16_t poll = 0;
}
char version[40];

void GetDataFrame()
{
    FlushLink();
    if (comprotocol == PROTOCOL_TCP)
        ArmTcpWait();
    SendFrame(kWriteTimeoutMs);
    WaitForFrame(kReplyTimeout);
}

void GetData()
{
    FlushLink();
    run::poll = 1;
    while (run::poll == 1) {
        order = frame::kDataRequest;
        FillTxBuf(frame::kDataRequest, 0, 0, 0);
        GetDataFrame();
        if (bytesToRead == 0) {
            GetRxBufData();
            CopyDatatoVars();
            // The calibration panel's live displays join here once
            // white-light calibration exists.
            SetPanelData();
            ShowGraph();
        } else {
            SetPopupTimeout();
        }
        ProcessSystemEvents();
        // The pause between requests sleeps in the event loop, so the
        // window and STOP stay alive and no core is spent waiting.
        PauseProcessingEvents(0.010);
    }
}

void StopAutoSend()
{
    order = frame::kAutoSend;
    FillTxBuf(frame::kAutoSend, 0, 0, 0);
    FlushLink();
    SendFrame();
}

void CheckComLine()
{
    StopAutoSend();
    PauseProcessingEvents(0.1);
    order = frame::kVersion;
    FillTxBuf(frame::kVersion, 0, 0, 0);
    FlushLink();
    if (comprotocol == PROTOCOL_TCP) {
        ArmTcpWait();
        SendFrame(kVersionWriteTimeoutMs);
        WaitForFrame(5.0);
    } else {
        dataSize = 0;
        SendFrame();
        WaitForFrame(kReplyTimeout);
    }
    if (bytesToRead != 0) {
        SetPopupTimeout();
        return;
    }
    std::memset(version, 0, sizeof version);
    std::memcpy(version, szReadBuf, frame::kBytes);
    SetStatusText(QString::fromLatin1(version));
    GetPara();
    if (comecho == 1)
        interfaceUi().ButtonAccept->setEnabled(true);
}
