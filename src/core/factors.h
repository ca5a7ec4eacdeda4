// White-light calibration factors (1024 = 1.0), the figures of the
// calibration measurement, and the cube-root table that travels to the
// sensor with the factors: members of the sensor (core/sensor.h).
#pragma once

#include "core/sensor.h"
