#include "params/callbacks.h"

#include "app/toolkit.h"

int CBF_PARAP(int, int, void *, int, int) { return 0; }

void RegisterParamsCallbacks() {}
