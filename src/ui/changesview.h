// CHANGES in the event log window: the records of the change log as
// `vantor-cli log` prints them, oldest first and newest last, with the
// database they come from. Read again whenever it comes into view and
// after every record the program appended.
#pragma once

#include <QString>

class QWidget;

QWidget *CreateChangesView(QWidget *parent);
// Reads the records again into the view when there is one.
void RefreshChangesView();
// What the view shows; empty when there is none.
QString ChangesShown();
