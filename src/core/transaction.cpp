#include "core/transaction.h"

#include "core/sensor.h"

#include <algorithm>
#include <cmath>

namespace
{

// The links a transaction runs on; a second one finds its link here.
std::vector<const SensorLink *> &linksInUse()
{
    static std::vector<const SensorLink *> links;
    return links;
}

void forget(const SensorLink *link)
{
    auto &links = linksInUse();
    const auto it = std::find(links.begin(), links.end(), link);
    if (it != links.end())
        links.erase(it);
}

} // namespace

Transaction::Transaction(Sensor &s, QObject *parent) : QObject(parent), sensor_(s)
{
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, [this] { stepEnded({}); });
    gate_.setSingleShot(true);
    connect(&gate_, &QTimer::timeout, this, [this] { runStep(); });
}

Transaction::~Transaction()
{
    // Whatever is under way on the link ends there, told to nobody.
    disconnect(exchangeConnection_);
    disconnect(sendConnection_);
    if (running_)
        forget(&sensor_.link());
}

Transaction &Transaction::add(Step step)
{
    steps_.push_back(std::move(step));
    return *this;
}

bool Transaction::runningOn(const SensorLink &link)
{
    const auto &links = linksInUse();
    return std::find(links.begin(), links.end(), &link) != links.end();
}

bool Transaction::start()
{
    if (running_ || ended_)
        return false;
    LinkToken token = sensor_.link().take();
    if (!token)
        return false;
    return start(std::move(token));
}

bool Transaction::start(LinkToken token)
{
    if (running_ || ended_ || !token || runningOn(sensor_.link()))
        return false;
    token_ = std::move(token);
    begin();
    return true;
}

bool Transaction::run()
{
    if (running_ || ended_)
        return false;
    SensorLink &link = sensor_.link();
    if (runningOn(link)) {
        // Its frames would go between the other's.
        ended_ = true;
        ok_ = false;
        if (!steps_.empty())
            stop_ = {steps_.front().where, steps_.front().row, exchangeFailureText(ExchangeFailure::Busy), true};
        return false;
    }
    // Empty when the caller holds the token: then the work runs under it.
    token_ = link.take();
    begin();
    WaitUntil([this] { return !running_; }, timeLimit());
    if (running_)
        abandon();
    return ok_;
}

void Transaction::begin()
{
    running_ = true;
    ok_ = true;
    stop_ = {};
    current_ = 0;
    SensorLink &link = sensor_.link();
    linksInUse().push_back(&link);
    exchangeConnection_ = connect(&link, &SensorLink::exchangeFinished, this, &Transaction::onExchange);
    sendConnection_ = connect(&link, &SensorLink::sendFinished, this, &Transaction::onSent);
    if (onBegin_)
        onBegin_(sensor_);
    next();
}

void Transaction::next()
{
    // From the event loop: what came meanwhile (a stop signal, a click) is
    // handled before the next frame goes, and nothing runs inside the
    // link's signal that told the last step's end.
    QMetaObject::invokeMethod(
        this, [this] { runStep(); }, Qt::QueuedConnection);
}

void Transaction::runStep()
{
    if (!running_)
        return;
    if (current_ >= steps_.size()) {
        finish();
        return;
    }
    const Step &st = steps_[current_];
    if (st.stopCheck) {
        // The step before ended in the event loop's last pass; a stop (a
        // signal's notifier) that came meanwhile is handled first, by a
        // timer of this pass, not by a nested one.
        if (!gated_) {
            gated_ = true;
            gate_.start(0);
            return;
        }
        gated_ = false;
        if (TransferStopDue()) {
            interrupt(static_cast<int>(current_));
            return;
        }
    }
    SensorLink &link = sensor_.link();
    if (st.kind == Step::Pause) {
        pause_.start(static_cast<int>(std::lround(st.seconds * 1000.0)));
        return;
    }
    if (st.build)
        st.build(sensor_);
    // A link that is not open, or a program that is ending, refuses the
    // request at once; the blocking calls say so without waiting, as the
    // link has always told it (the monitor sees the frame that did not go).
    const bool refused = !link.isOpen() || WaitsCancelled();
    const bool busy = link.exchanging() || link.sending();
    if (st.kind == Step::Send) {
        if (!refused && !busy && link.sendAsync(link.szWriteBuf, st.writeTimeoutMs)) {
            awaiting_ = true;
            return;
        }
        const bool sent = refused && link.sendFrame(st.writeTimeoutMs);
        QMetaObject::invokeMethod(
            this, [this, sent] { stepEnded({sent ? ExchangeFailure::None : ExchangeFailure::NotSent}); },
            Qt::QueuedConnection);
        return;
    }
    if (refused || busy) {
        const ExchangeFailure f =
            busy && !refused ? ExchangeFailure::Busy : link.exchangeFrame(st.seconds, st.writeTimeoutMs);
        QMetaObject::invokeMethod(
            this, [this, f] { stepEnded({f}); }, Qt::QueuedConnection);
        return;
    }
    awaiting_ = link.exchangeAsync(link.szWriteBuf, st.seconds, st.writeTimeoutMs);
    if (!awaiting_)
        QMetaObject::invokeMethod(
            this, [this] { stepEnded({ExchangeFailure::Busy}); }, Qt::QueuedConnection);
}

void Transaction::onExchange(bool ok, const QByteArray &reply, const QString &)
{
    if (!awaiting_ || steps_[current_].kind != Step::Exchange)
        return;
    awaiting_ = false;
    if (ok)
        reply_ = reply;
    stepEnded({sensor_.link().lastFailure()});
}

void Transaction::onSent(bool sent)
{
    if (!awaiting_ || steps_[current_].kind != Step::Send)
        return;
    awaiting_ = false;
    stepEnded({sent ? ExchangeFailure::None : ExchangeFailure::NotSent});
}

void Transaction::stepEnded(const ExchangeOutcome &outcome)
{
    if (!running_ || current_ >= steps_.size())
        return;
    const Step &st = steps_[current_];
    QString why;
    if (st.check)
        why = st.check(sensor_, outcome);
    else if (st.kind == Step::Exchange)
        why = outcome.reason();
    if (!why.isEmpty()) {
        if (ok_)
            stop_ = {st.where, st.row, why};
        ok_ = false;
    }
    // The first failure ends it, unless its step lets the next one run.
    current_ = !ok_ && !st.goOnAfterFailure ? steps_.size() : current_ + 1;
    next();
}

void Transaction::interrupt(int stepIndex)
{
    const Step &st = steps_[static_cast<size_t>(stepIndex)];
    if (ok_)
        stop_ = {st.where, st.row, QStringLiteral("stopped"), true};
    ok_ = false;
    finish();
}

void Transaction::abandon()
{
    disconnect(exchangeConnection_);
    disconnect(sendConnection_);
    const bool pausing = pause_.isActive();
    pause_.stop();
    gate_.stop();
    const bool inFlight = awaiting_;
    awaiting_ = false;
    if (inFlight)
        sensor_.link().abandonExchange();
    size_t i = current_;
    if (i < steps_.size() && inFlight && steps_[i].kind == Step::Exchange) {
        // Cut as the link's blocking exchange cuts a wait: a time-out.
        const Step &st = steps_[i];
        const ExchangeOutcome timedOut{ExchangeFailure::Timeout};
        const QString why = st.check ? st.check(sensor_, timedOut) : timedOut.reason();
        if (ok_ && !why.isEmpty())
            stop_ = {st.where, st.row, why};
        ok_ = ok_ && why.isEmpty();
        finish();
        return;
    }
    // A send or a pause under way counts as done; the next request is the
    // one that did not go out.
    if (i < steps_.size() && (inFlight || pausing))
        ++i;
    while (i < steps_.size() && steps_[i].kind == Step::Pause)
        ++i;
    if (i < steps_.size()) {
        interrupt(static_cast<int>(i));
        return;
    }
    finish();
}

void Transaction::finish()
{
    if (!running_)
        return;
    running_ = false;
    ended_ = true;
    awaiting_ = false;
    pause_.stop();
    gate_.stop();
    disconnect(exchangeConnection_);
    disconnect(sendConnection_);
    forget(&sensor_.link());
    if (onEnd_)
        onEnd_(sensor_, ok_);
    token_.release();
    WakeWaits(); // run() looks
    // Last: a receiver may delete this.
    emit finished(ok_, stop_);
}

double Transaction::timeLimit() const
{
    double seconds = 1.0;
    for (const Step &st : steps_) {
        seconds += 1.0;
        if (st.kind == Step::Pause)
            seconds += st.seconds;
        else
            seconds += st.writeTimeoutMs / 1000.0 + (st.kind == Step::Exchange ? st.seconds * ReplyWaitScale() : 0.0);
    }
    return seconds;
}
