// A transaction with one sensor that never waits: a sequence of steps (a
// request and its reply, a request without one, a pause), each started from
// the event loop when the one before has ended, each reply judged as it
// comes, the first failure ending it with a TransferStop that says where
// and why. The outcome is reported once, by finished(), from the event loop.
//
// Nothing in here opens a nested loop or a popup: the reply of each request
// comes as the link's exchangeFinished(), pauses are timers, and the next
// step is queued, so whatever the event loop holds meanwhile (a stop
// signal, the operator's clicks) runs between two frames. So several
// sensors' transactions run side by side in one thread.
//
// The blocking forms the panels call (WriteParameters, ReadVersion, ...)
// are run() of one of these: start it, wait in WaitUntil until it ends.
#pragma once

#include "core/link.h"
#include "core/transactions.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class Sensor;

class Transaction : public QObject
{
    Q_OBJECT
  public:
    struct Step {
        enum Kind : uint8_t {
            Exchange, // a request and its reply
            Send,     // a request nothing answers
            Pause,    // `seconds` with nothing sent
        };
        Kind kind = Exchange;
        TransferStop::Step where = TransferStop::None; // named in the stop when this step fails
        int row = -1;
        // The transfer stop check is asked before this step goes out.
        bool stopCheck = false;
        // A failure here is noted, but the next step still runs; the
        // transaction ends failed after it.
        bool goOnAfterFailure = false;
        double seconds = kReplyTimeout; // reply time-out, or the pause
        int writeTimeoutMs = kWriteTimeoutMs;
        // Fills the sensor's szWriteBuf just before the request goes out.
        std::function<void(Sensor &)> build;
        // Judges how the exchange ended (the reply is in szReadBuf when it
        // came whole) and does what the step does with it: empty when it
        // will do, otherwise why not. A send step gets whether it went out.
        // None: a whole reply will do, a send need not go out.
        std::function<QString(Sensor &, const ExchangeOutcome &)> check;
    };

    explicit Transaction(Sensor &s, QObject *parent = nullptr);
    ~Transaction() override;

    Transaction &add(Step step);
    // Runs as the transaction begins, before its first step.
    void setOnBegin(std::function<void(Sensor &)> onBegin) { onBegin_ = std::move(onBegin); }
    // Runs when the transaction ends, before finished(), with its outcome.
    void setOnEnd(std::function<void(Sensor &, bool ok)> onEnd) { onEnd_ = std::move(onEnd); }

    // Takes the link's token and holds it until the end. False, with nothing
    // sent and no signal, when the link is taken or this has run already.
    bool start();
    // The same under a token the caller took for it.
    bool start(LinkToken token);
    // Blocking: starts the transaction and waits in WaitUntil until it ends.
    // Under the caller's token when the link is taken (the panels take it
    // for the work a click starts), otherwise under its own; a link on
    // which another transaction is running is not used at all.
    bool run();

    bool running() const { return running_; }
    bool ended() const { return ended_; }
    bool succeeded() const { return ended_ && ok_; }
    const TransferStop &stop() const { return stop_; }
    // The last whole reply any exchange of it received (36 bytes).
    const QByteArray &reply() const { return reply_; }
    Sensor &sensor() { return sensor_; }

    // Whether a transaction is running on this link.
    static bool runningOn(const SensorLink &link);

  signals:
    void finished(bool ok, const TransferStop &stop);

  private:
    void begin();
    void next(); // queued: the step at next_ goes out
    void runStep();
    void stepEnded(const ExchangeOutcome &outcome);
    void onExchange(bool ok, const QByteArray &reply, const QString &reason);
    void onSent(bool sent);
    void interrupt(int stepIndex); // the step did not go out
    void finish();
    // run() gave up waiting: the program is ending.
    void abandon();
    double timeLimit() const;

    Sensor &sensor_;
    std::vector<Step> steps_;
    std::function<void(Sensor &)> onBegin_;
    std::function<void(Sensor &, bool)> onEnd_;
    LinkToken token_;
    bool running_ = false;
    bool ended_ = false;
    bool ok_ = true;
    bool awaiting_ = false; // an exchange or send of ours is under way
    bool abandoned_ = false;
    size_t current_ = 0;
    TransferStop stop_;
    QByteArray reply_;
    QTimer pause_;
    QTimer gate_; // a stop-checked step goes after what the loop holds
    bool gated_ = false;
    QMetaObject::Connection exchangeConnection_, sendConnection_;
};

// The transactions, built and not yet started.
std::unique_ptr<Transaction> ParameterWrite(Sensor &s, bool eeprom);
std::unique_ptr<Transaction> ParameterRead(Sensor &s, bool eeprom);
std::unique_ptr<Transaction> EepromLoad(Sensor &s);
std::unique_ptr<Transaction> EepromStore(Sensor &s);
std::unique_ptr<Transaction> AutoSendStop(Sensor &s);
// Stops automatic sending, pauses 0.1 s, asks for the version text into
// link().version; the reply and write time-outs of the version request.
std::unique_ptr<Transaction> VersionRead(Sensor &s, double timeoutSeconds, int writeTimeoutMs);
// The line check's time-outs: 5 s each way over TCP, 3 s and 2 s serially.
std::unique_ptr<Transaction> VersionRead(Sensor &s);
std::unique_ptr<Transaction> FactorWrite(Sensor &s);
// The factors are in reply() (DecodeFactorReply) once it succeeded.
std::unique_ptr<Transaction> FactorRead(Sensor &s);
std::unique_ptr<Transaction> CubeRootTableWrite(Sensor &s);

// The steps the transactions are made of: one request whose reply echoes
// it (comecho says how it went), one read of the general parameters or a
// row into the parameter variables and tables.
Transaction::Step EchoStep(uint16_t command, uint16_t start, TransferStop::Step where, int row = -1);
Transaction::Step ReadStep(uint16_t command, uint16_t start, TransferStop::Step where, int row = -1);
