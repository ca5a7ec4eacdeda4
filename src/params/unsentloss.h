// Work that would throw away the values not sent (a read onto the panels,
// the end of the program, a reset of the colour teach table) asks first,
// before it takes the link or reads anything.
#pragma once

#include <QString>

// Which of the values not sent a piece of work overwrites.
enum class UnsentPart { All, TeachTable };

// How many of the values that differ from the sensor (the bar's count)
// lie in `part`.
int UnsentLossCount(UnsentPart part = UnsentPart::All);
// Whether `work` may go on: nothing not sent lies in `part`, these very
// values were saved to a parameter file or given up before, or the
// operator gives them up now. `work` tells what it does ("TRY TO CONNECT
// reads ..."). The default answer keeps them.
bool MayLoseUnsent(const QString &work, UnsentPart part = UnsentPart::All);
// The panels' values went into a parameter file: they are not lost.
void NoteUnsentSavedToFile();
// Nothing is unsent any more: what was saved or given up is history.
void ForgetSettledUnsent();
// The text of the question, for `count` values.
QString unsentLossText(int count, const QString &work);
