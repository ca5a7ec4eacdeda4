/*
 * Keeps the pointer to the sensor in use, making one on first demand.
 */
#include "core/sensor.h"

#include "core/measuring.h"
#include "core/recorderstate.h"

namespace
{

Sensor *currentSensor = nullptr;

} // namespace

Sensor::Sensor() : recorder_(std::make_unique<RecorderState>()), measuring_(std::make_unique<MeasuringLoop>(*this)) {}

Sensor::~Sensor()
{
    // Only the current sensor clears the pointer; destroying another one must leave the current
    // one set.
    if (currentSensor == this)
        currentSensor = nullptr;
}

Sensor &CurrentSensor()
{
    if (!currentSensor)
        currentSensor = new Sensor; // the process's own, kept to its end
    return *currentSensor;
}

void SetCurrentSensor(Sensor *sensor)
{
    currentSensor = sensor;
}
