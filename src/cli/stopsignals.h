// Ctrl-C, SIGTERM and SIGHUP as an event of the event loop: the handler only
// writes the signal's number into a pipe whose other end a socket notifier
// watches, so what the program does about it runs where everything else
// runs. The first signal puts every one of them back to its default, so a
// second ends the program at once, for a stop that hangs.
#pragma once

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject
{
    Q_OBJECT
  public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // Whether a signal came, and which (0 before one did).
    bool requested() const { return signal_ != 0; }
    int signalNumber() const { return signal_; }
    // "SIGINT", "SIGTERM", "SIGHUP".
    static QString name(int signal);

  signals:
    void stopRequested();

  private:
    void onReadable();

    QSocketNotifier *notifier_ = nullptr;
    int signal_ = 0;
};
