// The signal graph panel: the course of each measured signal over the
// frames of a recording, one signal shown at a time, all seven fed always.
// Fed by the recorder only.
#pragma once

#include "display/signalgraph_logic.h"

// Said inside the plot while no recorded frame is in it.
inline constexpr char kSignalGraphEmptyHint[] =
    "Only a recording draws here.\nStart one on the RECORDER panel; GO alone leaves this graph empty.";

// Empties the seven graphs and starts the sample numbers at 0 again.
void InitPanelGraph();
// The current values: into the seven displays, one segment onto each graph.
void SetPanelGraphData();
// Shows the graph the SIGNAL selector chooses, hides the other six.
void SetGraphVisible();
// The graph panel in place of the data panel, and back.
void ShowSignalGraphPanel();
void CloseSignalGraphPanel();

// For tests: the courses as recorded, and the points each graph holds.
const signalgraph::Course &signalCourse();
int graphPointCount(int signal);
bool graphShown(int signal);
bool SignalGraphHintShown();
