// Table attributes: the indicator colour and the name of each teach-table
// row, kept on the PC only, with their files.
#pragma once

#include <QString>

// Row r's indicator colour in the teach, attribute and group tables.
void PaintRowIndicator(int r, int colour);
void SetRowColor();
// Manual mode lets the operator pick row colours; automatic mode takes
// them from teaching and shows the measured colour on the data panel.
void InitSrcPanel();
void SaveTableSettings();
void GetTableSettings();
void SetStartupArray();
// Paints sicolarr[0..30] into the indicator cells of the three tables.
void ApplyIndicatorColours();
// Start-up: the startup attribute file when there is one, then the colours.
void LoadStartupAttributes();

// The name of teach-table row r (0..30) as the attribute table holds it.
QString RowNameOnPanel(int r);

void RegisterAttributeCallbacks();
