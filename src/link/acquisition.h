// The measuring loop and the line check after a connection was opened.
#pragma once

#include <memory>

// Starts CurrentSensor()'s measuring loop and returns: it requests data
// frames until `poll` is cleared, hands each frame to the consumers the
// program registered, and runs the time-out handling when a reply does not
// come. `hold` (the press's LinkUse) is kept until the loop has ended;
// without one the loop takes the link itself. False when it did not start
// (the link is taken, or a loop runs).
bool GetData(std::shared_ptr<void> hold = {});
// Whether CurrentSensor()'s measuring loop runs.
bool MeasuringLoopRuns();
// Stops the sensor's own sending, shows its identification text and reads
// its configuration.
void CheckComLine();
