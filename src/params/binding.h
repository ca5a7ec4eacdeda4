// Copying the parameter variables and the teach and group tables between
// the panels and the variables.
#pragma once

void GetPanelValues();
void SetPanelValues();
