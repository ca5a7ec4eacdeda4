// The About box, opened from the brand block: what this program is, the
// versions it was built with, its licence and the sensor it talks to.
#pragma once

#include <QString>

class QWidget;

// The box's text; `sensorVersion` is the connected sensor's version text,
// empty when none is connected.
QString AboutText(const QString &sensorVersion);
// The version of project() in the top CMakeLists.txt.
QString ProgramVersion();
void OpenAboutBox();
QWidget *AboutBox(); // null while it is not open
// Clicks on the brand block open the box.
void MakeBrandBlockOpenAbout();
