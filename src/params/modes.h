// The operating modes: what each mode shows, hides, dims and relabels.
#pragma once

void InitPanelCtrlAttr();
void InitPowerMode();
void InitEvalMode();
void InitCalcMode();
void InitExteach();
void InitTrigger();
void InitMaxVecNo();
void SetDispNames();
void DispVis();

// The teach table's columns carry the marking of the tolerances in use
// (TeachColumnMarked): evaluation mode 2 leaves the plane-tolerance column
// unmarked, because the sensor ignores it then.

// After parameters were read from the sensor or a file: the panel shows
// them and every mode is applied again.
void ShowReadParameters();
