// What ties the subsystems together: the builders of the fourteen panels,
// the link's messages to the operator, and the consumers of each frame the
// measuring loop receives.
#pragma once

class SensorLink;

void RegisterPanelBuilders();
// Status texts to both status displays, the server's disconnect as a popup,
// the wait cursor while connecting; DISCARD's settings kept whenever the
// connection panel comes up.
void ConnectLinkToPanels();
// The same for one sensor's link of the line: while another sensor is
// chosen, its texts are not the panels' and its loss is its row's.
void ConnectLinkToPanels(SensorLink &link);
// The data panel and its charts take every frame the measuring loop
// receives; the other live views join as they come.
void RegisterFrameConsumers();
