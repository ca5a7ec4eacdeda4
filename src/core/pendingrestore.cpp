#include "core/pendingrestore.h"

#include "core/base.h"
#include "core/link.h"
#include "core/transactions.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace restore
{

namespace
{

struct Entry {
    int id;
    Action action;
    bool owned; // its PendingRestore still lives
    std::function<void()> endWork;
};
std::vector<Entry> entries;
int nextId = 1;
bool closing = false;
double closeEnds = 0; // Timer() at which the close's bound is over
QPointer<QTimer> boundTimer;

std::vector<Entry>::iterator find(int id)
{
    return std::find_if(entries.begin(), entries.end(), [id](const Entry &e) { return e.id == id; });
}

} // namespace

PendingRestore::PendingRestore(QString doing, QString ifNot, std::function<bool()> run) : id_(nextId++)
{
    entries.push_back({id_, {std::move(doing), std::move(ifNot), std::move(run)}, true, {}});
}

PendingRestore::~PendingRestore()
{
    const auto it = find(id_);
    if (it == entries.end())
        return;
    // Outside a close the work that gave up has told the operator itself;
    // a stale restore must not overwrite what was sent since.
    if (closing) {
        it->owned = false;
        it->endWork = {};
    } else
        entries.erase(it);
}

void PendingRestore::done()
{
    const auto it = find(id_);
    if (it != entries.end())
        entries.erase(it);
}

void PendingRestore::setIfNot(const QString &ifNot)
{
    const auto it = find(id_);
    if (it != entries.end())
        it->action.ifNot = ifNot;
}

void PendingRestore::setEndWork(std::function<void()> end)
{
    const auto it = find(id_);
    if (it != entries.end())
        it->endWork = std::move(end);
}

void EndPendingWork()
{
    // Ending a piece of work changes the registry (its restore is done, or
    // handed to the close): the ends are taken out first.
    std::vector<std::function<void()>> ends;
    for (Entry &e : entries)
        if (e.endWork)
            ends.push_back(std::exchange(e.endWork, {}));
    for (const std::function<void()> &end : ends)
        end();
}

bool Pending()
{
    return !entries.empty();
}

QStringList PendingTexts()
{
    QStringList texts;
    for (const Entry &e : entries)
        texts << e.action.doing + QStringLiteral(" before closing…");
    return texts;
}

bool TakeOldest(Action &action)
{
    if (entries.empty())
        return false;
    action = std::move(entries.front().action);
    entries.erase(entries.begin());
    return true;
}

void BeginClose(double boundSeconds)
{
    closing = true;
    SetTransferStopCheck([] { return closing; });
    closeEnds = Timer() + boundSeconds;
    if (entries.empty()) {
        closeEnds = Timer();
        CancelWaits(true);
        return;
    }
    if (!boundTimer) {
        boundTimer = new QTimer(QCoreApplication::instance());
        boundTimer->setSingleShot(true);
        QObject::connect(boundTimer, &QTimer::timeout, [] { CancelWaits(true); });
    }
    boundTimer->start(static_cast<int>(std::ceil(boundSeconds * 1000)));
}

bool Closing()
{
    return closing;
}

double SecondsLeft()
{
    return closing ? std::max(0.0, closeEnds - Timer()) : 0.0;
}

void EndClose()
{
    if (closing)
        SetTransferStopCheck({});
    closing = false;
    entries.clear();
    if (boundTimer)
        boundTimer->stop();
}

} // namespace restore
