// The places of the sensors one command talks to are the core's, shared
// with the window program's line (core/sensorplace.h).
#pragma once

#include "core/sensorplace.h"
