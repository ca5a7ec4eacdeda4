// The colour teach table (`ctt`) and the colour group table (`groupbuf`) as
// the sensor holds them: members of the sensor (core/sensor.h).
#pragma once

#include "core/sensor.h"
