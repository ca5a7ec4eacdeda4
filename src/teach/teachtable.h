// Operations of the colour teach table panel. None of them talks to the
// sensor: the table reaches it only with the next parameter send.
#pragma once

#include <cstdint>

class Sensor;

// Writes the last measured colour and default tolerances into the row of
// the No.: field; returns that row, or -1 with a note on the bar while the
// data panel's values are blank after a change of calculation mode.
int TeachDataTo();
// A colour has been taught into `row`: when MAXCOL-No. leaves that row out,
// the operator is told (the bar each time, a message once).
void NoteTaughtRow(int row);
// Sets every value cell to 1; indicator colours and groups stay.
void ResetTable();
// Moves the tolerance columns when the calculation mode changed from
// `fromMode` to `calcmode` between the pair and the triple modes. Must run
// before the new mode is sent or labelled.
void SortTableTolerance(uint16_t fromMode);
// The teach table and the group table into `ctt` and `groupbuf`, and back.
void ReadTeachTables(Sensor &sensor);
void ReadTeachTables(); // on CurrentSensor()
void ShowTeachTables(Sensor &sensor);
void ShowTeachTables(); // on CurrentSensor()
