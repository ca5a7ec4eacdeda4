// The values on the parameter panel, the colour teach table and the group
// table that differ from what the sensor was last confirmed to hold: marked
// on their controls and cells, counted on the link bar.
#pragma once

#include "core/frame.h"
#include "core/unsent.h"

#include <array>

class QTableWidget;
class QWidget;

// The control of each general parameter, in image order; null where the
// word has none (frei15, frei16).
std::array<QWidget *, frame::kGeneralWords> generalControls();

// What the sensor holds as far as the transfers told.
unsent::SensorCopy &ConfirmedSensor();
// What Send would write now, and what the parameter variables and tables
// hold; neither changes the variables.
unsent::Image PanelImage();
unsent::Image VariablesImage();

// A Send of `image`, or a Get that read `image`, ended at `stop`
// (TransferStop::None: it went through).
void NoteTransferConfirmed(const unsent::Image &image, const TransferStop &stop);
// A Get from the RAM or (`eeprom`) the EEPROM that read `image` ended at
// `stop`. A read of the EEPROM loads it into the RAM first, so after a load
// that may have happened the RAM is known only as far as it was read.
void NoteReadConfirmed(const unsent::Image &image, bool eeprom, const TransferStop &stop);
// The sensor was read to hold `ram` beside the panels (not into them): that
// is what it is confirmed to hold now. Returns how many values on the
// panels differ from it.
int NoteSensorHolds(const unsent::Image &ram);

// Follows every change of the controls and cells concerned (once the panels
// exist); the marks follow soon after, in the event loop.
void WatchUnsentChanges();
// The marks and the count now.
void RefreshUnsentMarks();
int UnsentChangeCount();
bool MarkedUnsent(const QWidget *control);
bool CellMarkedUnsent(const QTableWidget *table, int column, int row);
