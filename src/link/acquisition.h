// The measuring loop and the line check after a connection was opened.
#pragma once

// Requests data frames until `run::poll` is cleared, handing each frame to
// the consumers the program registered.
void GetData();
// Stops the sensor's own sending, shows its identification text and reads
// its configuration.
void CheckComLine();
