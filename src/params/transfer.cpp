#include "params/transfer.h"

#include "core/image.h"
#include "core/link.h"
#include "core/transactions.h"
#include "params/binding.h"
#include "params/modes.h"
#include "params/unsentmarks.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"

void SendPara()
{
    GetPanelValues();
    CopyVarsToPP();
    const unsent::Image sent = VariablesImage();
    const bool eeprom = Panels().target == EEPROM;
    TransferStop stop;
    const bool ok = WriteParameters(eeprom, &stop);
    NoteTransferConfirmed(sent, stop);
    if (!ok) {
        ShowNote(transferStoppedText(true, eeprom, stop));
        SetPopupTimeout();
        return;
    }
    ShowNote(transferDoneText(true, eeprom, QTime::currentTime()));
}

void GetPara()
{
    CurrentLink().poll = 0;
    const bool eeprom = Panels().target == EEPROM;
    TransferStop stop;
    const bool ok = ReadParameters(eeprom, &stop);
    // Taken before the panel shows it: the modes may change what the panel
    // then holds, and that the sensor does not hold.
    const unsent::Image read = VariablesImage();
    if (!ok) {
        NoteReadConfirmed(read, eeprom, stop);
        ShowNote(transferStoppedText(false, eeprom, stop));
        SetPopupTimeout();
        return;
    }
    ShowReadParameters();
    NoteReadConfirmed(read, eeprom, stop);
    ShowNote(transferDoneText(false, eeprom, QTime::currentTime()));
}
