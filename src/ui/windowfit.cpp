#include "ui/windowfit.h"

#include "ui/panels.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace windowfit
{

QSize sizeAfterClose(const QSize &before, const QSize &grownTo, const QSize &now, const QSize &needed)
{
    const QSize wanted = now == grownTo ? before : now;
    return wanted.expandedTo(needed);
}

QRect placeInRoom(const QRect &room, const QMargins &frame, const QPoint &at, const QSize &wanted)
{
    const QSize inner = room.size().shrunkBy(frame);
    const QSize size = wanted.boundedTo(inner).expandedTo(QSize(1, 1));
    // `at` is where the frame's corner is; it is moved only as far as
    // needed to bring the frame inside.
    const QSize outer = size.grownBy(frame);
    const int x = std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - outer.width()));
    const int y = std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height()));
    return {QPoint(x, y), size};
}

} // namespace windowfit

ContentScrollArea::ContentScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

QSize ContentScrollArea::sizeHint() const
{
    // Qt's own hint stops at a few dozen lines of text, which would make
    // the window open with its content scrolled for no reason.
    const QWidget *content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    const int f = 2 * frameWidth();
    return content->sizeHint().expandedTo(content->minimumSizeHint()) + QSize(f, f);
}

bool ContentScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // The content sits in the viewport, outside every layout: when it
    // wants another size, the window's layout hears of it only from here.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

QScrollArea *ScrollPanelAreas(QWidget *mainPanel)
{
    auto *outer = qobject_cast<QBoxLayout *>(mainPanel->layout());
    auto *areas = mainPanel->findChild<QBoxLayout *>(QStringLiteral("PanelAreaLayout"));
    const int index = outer && areas ? outer->indexOf(areas) : -1;
    if (index < 0)
        return nullptr;
    outer->takeAt(index);
    areas->setParent(nullptr);
    areas->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("PanelAreaContent"));
    content->setLayout(areas); // takes the work and data areas with it
    auto *scroll = new ContentScrollArea(mainPanel);
    scroll->setObjectName(QStringLiteral("PanelScroll"));
    scroll->setWidget(content);
    outer->insertWidget(index, scroll, 1);
    return scroll;
}

void FitWindowToScreen(QWidget *window, const QSize &wanted)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    // Before the window is on the screen its frame is not known yet: a
    // title bar and thin borders are what most desktops put around it.
    QMargins frame;
    if (window->isVisible()) {
        const QRect outer = window->frameGeometry(), inner = window->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    } else {
        const int border = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
        frame = QMargins(border, window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border);
    }
    const QRect place = windowfit::placeInRoom(screen->availableGeometry(), frame, window->pos(), wanted);
    if (place.size() != window->size())
        window->resize(place.size());
    if (place.topLeft() != window->pos())
        window->move(place.topLeft());
}

namespace
{

struct Growth {
    QPointer<QWidget> window;
    QSize before, grownTo;
};

// The larger views open in this set's windows, each with the size to go
// back to.
struct Growths {
    std::map<std::string, Growth> g;
};

std::map<std::string, Growth> &growths()
{
    return Panels().state<Growths>().g;
}

} // namespace

// Innermost first, so that the window's minimum is made of its panels' new
// ones.
void SettleLayouts(QWidget *window)
{
    std::vector<std::pair<int, QLayout *>> layouts;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->layout() || w->isHidden() || w->isWindow())
            continue;
        int depth = 0;
        for (QWidget *p = w; p && p != window; p = p->parentWidget())
            ++depth;
        layouts.emplace_back(depth, w->layout());
    }
    std::stable_sort(layouts.begin(), layouts.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &l : layouts)
        l.second->activate();
    // What a scroll area's content now asks for reaches the window's
    // layout only through the scroll area.
    for (ContentScrollArea *scroll : window->findChildren<ContentScrollArea *>())
        scroll->updateGeometry();
    if (QLayout *l = window->layout())
        l->activate();
}

void ShowLargerView(QWidget *window, const char *view, const std::function<void()> &show)
{
    auto it = growths().find(view);
    // Shown again while open: the size to go back to stays the first one.
    const bool open = it != growths().end() && it->second.window == window;
    const QSize before = open ? it->second.before : window->size();
    show();
    SettleLayouts(window);
    // The view's content scrolls in the window; where the screen has room
    // the window grows to show it whole.
    const QSize hint = window->sizeHint();
    if (hint.width() > window->width() || hint.height() > window->height())
        FitWindowToScreen(window, window->size().expandedTo(hint));
    growths()[view] = {window, before, window->size()};
}

void CloseLargerView(QWidget *window, const char *view, const std::function<void()> &hide)
{
    hide();
    SettleLayouts(window);
    const auto it = growths().find(view);
    if (it == growths().end() || it->second.window != window)
        return;
    const Growth g = it->second;
    growths().erase(it);
    const QSize size = windowfit::sizeAfterClose(g.before, g.grownTo, window->size(), window->minimumSizeHint());
    if (size != window->size())
        window->resize(size);
}
