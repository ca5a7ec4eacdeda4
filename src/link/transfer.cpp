/*
 * Writes the whole configuration to the sensor or reads it back, one frame at a time: the general
 * parameters first, then each row. SendPara has each frame confirmed by an echo through
 * sendWithEcho and CheckEcho, while GetPara takes its data replies through Befehl3plus4. They
 * share comecho: a missing or wrong reply goes to SetPopupTimeout, which clears it, and the row
 * loops stop on 0.
 */
#include "link/transfer.h"

#include "app/shell.h"
#include "app/toolkit.h"
#include "link/acquisition.h"
#include "link/commands.h"
#include "link/frame.h"
#include "link/link.h"
#include "params/binding.h"
#include "params/image.h"
#include "params/modes.h"

#include "app/panels.h"

uint16_t target = RAM;
uint16_t comecho = 0;

// The reply's first word must be the fixed bytes 00 AA; only the bytes after it are compared with
// the request. With n = 9 those are bytes 2 to 17, so both buffers must hold at least 2 * n bytes.
bool EchoMatches(const uint8_t *reply, const uint8_t *request, int n)
{
    if (reply[0] != 0x00 || reply[1] != 0xAA)
        return false;
    for (int i = 2; i < 2 * n; ++i)
        if (reply[i] != request[i])
            return false;
    return true;
}

void SetPopupTimeout()
{
    run::poll = 0;
    comecho = 0;
    SetStatusText(QStringLiteral("TIMEOUT"));
    ShowChildPanel(NAV_INTERFACE);
}

void CheckEcho(int n)
{
    WaitForFrame(kReplyTimeout);
    if (bytesToRead != 0) {
        SetPopupTimeout();
        return;
    }
    comecho = EchoMatches(szReadBuf, szWriteBuf, n) ? 1 : 0;
    if (comecho == 0)
        SetPopupTimeout();
}

// One request whose reply is an echo. Over TCP the wait is armed right
// after the write: nothing is processed in between, so no byte is lost.
static void sendWithEcho(uint16_t command, uint16_t start, int echoWords)
{
    order = command;
    FillTxBuf(command, start, 0, 0);
    SendFrame();
    if (comprotocol == PROTOCOL_TCP)
        ArmTcpWait();
    CheckEcho(echoWords);
}

void SendPara()
{
    GetPanelValues();
    CopyVarsToPP();
    FlushLink();
    sendWithEcho(frame::kWriteGeneral, 0, 18);
    if (comecho == 0)
        return;
    for (uint16_t r = 0; r < anzVec; ++r) {
        ProcessSystemEvents();
        sendWithEcho(frame::kWriteRow, r, 9);
        if (comecho == 0)
            return;
    }
    // Comes after the last row's echo, so a transfer that broke off never has a partly written set
    // stored.
    if (target == EEPROM) {
        sendWithEcho(frame::kStoreEeprom, 0, 2);
        // The sensor needs the time to program its EEPROM, echo or not.
        PauseProcessingEvents(0.5);
    }
}

void Befehl3plus4()
{
    FlushLink();
    if (comprotocol == PROTOCOL_TCP)
        ArmTcpWait();
    SendFrame();
    WaitForFrame(kReplyTimeout);
    if (bytesToRead == 0) {
        GetRxBufPara();
        CopyPPtoVars();
    } else {
        SetPopupTimeout();
    }
}

void GetPara()
{
    run::poll = 0;
    // Befehl3plus4 clears comecho on a time-out but never sets it. Without this start value, a 0
    // left by an earlier failure would end a RAM read after its first row.
    comecho = 1;
    FlushLink();
    if (target == EEPROM) {
        sendWithEcho(frame::kLoadEeprom, 0, 2);
        if (comecho == 0)
            return;
    }
    order = frame::kReadGeneral;
    FillTxBuf(frame::kReadGeneral, 0, 0, 0);
    Befehl3plus4();
    for (uint16_t r = 0; r < anzVec; ++r) {
        order = frame::kReadRow;
        FillTxBuf(frame::kReadRow, r, 0, 0);
        Befehl3plus4();
        if (comecho == 0)
            return;
    }
    ShowReadParameters();
}
