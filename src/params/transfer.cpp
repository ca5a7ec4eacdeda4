#include "params/transfer.h"

#include "core/image.h"
#include "core/link.h"
#include "core/transactions.h"
#include "params/binding.h"
#include "params/modes.h"
#include "ui/navigation.h"

uint16_t target = RAM;

void SendPara()
{
    GetPanelValues();
    CopyVarsToPP();
    if (!WriteParameters(target == EEPROM))
        SetPopupTimeout();
}

void GetPara()
{
    CurrentLink().poll = 0;
    if (!ReadParameters(target == EEPROM)) {
        SetPopupTimeout();
        return;
    }
    ShowReadParameters();
}
