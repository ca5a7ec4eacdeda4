// The end of a wait in an event loop, kept to the tenth of a millisecond.
//
// The event loop's own timers wake up late by up to a millisecond: the loop
// rounds what is left of a wait up to whole milliseconds each time it goes
// back to sleep, and when something wakes it halfway through a wait (a
// button, bytes from the sensor, a timer of its own) that rounding shows. A
// kernel timer among the files the loop watches ends on time. Where there
// is none, the loop's precise timer stands in.
#pragma once

class QEventLoop;
class QTimer;

class Deadline
{
  public:
    // Quits `loop` once `seconds` have passed from now.
    Deadline(QEventLoop &loop, double seconds);
    ~Deadline();
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

  private:
    QTimer *fallback_ = nullptr;
    bool onKernelTimer_ = false;
};

// Sleeps the calling thread itself for `seconds`, events and all, and ends
// as soon after as the machine's wakes allow, never before.
void SleepPrecisely(double seconds);
