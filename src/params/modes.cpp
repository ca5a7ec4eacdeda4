#include "params/modes.h"
// WIP: replaced by the operating-mode logic.
void InitPanelCtrlAttr() {}
void InitPowerMode() {}
void InitEvalMode() {}
void InitCalcMode() {}
void InitExteach() {}
void InitTrigger() {}
void InitMaxVecNo() {}
void SetDispNames() {}
void DispVis() {}
