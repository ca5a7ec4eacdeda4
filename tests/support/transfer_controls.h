// The controls that could start a second transaction while one runs.
#pragma once

#include "ui/panels.h"

#include "ui_interface_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"

#include <vector>

inline std::vector<QWidget *> transferControls()
{
    Ui::MainPanel &m = mainUi();
    return {m.ButtonSend, m.ButtonGet, m.ButtonGo, m.SelectRAM, m.SelectEEPROM, m.SelectFILE,
            paraUi().Calcmode, interfaceUi().ButtonTryToConnect, interfaceUi().ButtonDiscard};
}
