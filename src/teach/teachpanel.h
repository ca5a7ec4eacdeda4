// Operations of the teach panel: capturing frames of the running transfer,
// their means and largest deviations, and teaching the means into a row of
// the colour teach table.
#pragma once

// Labels, visibility and dimming for the current `calcmode` and `evalmode`.
void InitTeachPanel();
// Shows the panel in step with the current modes.
void OpenTeachPanel();
// The frame consumer of the measuring loop: keeps the last complete frame
// for the next capture.
void TakeFrameForTeaching();
void CaptureFrame();
void UndoCapture();
void ResetTpTable();
void CalcMeanValues();
void CalcMaxDelta();
// Returns the row taught, -1 when nothing was taught.
int TeachToTable();
void RegisterTeachPanelCallbacks();
