// Send and Get of the whole configuration between the panels and the
// sensor's RAM or EEPROM.
#pragma once

#include <cstdint>

// Source or target of Send and Get: the main panel's choice of RAM, EEPROM
// or FILE (TransferTarget), is the panel set's `target`.

// The panels' values into the sensor (target RAM or EEPROM).
void SendPara();
// The sensor's configuration onto the panels, every mode applied again.
void GetPara();
