// What happened to the link and the transfers, newest last: the operator's
// record of a session, kept in memory and saved on request. Also the short
// texts the link bar shows for each state of the link.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <deque>

namespace eventlog
{

inline constexpr int kCapacity = 500;

struct Entry {
    QDateTime when;
    QString text;
};

class Log
{
  public:
    void add(const QString &text, const QDateTime &when = QDateTime::currentDateTime());
    const std::deque<Entry> &entries() const { return entries_; }
    void clear() { entries_.clear(); }
    // One line an entry, "YYYY-MM-DD HH:MM:SS  text", LF-terminated.
    QByteArray text() const;

  private:
    std::deque<Entry> entries_;
};

// The state of the link as the bar shows it.
enum class LinkState { NoLink, Connected, Lost, Retrying, Restored, Busy };

// The bar's text for a state: `detail` is the version text (Connected,
// Restored), the reason (Lost, Retrying) or what was refused (Busy);
// `attempt` counts the retries.
QString linkStateText(LinkState state, const QString &detail = {}, int attempt = 0);

// "3 changes not sent", "1 change not sent", empty for none.
QString unsentChangesText(int count);

} // namespace eventlog
