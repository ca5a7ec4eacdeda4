#include "cli/multipoll.h"

#include "cli/descriptors.h"
#include "cli/finetimer.h"

#include "core/frame.h"
#include "core/scan.h"
#include "core/sensor.h"
#include "core/transaction.h"

#include <QTimer>


namespace {

QString hexWord(uint16_t w)
{
    return QStringLiteral("0x") + QString::number(w, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString began(const uint8_t *reply)
{
    return hexWord(frame::getWord(reply, 0)) + QLatin1Char(' ') + QString::number(frame::getWord(reply, 1));
}

const uint8_t *bytesOf(const QByteArray &reply)
{
    return reinterpret_cast<const uint8_t *>(reply.constData());
}

} // namespace

QString exchangeProblem(const SensorLink &link, const QString &what)
{
    switch (link.lastFailure()) {
    case ExchangeFailure::Closed: return QStringLiteral("the sensor closed the connection during %1").arg(what);
    case ExchangeFailure::NotOpen:
    case ExchangeFailure::NotSent: return QStringLiteral("could not send %1").arg(what);
    default: break;
    }
    if (link.bytesToRead < 0)
        return QStringLiteral("%1 bytes where the 36-byte reply to %2 was due; something else is on the line")
            .arg(frame::kBytes - link.bytesToRead)
            .arg(what);
    const int got = frame::kBytes - link.bytesToRead;
    if (got <= 0)
        return QStringLiteral("time-out: no reply to %1").arg(what);
    return QStringLiteral("time-out: incomplete reply to %1 (%2 of %3 bytes)").arg(what).arg(got).arg(frame::kBytes);
}

SensorPoller::SensorPoller(const SensorPlace &place, int frames, const PollTimes &times, QObject *parent)
    : QObject(parent), place_(place), frames_(frames), times_(times), sensor_(std::make_unique<Sensor>()),
      link_(&sensor_->link()), pauseTimer_(new FineTimer(this)), retryTimer_(new QTimer(this))
{
    retryTimer_->setSingleShot(true);
    connect(pauseTimer_, &FineTimer::timeout, this, [this] {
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
    if (place_.kind == SensorPlace::Tcp) {
        link_->comprotocol = PROTOCOL_TCP;
        link_->ipBuf = place_.host;
        link_->portNum = place_.port;
        link_->portNumStr = QString::number(place_.port);
        connectTimeoutMs_ = firstAttempt_ ? times_.firstConnectTimeoutMs : times_.retryConnectTimeoutMs;
        // The outcome comes as tcpOpened(); the other sensors go on meanwhile.
        link_->startTCP(connectTimeoutMs_);
        return;
    }
    link_->comprotocol = PROTOCOL_RS232;
    link_->comportPath = place_.device;
    link_->initRS232();
    if (link_->ret < 0) {
        fail(QStringLiteral("cannot open serial port %1: %2").arg(place_.device, link_->szStatus));
        return;
    }
    quiet();
}

void SensorPoller::onTcpOpened(bool ok)
{
    if (state_ != State::Connecting)
        return;
    if (!ok) {
        fail(QStringLiteral("cannot connect to %1: %2").arg(place_.where(), tcpOpenReason(link_->ret, connectTimeoutMs_)));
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
    if (!ok) {
        fail(exchangeProblem(*link_, QStringLiteral("the version request")));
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
            ++delivered_;
            emit frame(isoTimestampNow(), frameValues(bytesOf(reply)), delivered_);
        }
        finish();
        return;
    }
    switch (state_) {
    case State::Mode: {
        if (!ok) {
            fail(exchangeProblem(*link_, QStringLiteral("reading the general parameters")));
            return;
        }
        const int mode = calcModeFromGeneralReply(bytesOf(reply));
        if (mode < 0) {
            fail(QStringLiteral("the reply to reading the general parameters began %1 where 0x00AA %2 was due")
                     .arg(began(bytesOf(reply)))
                     .arg(frame::kReadGeneral));
            return;
        }
        calcmode_ = mode;
        lastLost_.clear();
        state_ = State::Polling;
        link_->poll = 1; // the link's own run flag: this sensor's loop runs
        emit online(version_, calcmode_);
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
            fail(QStringLiteral("the reply to the data request began %1 where 0x00AA %2 was due")
                     .arg(began(bytesOf(reply)))
                     .arg(frame::kDataRequest));
            return;
        }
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
    default:
        return;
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

void SensorPoller::fail(const QString &reason)
{
    dropVersion();
    link_->poll = 0;
    pauseTimer_->stop();
    link_->close();
    if (stopRequested_) {
        finish();
        return;
    }
    state_ = State::Waiting;
    retryTimer_->start(times_.retryMs);
    const QString why = cli::WithDescriptorShortage(reason);
    if (why != lastLost_) {
        lastLost_ = why;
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
    case State::Done:
        return;
    case State::Idle:
    case State::Waiting:
        finish();
        return;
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
