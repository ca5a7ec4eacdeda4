// The brand block in the top strip of the main panel.
#pragma once

#include <QString>

void ShowLogo(int variant);
void ShowInfoText1(const QString &text, int left, int top, int pointSize);
void ShowInfoText2(const QString &text, int left, int top, int pointSize);
void ShowInfoText3(const QString &text, int left, int top, int pointSize);
