// What the program changed on the sensor for a moment and must put back
// (the RAM after an EEPROM load, the sensor's automatic sending): the work
// that changed it registers how to put it back while that is pending, so
// that a close of the program, which may come from any nested event loop,
// knows what to finish before the program ends and can say what it could
// not finish.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace restore
{

// One thing to put back. `doing` is said while it is put back ("Putting
// the sensor's RAM back"), `ifNot` when it could not be.
struct Action {
    QString doing;
    QString ifNot;
    std::function<bool()> run; // true once the sensor is as it was
};

// Registered while it lives, until done(). When it goes while still
// pending it is dropped, unless the program is closing: then the close
// takes it over, to run or to report.
class PendingRestore
{
  public:
    PendingRestore(QString doing, QString ifNot, std::function<bool()> run);
    ~PendingRestore();
    PendingRestore(const PendingRestore &) = delete;
    PendingRestore &operator=(const PendingRestore &) = delete;
    // The sensor is as it was: nothing left to put back.
    void done();
    // What is said if it cannot be put back, once more is known.
    void setIfNot(const QString &ifNot);
    // The work that made the change still runs on the event loop and holds
    // the link (a triggered recording): a close whose main loop has
    // returned has it end with `end` first (see EndPendingWork).
    void setEndWork(std::function<void()> end);

  private:
    int id_;
};

bool Pending();
// What is said while the restores pending are put back, one a line.
QStringList PendingTexts();
// Takes the oldest pending action out of the registry; false when none.
bool TakeOldest(Action &action);
// Ends the work still running that registered how (setEndWork), so that
// the link is free for what is left to put back; what that work puts back
// itself on its end is no longer pending.
void EndPendingWork();

// The program is closing: pending restores are handed to the close, and
// every parameter transfer stops before its next frame (a stop the RAM's
// write-back puts off, see TransferStopHeld). With restores pending the
// waits go on for `boundSeconds` from now, then every wait ends (see
// CancelWaits); with none they end now.
void BeginClose(double boundSeconds);
bool Closing();
// What is left of the close's bound; 0 once it is over.
double SecondsLeft();
// Back to running, the registry empty (the end of a close; tests).
void EndClose();

} // namespace restore
