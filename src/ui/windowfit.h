// A window that grew for a larger view (the signal graph panel in place of
// the data panel, the displays of the three-sides view) goes back to its
// size when that view closes, so that no empty space is left where the
// view was.
#pragma once

#include <QMargins>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <functional>

class QWidget;

namespace windowfit
{

// The size a window takes when a view that made it grow closes: the size
// it had before the view opened (`before`), unless the operator resized it
// while the view was open (it is no longer `grownTo`), in which case it
// keeps the operator's size; never smaller than its content now needs.
QSize sizeAfterClose(const QSize &before, const QSize &grownTo, const QSize &now, const QSize &needed);

// Where a window of `wanted` size with `frame` around it goes in the
// screen's free area `room`: as large as wanted but, frame included,
// never beyond the room, and moved in where it would stick out.
QRect placeInRoom(const QRect &room, const QMargins &frame, const QPoint &at, const QSize &wanted);

} // namespace windowfit

// A scroll area that asks for all the room its content would like, so a
// window sized to its hint shows everything, yet needs no more than its
// scroll bars: the window can be smaller than its content and the content
// keeps its own minimum size, scrolled rather than squashed.
class ContentScrollArea : public QScrollArea
{
    Q_OBJECT
  public:
    explicit ContentScrollArea(QWidget *parent = nullptr);
    QSize sizeHint() const override;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Moves the main panel's work and data areas into one ContentScrollArea,
// in their place, so the rows above them (GO, STOP) and the bar below stay
// in sight however small the window is. Returns the scroll area.
QScrollArea *ScrollPanelAreas(QWidget *mainPanel);

// Lets the layouts of `window` take in what was shown or hidden now, not
// when the event loop next comes by, so its size hints are the real ones.
void SettleLayouts(QWidget *window);

// Gives `window` the size `wanted`, within the available area of its
// screen, its frame included.
void FitWindowToScreen(QWidget *window, const QSize &wanted);

// Runs `show` for the view named `view`, lets the window grow for it
// as far as the screen has room, and notes the window's size before and
// after it.
void ShowLargerView(QWidget *window, const char *view, const std::function<void()> &show);
// Runs `hide` for that view and gives the window the size the rule says.
void CloseLargerView(QWidget *window, const char *view, const std::function<void()> &hide);
