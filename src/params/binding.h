// Copying the parameter variables and the teach and group tables between
// the panels and the variables.
#pragma once

void GetPanelValues();
void SetPanelValues();
// The calculation mode from its ring: the one place that writes `calcmode`
// from the panel; every layout rule reads the variable.
void GetCalcmode();

// The number beside the POWER slider follows the slider (once per set of
// panels).
void ShowPowerNumber();
