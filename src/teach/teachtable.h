// Operations of the colour teach table panel. None of them talks to the
// sensor: the table reaches it only with the next parameter send.
#pragma once

// Writes the last measured colour and default tolerances into the row of
// the No.: field.
void TeachDataTo();
// Sets every value cell to 1; indicator colours and groups stay.
void ResetTable();
// Moves the tolerance columns when the calculation mode on the parameter
// panel changes between the pair and the triple modes. Must run before the
// new mode is sent or labelled, since it compares against `calcmode`.
void SortTableTolerance();
