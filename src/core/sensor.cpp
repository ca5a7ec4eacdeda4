#include "core/sensor.h"

namespace {

Sensor *currentSensor = nullptr;

} // namespace

Sensor::Sensor() = default;

Sensor::~Sensor()
{
    if (currentSensor == this)
        currentSensor = nullptr;
}

Sensor &CurrentSensor()
{
    if (!currentSensor)
        currentSensor = new Sensor; // the process's own, kept to its end
    return *currentSensor;
}

void SetCurrentSensor(Sensor *sensor) { currentSensor = sensor; }
