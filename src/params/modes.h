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

// Whether a teach-table column (1 to 5) carries the marking of a tolerance
// in use: a bold header. Evaluation mode 2 leaves the plane-tolerance
// column unmarked, with a grey header, because the sensor ignores it then.
bool TeachColumnMarked(int column);

// After parameters were read from the sensor or a file: the panel shows
// them and every mode is applied again.
void ShowReadParameters();
