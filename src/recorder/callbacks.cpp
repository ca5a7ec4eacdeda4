#include "recorder/callbacks.h"

#include "ui/toolkit.h"

int CBF_RECP(int, int, void *, int, int) { return 0; }

void RegisterRecorderCallbacks() {}
