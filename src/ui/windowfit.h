// A window that grew for a larger view (the signal graph panel in place of
// the data panel, the displays of the three-sides view) goes back to its
// size when that view closes, so that no empty space is left where the
// view was.
#pragma once

#include <QSize>
#include <functional>

class QWidget;

namespace windowfit {

// The size a window takes when a view that made it grow closes: the size
// it had before the view opened (`before`), unless the operator resized it
// while the view was open (it is no longer `grownTo`), in which case it
// keeps the operator's size; never smaller than its content now needs.
QSize sizeAfterClose(const QSize &before, const QSize &grownTo, const QSize &now, const QSize &needed);

} // namespace windowfit

// Runs `show` for the view named `view` and notes the window's size before
// and after it.
void ShowLargerView(QWidget *window, const char *view, const std::function<void()> &show);
// Runs `hide` for that view and gives the window the size the rule says.
void CloseLargerView(QWidget *window, const char *view, const std::function<void()> &hide);
