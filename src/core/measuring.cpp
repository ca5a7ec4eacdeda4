#include "core/measuring.h"

#include "core/base.h"
#include "core/commands.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/pausetimer.h"
#include "core/sensor.h"

#include <algorithm>

namespace
{

// A long pause (a recording's interval) is slept in slices, so that STOP,
// a mode change or a link that went away end it within one of them.
constexpr double kPollSlice = 0.05;

} // namespace

void BuildDataRequest(Sensor &s)
{
    s.order = frame::kDataRequest;
    FillTxBuf(s, frame::kDataRequest, 0, 0, 0);
}

bool TakeDataFrame(Sensor &s)
{
    // A frame without the reply word is not the sensor's measurement (noise
    // on the line, or a reply out of step): shown or recorded, it would
    // pass for one.
    if (frame::decode(s.link().szReadBuf)[0] != frame::kReplyStart)
        return false;
    GetRxBufData(s);
    CopyDatatoVars(s);
    return true;
}

MeasuringLoop::MeasuringLoop(Sensor &sensor) : sensor_(sensor), pause_(new PauseTimer(this))
{
    connect(pause_, &PauseTimer::timeout, this, &MeasuringLoop::onPauseOver);
    connect(&sensor_.link(), &SensorLink::exchangeFinished, this,
            [this](bool ok, const QByteArray &, const QString &) { onExchangeFinished(ok); });
}

MeasuringLoop::~MeasuringLoop() = default;

bool MeasuringLoop::start(Run run)
{
    if (running_)
        return false;
    if (!run.hold) {
        token_ = sensor_.link().take();
        if (!token_)
            return false;
    }
    run_ = std::move(run);
    running_ = true;
    failure_ = ExchangeFailure::None;
    sensor_.link().flush();
    if (run_.untilPollCleared)
        sensor_.link().poll = 1;
    request();
    return true;
}

void MeasuringLoop::request()
{
    SensorLink &link = sensor_.link();
    if (stopped()) {
        // From the event loop, so that a start always returns first.
        QMetaObject::invokeMethod(
            this, [this] { end(LoopEnd::Stopped); }, Qt::QueuedConnection);
        return;
    }
    if (run_.beforeRequest)
        run_.beforeRequest(sensor_);
    BuildDataRequest(sensor_);
    if (link.isOpen() && !link.exchanging()) {
        awaiting_ = true;
        if (link.exchangeAsync(link.szWriteBuf, kReplyTimeout, kWriteTimeoutMs))
            return;
        awaiting_ = false;
    }
    // A link that is not open answers at once, and says whether it was
    // lost or never opened (and tells its watcher the frame did not go).
    failure_ = link.isOpen() ? ExchangeFailure::Busy : link.exchangeFrame(kReplyTimeout, kWriteTimeoutMs);
    QMetaObject::invokeMethod(
        this, [this] { end(LoopEnd::NoReply); }, Qt::QueuedConnection);
}

void MeasuringLoop::onExchangeFinished(bool ok)
{
    if (!awaiting_)
        return; // someone else's exchange on this link
    awaiting_ = false;
    // Out of the link's signal first: what the frame's owner does with it
    // (displays, a file, a popup at the end) must not run inside Qt's
    // socket code.
    QMetaObject::invokeMethod(
        this, [this, ok] { onReply(ok); }, Qt::QueuedConnection);
}

void MeasuringLoop::onReply(bool ok)
{
    if (!running_)
        return;
    SensorLink &link = sensor_.link();
    if (!ok || !TakeDataFrame(sensor_)) {
        failure_ = ok ? ExchangeFailure::None : link.lastFailure();
        end(LoopEnd::NoReply);
        return;
    }
    emit frameTaken();
    if (run_.frame && !run_.frame(sensor_)) {
        end(LoopEnd::Done);
        return;
    }
    if (!running_)
        return;
    if (stopped()) {
        end(LoopEnd::Stopped);
        return;
    }
    pauseUntil(run_.nextRequestAt ? run_.nextRequestAt(sensor_) : link.exchangeEndedAt() + kRequestPause);
}

void MeasuringLoop::pauseUntil(double at)
{
    nextAt_ = at;
    const double left = at - Timer();
    if (left <= 0) {
        // Due already (the frame's work took the whole pause): from the
        // event loop all the same, so the window gets its turn.
        pause_->start(0);
        return;
    }
    pause_->start(left > 2 * kPollSlice ? kPollSlice : left);
}

void MeasuringLoop::onPauseOver()
{
    if (!running_)
        return;
    SensorLink &link = sensor_.link();
    if (stopped()) {
        end(LoopEnd::Stopped);
        return;
    }
    // A link that went away ends the pause: the loop learns it at once,
    // not at its next request.
    if (nextAt_ > Timer() && link.isOpen()) {
        pauseUntil(nextAt_);
        return;
    }
    request();
}

bool MeasuringLoop::stopped() const
{
    return (run_.untilPollCleared && sensor_.link().poll != 1) || WaitsCancelled();
}

void MeasuringLoop::end(LoopEnd why)
{
    if (!running_)
        return;
    pause_->stop();
    running_ = false;
    awaiting_ = false;
    Run run = std::move(run_);
    run_ = {};
    // As a loop that tests its flag leaves it: whatever reads it sees no
    // loop running.
    if (run.untilPollCleared)
        sensor_.link().poll = 0;
    token_.release();
    run.hold.reset();
    emit finished(why);
    if (run.ended)
        run.ended(why);
}
