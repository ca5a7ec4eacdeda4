/*
 * Keeps a bounded list of timed entries and renders it as text, and words the link states and the
 * count of unsent changes. Entries join at the back and leave at the front, so they stay in order
 * of arrival.
 */
#include "core/eventlog.h"

namespace eventlog
{

void Log::add(const QString &text, const QDateTime &when)
{
    entries_.push_back({when, text});
    // At a capacity of 500, the 501st entry pushes out the first.
    while (entries_.size() > static_cast<size_t>(kCapacity))
        entries_.pop_front();
}

QByteArray Log::text() const
{
    QByteArray out;
    for (const Entry &e : entries_) {
        out += e.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        out += "  ";
        // One entry is one line, whatever a reason text holds.
        QString line = e.text;
        // Works on a copy, so the entry keeps its text. A CR LF pair becomes two spaces.
        line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += line.toUtf8();
        out += '\n';
    }
    return out;
}

QString linkStateText(LinkState state, const QString &detail, int attempt)
{
    // A detail of nothing but blanks counts as none.
    const QString d = detail.trimmed();
    switch (state) {
    case LinkState::NoLink: return d.isEmpty() ? QStringLiteral("No link") : QStringLiteral("No link: %1").arg(d);
    case LinkState::Connected:
        return d.isEmpty() ? QStringLiteral("Connected") : QStringLiteral("Connected: %1").arg(d);
    case LinkState::Lost: return d.isEmpty() ? QStringLiteral("Link lost") : QStringLiteral("Link lost: %1").arg(d);
    case LinkState::Retrying:
        // The detail goes in last, so a "%1" inside it is not taken for a placeholder.
        return d.isEmpty() ? QStringLiteral("Retrying %1").arg(attempt)
                           : QStringLiteral("Retrying %1 (%2)").arg(attempt).arg(d);
    case LinkState::Restored:
        return d.isEmpty() ? QStringLiteral("Link restored") : QStringLiteral("Link restored: %1").arg(d);
    case LinkState::Busy:
        return d.isEmpty() ? QStringLiteral("Link busy: wait until the running work has ended")
                           : QStringLiteral("Link busy: %1 not started").arg(d);
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QString unsentChangesText(int count)
{
    if (count <= 0)
        return {};
    return count == 1 ? QStringLiteral("1 change not sent") : QStringLiteral("%1 changes not sent").arg(count);
}

} // namespace eventlog
