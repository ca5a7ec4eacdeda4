// A single-shot timer to the microsecond. The event loop's own timers count
// whole milliseconds, and a byte on a 19200-baud line takes half of one: a
// line paced by them would be late by up to a millisecond on every reply.
#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

namespace sim
{

class MicroTimer : public QObject
{
    Q_OBJECT
  public:
    explicit MicroTimer(QObject *parent = nullptr);
    ~MicroTimer() override;
    // Fires once, `us` microseconds from now; 0 or less at the next pass of
    // the event loop. Starting again replaces what was set.
    void start(qint64 us);
    void stop();

  signals:
    void timeout();

  private:
    void fire();

    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QTimer *fallback_ = nullptr; // where the kernel has no such timer
};

} // namespace sim
