#include "cli/multipoll.h"

#include "cli/descriptors.h"
#include "cli/linkfaults.h"
#include "core/pausetimer.h"

#include "core/base.h"
#include "core/frame.h"
#include "core/scan.h"
#include "core/sensor.h"
#include "core/transaction.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

using cli::exchangeProblem;
using cli::wrongReplyProblem;

namespace
{

const uint8_t *bytesOf(const QByteArray &reply)
{
    return reinterpret_cast<const uint8_t *>(reply.constData());
}

// The longest wait between two attempts at a sensor whose replies are not
// what was asked.
constexpr int kMaxGarbageRetryMs = 30000;
// How long such a sensor must answer cleanly before it counts as online
// again; its frames meanwhile are delivered.
constexpr double kProbationSeconds = 5.0;

// A sensor's version text is printable ASCII from its first byte on,
// padded with blanks (or zeros): a reply that begins otherwise is bytes of
// something else that came before it or instead of it.
bool isVersionText(const QByteArray &reply)
{
    if (reply.size() < frame::kBytes)
        return false;
    const auto first = static_cast<unsigned char>(reply[0]);
    return first > 0x20 && first < 0x7F && versionReplyProblem(reply.constData(), frame::kBytes).isEmpty();
}

// Two reasons of the same kind differ only in the numbers they quote (the
// words a garbled reply began with): said once, not at every attempt.
QString kindOf(const QString &reason)
{
    static const QRegularExpression numbers(QStringLiteral("0x[0-9A-Fa-f]+|[0-9]+"));
    return QString(reason).replace(numbers, QStringLiteral("#"));
}

} // namespace

SensorPoller::SensorPoller(const SensorPlace &place, int frames, const PollTimes &times, QObject *parent)
    : QObject(parent), place_(place), frames_(frames), times_(times), sensor_(std::make_unique<Sensor>()),
      link_(&sensor_->link()), pauseTimer_(new PauseTimer(this)), retryTimer_(new QTimer(this))
{
    retryTimer_->setSingleShot(true);
    connect(pauseTimer_, &PauseTimer::timeout, this, [this] {
        if (state_ == State::Polling)
            request();
    });
    connect(retryTimer_, &QTimer::timeout, this, &SensorPoller::attempt);
    connect(link_, &SensorLink::exchangeFinished, this, &SensorPoller::onExchange);
    connect(link_, &SensorLink::linkLost, this, &SensorPoller::onLinkLost);
    connect(link_, &SensorLink::tcpOpened, this, &SensorPoller::onTcpOpened);
    link_->setReportStatus(false);
}

SensorPoller::~SensorPoller()
{
    versionRead_.reset();
    link_->close();
}

void SensorPoller::start()
{
    if (state_ == State::Idle)
        attempt();
}

void SensorPoller::attempt()
{
    state_ = State::Connecting;
    firstAttempt_ = !attempted_;
    attempted_ = true;
    cli::aimLink(*link_, place_);
    if (place_.kind == SensorPlace::Tcp) {
        connectTimeoutMs_ = firstAttempt_ ? times_.firstConnectTimeoutMs : times_.retryConnectTimeoutMs;
        // The outcome comes as tcpOpened(); the other sensors go on meanwhile.
        link_->startTCP(connectTimeoutMs_);
        return;
    }
    link_->initRS232();
    if (link_->ret < 0) {
        fail(cli::openProblem(*link_, place_, 0));
        return;
    }
    quiet();
}

void SensorPoller::onTcpOpened(bool ok)
{
    if (state_ != State::Connecting)
        return;
    if (!ok) {
        fail(cli::openProblem(*link_, place_, connectTimeoutMs_));
        return;
    }
    quiet();
}

void SensorPoller::quiet()
{
    // A sensor left sending frames on trigger events would answer into the
    // middle of the exchanges: the program's own line check stops it first.
    state_ = State::Version;
    const bool tcp = place_.kind == SensorPlace::Tcp;
    versionRead_ = !firstAttempt_ ? VersionRead(*sensor_, times_.retryVersionTimeout,
                                                static_cast<int>(times_.retryVersionTimeout * 1000))
                                  : VersionRead(*sensor_, tcp ? kVersionTimeoutTcp : times_.replyTimeout,
                                                tcp ? kVersionWriteTimeoutMs : kWriteTimeoutMs);
    connect(versionRead_.get(), &Transaction::finished, this, [this](bool ok) { onVersion(ok); });
    if (!versionRead_->start()) {
        versionRead_.reset();
        fail(QStringLiteral("the link is in use"));
    }
}

void SensorPoller::dropVersion()
{
    if (!versionRead_)
        return;
    // Inside its own finished() it is gone once that has returned.
    if (versionRead_->running())
        versionRead_.reset();
    else
        versionRead_.release()->deleteLater();
}

void SensorPoller::onVersion(bool ok)
{
    if (state_ != State::Version)
        return;
    const QByteArray reply = versionRead_->reply();
    dropVersion();
    // Frames a sensor sent by itself before it was quieted are no fault.
    strayBytesSeen_ = link_->strayBytes();
    if (!ok) {
        fail(exchangeProblem(*link_, QStringLiteral("the version request")));
        return;
    }
    if (!isVersionText(reply)) {
        fail(QStringLiteral("the reply to the version request is no version text; something else is on the line"),
             true);
        return;
    }
    version_ = versionLine(reply.constData(), frame::kBytes);
    state_ = State::Mode;
    exchange(frame::kReadGeneral, times_.replyTimeout);
}

void SensorPoller::exchange(uint16_t command, double timeoutSeconds, int writeTimeoutMs)
{
    // Every word but the command is 0, as vantor-cli has always sent them.
    frame::Words words{};
    words[0] = frame::kSync;
    words[1] = command;
    uint8_t request[frame::kBytes];
    frame::encode(words, request);
    if (!link_->exchangeAsync(request, timeoutSeconds, writeTimeoutMs))
        fail(QStringLiteral("the sensor closed the connection"));
}

void SensorPoller::request()
{
    if (state_ == State::Polling && link_->poll)
        exchange(frame::kDataRequest, times_.replyTimeout);
}

void SensorPoller::onExchange(bool ok, const QByteArray &reply, const QString &)
{
    if (state_ == State::Stopping) {
        // The frame under way still counts; whatever else was asked no
        // longer matters.
        if (stoppedFrom_ == State::Polling && ok && isDataReply(bytesOf(reply))) {
            answered();
            ++delivered_;
            emit frame(isoTimestampNow(), frameValues(bytesOf(reply)), delivered_);
        }
        finish();
        return;
    }
    noteStrayBytes();
    switch (state_) {
    case State::Mode: {
        if (!ok) {
            fail(exchangeProblem(*link_, QStringLiteral("reading the general parameters")));
            return;
        }
        const int mode = calcModeFromGeneralReply(bytesOf(reply));
        if (mode < 0) {
            fail(wrongReplyProblem(bytesOf(reply), QStringLiteral("reading the general parameters"),
                                   frame::kReadGeneral),
                 true);
            return;
        }
        calcmode_ = mode;
        state_ = State::Polling;
        link_->poll = 1; // the link's own run flag: this sensor's loop runs
        request();
        return;
    }
    case State::Polling: {
        if (!ok) {
            fail(exchangeProblem(*link_, QStringLiteral("the data request")));
            return;
        }
        // A row of the wrong words would look as good as any other.
        if (!isDataReply(bytesOf(reply))) {
            fail(wrongReplyProblem(bytesOf(reply), QStringLiteral("the data request"), frame::kDataRequest), true);
            return;
        }
        answered();
        ++delivered_;
        const bool last = frames_ > 0 && delivered_ >= frames_;
        // The pause counts from the reply, not from when the frame has been
        // passed on.
        if (!last)
            pauseTimer_->start(times_.pauseSeconds);
        emit frame(isoTimestampNow(), frameValues(bytesOf(reply)), delivered_);
        if (last && state_ == State::Polling)
            finish();
        return;
    }
    default: return;
    }
}

void SensorPoller::onLinkLost(const QString &reason)
{
    // During an exchange the exchange itself says so; this is the loss
    // between two of them.
    const bool talking = state_ == State::Version || state_ == State::Mode || state_ == State::Polling;
    if (talking && !link_->exchanging())
        fail(reason);
}

void SensorPoller::answered()
{
    // Online once it gives a frame: a sensor that answers the first
    // requests and then only garbage does not come and go at every attempt.
    // After garbage it must answer cleanly for a while first.
    if (announced_)
        return;
    if (garbageRetries_ > 0) {
        const double now = Timer();
        if (cleanSince_ < 0)
            cleanSince_ = now;
        if (now - cleanSince_ < kProbationSeconds)
            return;
    }
    garbageRetries_ = 0;
    announced_ = true;
    lastLost_.clear();
    lastLostGarbage_ = false;
    emit online(version_, calcmode_);
}

void SensorPoller::noteStrayBytes()
{
    const qint64 stray = link_->strayBytes();
    if (stray == strayBytesSeen_)
        return;
    strayBytesSeen_ = stray;
    ++strayReplies_;
    emit strayReply(strayReplies_, strayReplies_ == 1);
}

void SensorPoller::fail(const QString &reason, bool garbage)
{
    dropVersion();
    link_->poll = 0;
    pauseTimer_->stop();
    link_->close();
    strayBytesSeen_ = link_->strayBytes();
    if (stopRequested_) {
        finish();
        return;
    }
    // Bytes where a reply was due, or more of them than a reply has: the
    // same is likely to come again, so each attempt waits longer.
    if (!garbage)
        garbage = link_->lastFailure() != ExchangeFailure::None && link_->bytesToRead < 0;
    int wait = times_.retryMs;
    if (garbage) {
        for (int i = 0; i < garbageRetries_ && wait < kMaxGarbageRetryMs; ++i)
            wait *= 2;
        wait = std::min(wait, std::max(kMaxGarbageRetryMs, times_.retryMs));
        ++garbageRetries_;
    }
    const bool wasOnline = announced_;
    state_ = State::Waiting;
    announced_ = false;
    cleanSince_ = -1;
    retryTimer_->start(wait);
    // Garbage after garbage is one state, whatever each attempt met.
    const QString why = cli::WithDescriptorShortage(reason);
    const bool again =
        !wasOnline && !lastLost_.isEmpty() && (kindOf(why) == kindOf(lastLost_) || (garbage && lastLostGarbage_));
    if (!again) {
        lastLost_ = why;
        lastLostGarbage_ = garbage;
        emit lost(why);
    }
}

void SensorPoller::stop()
{
    stopRequested_ = true;
    link_->poll = 0;
    switch (state_) {
    case State::Connecting:
        finish(); // gives the attempt up
        return;
    case State::Version:
        // Its frame under way, if any, ends first; it sends no further one.
        dropVersion();
        [[fallthrough]];
    case State::Mode:
    case State::Polling:
        if (link_->exchanging()) {
            stoppedFrom_ = state_;
            state_ = State::Stopping;
            return;
        }
        finish();
        return;
    case State::Stopping:
    case State::Done: return;
    case State::Idle:
    case State::Waiting: finish(); return;
    }
}

void SensorPoller::finish()
{
    if (state_ == State::Done)
        return;
    dropVersion();
    link_->poll = 0;
    pauseTimer_->stop();
    retryTimer_->stop();
    link_->close();
    state_ = State::Done;
    emit finished();
}
