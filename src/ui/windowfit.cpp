#include "ui/windowfit.h"

#include "ui/panels.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>
#include <map>
#include <string>

namespace windowfit {

QSize sizeAfterClose(const QSize &before, const QSize &grownTo, const QSize &now, const QSize &needed)
{
    const QSize wanted = now == grownTo ? before : now;
    return wanted.expandedTo(needed);
}

} // namespace windowfit

namespace {

struct Growth {
    QPointer<QWidget> window;
    QSize before, grownTo;
};

// The larger views open in this set's windows, each with the size to go
// back to.
struct Growths {
    std::map<std::string, Growth> g;
};

std::map<std::string, Growth> &growths() { return Panels().state<Growths>().g; }

// The layouts take in what was shown or hidden now, not when the event
// loop next comes by, innermost first, so that the window's minimum is
// made of its panels' new ones: the sizes read right after are the real
// ones.
void settle(QWidget *window)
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
    if (QLayout *l = window->layout())
        l->activate();
}

} // namespace

void ShowLargerView(QWidget *window, const char *view, const std::function<void()> &show)
{
    auto it = growths().find(view);
    // Shown again while open: the size to go back to stays the first one.
    const bool open = it != growths().end() && it->second.window == window;
    const QSize before = open ? it->second.before : window->size();
    show();
    settle(window);
    growths()[view] = {window, before, window->size()};
}

void CloseLargerView(QWidget *window, const char *view, const std::function<void()> &hide)
{
    hide();
    settle(window);
    const auto it = growths().find(view);
    if (it == growths().end() || it->second.window != window)
        return;
    const Growth g = it->second;
    growths().erase(it);
    const QSize size = windowfit::sizeAfterClose(g.before, g.grownTo, window->size(), window->minimumSizeHint());
    if (size != window->size())
        window->resize(size);
}
