#include "calib/callbacks.h"

#include "ui/toolkit.h"

int CBF_CALIBP(int, int, void *, int, int) { return 0; }

void RegisterCalibCallbacks() {}
