// What a screen reader or another assistive tool learns from the panels:
// every control is called by its caption, and every painted display tells
// the value it shows.
#pragma once

#include <QString>

class QObject;
class QWidget;

// Names each control under `panel` after its caption label, the label that
// names it as its buddy in the form. A name the form gives a control itself
// stays.
void NameControlsAfterLabels(QWidget *panel);

// The caption as it is read out: without the mnemonic marks of a label.
QString CaptionName(const QString &labelText);

// A painted display's value as text, asked for only when an assistive tool
// reads it, so that showing a value costs nothing more.
using AccessibleValueText = QString (*)(const QObject *display);

// Makes the displays of class `className` (its metaobject's name) report
// `text` as their value. The lamps, patches, bars, numbers and big display
// labels of this layer are registered by InstallDisplayAccessibility; the
// graphs are registered by the layer that draws them.
void RegisterAccessibleValue(const char *className, AccessibleValueText text);

// Installs the accessibility of the painted displays. Idempotent.
void InstallDisplayAccessibility();

// Tells an active assistive tool that `display` shows a new value; nothing
// at all when none listens.
void NotifyValueShown(QObject *display);
