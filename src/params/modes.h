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
