// Ctrl-C and SIGTERM as an event of the event loop: the handler only writes
// a byte into a pipe whose other end a socket notifier watches, so what the
// program does about it runs where everything else runs. A second signal of
// the same kind ends the program at once, for a stop that hangs.
#pragma once

#include <QObject>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested();

private:
    void onReadable();

    QSocketNotifier *notifier_ = nullptr;
};
