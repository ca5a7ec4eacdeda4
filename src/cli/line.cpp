#include "cli/line.h"

#include "cli/descriptors.h"
#include "cli/modbusserver.h"
#include "cli/publisher.h"
#include "cli/stopsignals.h"
#include "core/link.h"
#include "core/recordfile.h"

#include <QDateTime>
#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <sysexits.h>
#include <vector>

namespace cli
{

void note(const QString &text)
{
    std::fprintf(stderr, "vantor-cli: %s\n", qPrintable(text));
    std::fflush(stderr);
}

namespace
{

QString retryText(const PollTimes &times)
{
    return QStringLiteral("trying again every %1 s").arg(times.retryMs / 1000.0);
}

// What both commands share: the pollers, the stop signals, the loop that
// runs until everything has finished.
class Line
{
  public:
    explicit Line(const LineOptions &options) : options_(options)
    {
        for (const SensorPlace &place : options.places) {
            auto *p = new SensorPoller(place, options.frames, options.times, &owner_);
            pollers_.push_back(p);
            QObject::connect(p, &SensorPoller::lost, &owner_, [this, p](const QString &reason) {
                wasLost_.insert(p);
                note(QStringLiteral("%1: %2; %3").arg(p->place().name, reason, retryText(options_.times)));
            });
            QObject::connect(p, &SensorPoller::strayReply, &owner_, [p](int, bool first) {
                // Once: a sensor that does it does it all the time.
                if (first)
                    note(QStringLiteral("%1: a reply came with more bytes behind it than a frame has, or bytes nobody "
                                        "asked for; they were thrown away (counted as \"stray\" in its status)")
                             .arg(p->place().name));
            });
            QObject::connect(p, &SensorPoller::online, &owner_, [this, p](const QString &version, int) {
                if (wasLost_.remove(p))
                    note(QStringLiteral("%1: answers again (%2)").arg(p->place().name, version));
            });
        }
        QObject::connect(&signals_, &StopSignals::stopRequested, &owner_, [this] { stop(); });
    }
    ~Line()
    {
        // Waits that an ending run cut short are for the next one to use.
        CancelWaits(false);
    }
    // Starts polling `p` unless it runs already or the run is ending.
    void startIfIdle(SensorPoller *p)
    {
        if (p->state() == SensorPoller::State::Idle && !stopping())
            p->start();
    }

    const std::vector<SensorPoller *> &pollers() const { return pollers_; }
    QObject *owner() { return &owner_; }

    // Until everything counted has called done(), or quit().
    void run(int parts)
    {
        running_ = parts;
        if (running_ > 0)
            loop_.exec();
    }
    void done()
    {
        if (--running_ == 0)
            loop_.quit();
    }
    void stop()
    {
        if (stopping_)
            return;
        stopping_ = true;
        // A connection attempt waiting for its server gives up now.
        CancelWaits(true);
        for (SensorPoller *p : pollers_)
            p->stop();
        for (const auto &hook : stopHooks_)
            hook();
    }
    void whenStopping(std::function<void()> hook) { stopHooks_.push_back(std::move(hook)); }
    bool stopping() const { return stopping_; }
    void failWith(const QString &reason, int status = 1)
    {
        if (outcome_.status == 0) {
            outcome_.status = status;
            outcome_.reason = reason;
        }
        stop();
    }
    Outcome outcome() const { return outcome_; }

  private:
    LineOptions options_;
    QObject owner_;
    StopSignals signals_;
    QEventLoop loop_;
    std::vector<SensorPoller *> pollers_;
    QSet<SensorPoller *> wasLost_;
    std::vector<std::function<void()>> stopHooks_;
    int running_ = 0;
    bool stopping_ = false;
    Outcome outcome_;
};

// The registers follow each sensor; they are worth reading whether or not
// a broker takes the frames, so each sensor is polled from the start.
void serveModbus(Line &line, ModbusServer &server)
{
    for (size_t i = 0; i < line.pollers().size(); ++i) {
        SensorPoller *p = line.pollers()[i];
        const int sensor = static_cast<int>(i);
        QObject::connect(p, &SensorPoller::online, &server, [&server, sensor] { server.setOnline(sensor, true); });
        QObject::connect(p, &SensorPoller::lost, &server, [&server, sensor] { server.setOnline(sensor, false); });
        QObject::connect(p, &SensorPoller::finished, &server, [&server, sensor] { server.setOnline(sensor, false); });
        QObject::connect(p, &SensorPoller::frame, &server,
                         [&server, sensor](const QByteArray &, const FrameValues &v, qint64 seq) {
                             server.setFrame(sensor, v, seq);
                         });
        QTimer::singleShot(0, p, [&line, p] { line.startIfIdle(p); });
    }
}

} // namespace

Outcome WatchLine(const LineOptions &options, const std::function<bool(const QByteArray &)> &write)
{
    Line line(options);
    // One header for sensors that may each be in another calculation mode:
    // the columns are named X, Y, INT, and a sensor whose words there are
    // s, i, M is said so.
    if (!write("sensor," + record::csvHeader(0)))
        return {1, QStringLiteral("cannot write to standard output"), {}};
    for (SensorPoller *p : line.pollers()) {
        const QByteArray name = record::csvField(p->place().name);
        QObject::connect(p, &SensorPoller::online, line.owner(), [p](const QString &, int calcmode) {
            if (calcmode == 1 || calcmode == 3)
                note(QStringLiteral("%1: calculation mode %2: its columns X,Y,INT hold s,i,M")
                         .arg(p->place().name, calcModeName(calcmode)));
        });
        QObject::connect(p, &SensorPoller::frame, line.owner(),
                         [&line, &write, name](const QByteArray &time, const FrameValues &v) {
                             if (!write(name + ',' + csvRow(time, v)))
                                 line.failWith(QStringLiteral("cannot write to standard output"));
                         });
        QObject::connect(p, &SensorPoller::finished, line.owner(), [&line] { line.done(); });
        QTimer::singleShot(0, p, &SensorPoller::start);
    }
    line.run(static_cast<int>(line.pollers().size()));
    return line.outcome();
}

namespace
{

// The moment a frame's reply came, from the time text it carries.
qint64 frameMSecs(const QByteArray &time)
{
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(time), Qt::ISODateWithMs);
    return when.isValid() ? when.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

// Every sensor's queue under `prefix`, opened before anything starts: one
// that cannot be is the same at every retry. Empty without --queue.
bool openQueues(Line &line, const PublishOptions &publish, const QString &prefix,
                std::vector<std::unique_ptr<FrameQueue>> *queues, QString *problem)
{
    if (publish.queueDir.isEmpty())
        return true;
    const qint64 each = publish.queueLimit / std::max<qsizetype>(1, static_cast<qsizetype>(line.pollers().size()));
    for (SensorPoller *p : line.pollers()) {
        auto q = FrameQueue::open(publish.queueDir, prefix, p->place().name, each, problem);
        if (!q)
            return false;
        for (const QString &n : q->notes())
            note(QStringLiteral("%1: %2").arg(p->place().name, n));
        if (q->pending() > 0)
            note(QStringLiteral("%1: %2 frames in the queue from before are sent first")
                     .arg(p->place().name, QString::number(q->pending())));
        queues->push_back(std::move(q));
    }
    return true;
}

// The broker's state as last told: every connection of the line meets the
// same broker, so one line of output stands for all of them.
class BrokerNotes
{
  public:
    void connected(const QString &where)
    {
        if (told_.isEmpty())
            return;
        told_.clear();
        note(QStringLiteral("connected to the broker at %1").arg(where));
    }
    void lost(const QString &lost, int retryMs)
    {
        const QString reason = WithDescriptorShortage(lost);
        if (reason == told_)
            return;
        told_ = reason;
        note(QStringLiteral("%1; trying again in %2 s").arg(reason).arg(retryMs / 1000.0));
    }

  private:
    QString told_;
};

void noteQueueTrouble(const QString &name, qint64 limit, const QString &reason)
{
    if (reason.isEmpty())
        note(QStringLiteral("%1: the queue is full (--queue-limit %2 bytes in all): "
                            "its oldest frames are dropped (counted in \"dropped\")")
                 .arg(name, QString::number(limit)));
    else
        note(QStringLiteral("%1: %2; frames the broker cannot take now are dropped").arg(name, reason));
}

Outcome PublishSparkplug(const LineOptions &options, const PublishOptions &publish)
{
    BrokerNotes told;
    Line line(options);
    QStringList names;
    for (SensorPoller *p : line.pollers())
        names << p->place().name;
    // Apart from those of JSON publishing under the same sensor names.
    std::vector<std::unique_ptr<FrameQueue>> queues;
    QString problem;
    if (!openQueues(line, publish,
                    QStringLiteral("spBv1.0/%1/%2").arg(publish.sparkplug.id.group, publish.sparkplug.id.edge), &queues,
                    &problem))
        return {1, problem, {}};
    auto *node = new sparkplug::Node(publish.broker, publish.sparkplug, names, line.owner());
    if (!queues.empty()) {
        node->setQueues(std::move(queues));
        QObject::connect(node, &sparkplug::Node::queueTrouble, line.owner(),
                         [&line, limit = publish.queueLimit](int k, const QString &reason) {
                             noteQueueTrouble(line.pollers()[static_cast<size_t>(k)]->place().name, limit, reason);
                         });
        // Frames can go somewhere while the broker is away, also at the
        // start; not while it refuses the settings for good.
        QObject::connect(node, &sparkplug::Node::brokerLost, line.owner(), [&line] {
            for (SensorPoller *p : line.pollers())
                line.startIfIdle(p);
        });
    }
    QObject::connect(node, &sparkplug::Node::brokerConnected, line.owner(), [&line, &told, node] {
        told.connected(node->client().where());
        for (SensorPoller *p : line.pollers())
            line.startIfIdle(p);
    });
    QObject::connect(node, &sparkplug::Node::brokerLost, line.owner(),
                     [&told](const QString &lost, int retryMs) { told.lost(lost, retryMs); });
    QObject::connect(node, &sparkplug::Node::failed, line.owner(),
                     [&line](const QString &reason) { line.failWith(reason, EX_CONFIG); });
    QObject::connect(node, &sparkplug::Node::finished, line.owner(), [&line] { line.done(); });
    QObject::connect(node, &sparkplug::Node::note, line.owner(), [](const QString &text) { note(text); });
    int running = static_cast<int>(line.pollers().size());
    for (int k = 0; k < static_cast<int>(line.pollers().size()); ++k) {
        SensorPoller *p = line.pollers()[static_cast<size_t>(k)];
        QObject::connect(p, &SensorPoller::online, node,
                         [node, k](const QString &version, int calcmode) { node->deviceOnline(k, version, calcmode); });
        QObject::connect(p, &SensorPoller::lost, node, [node, k] { node->deviceLost(k); });
        QObject::connect(p, &SensorPoller::frame, node,
                         [node, k](const QByteArray &time, const FrameValues &v, qint64 seq) {
                             if (node->hasQueues())
                                 node->storeFrame(k, time, v, seq);
                             else
                                 node->frame(k, frameMSecs(time), v);
                         });
        // The last frames reach the broker first, unless the run is stopped.
        QObject::connect(p, &SensorPoller::finished, node,
                         [&line, node, k, &running, timeoutMs = publish.finishTimeoutMs] {
                             node->deviceFinished(k);
                             if (--running > 0)
                                 return;
                             if (line.stopping())
                                 node->finish(timeoutMs);
                             else
                                 node->finishWhenSent(timeoutMs);
                         });
    }
    line.whenStopping([node, timeoutMs = publish.finishTimeoutMs] {
        if (node->finishPending())
            node->finish(timeoutMs);
    });
    QTimer::singleShot(0, node, &sparkplug::Node::start);
    line.run(1);
    return line.outcome();
}

} // namespace

Outcome PublishLine(const LineOptions &options, const PublishOptions &publish)
{
    if (publish.sparkplug.enabled())
        return PublishSparkplug(options, publish);
    BrokerNotes told;
    Line line(options);
    if (publish.modbus)
        serveModbus(line, *publish.modbus);
    if (!publish.toBroker) {
        for (SensorPoller *p : line.pollers())
            QObject::connect(p, &SensorPoller::finished, line.owner(), [&line] { line.done(); });
        line.run(static_cast<int>(line.pollers().size()));
        return line.outcome();
    }
    std::vector<std::unique_ptr<FrameQueue>> queues;
    QString problem;
    if (!openQueues(line, publish, publish.prefix, &queues, &problem))
        return {1, problem, {}};
    for (size_t i = 0; i < line.pollers().size(); ++i) {
        SensorPoller *p = line.pollers()[i];
        auto *pub = new SensorPublisher(publish.broker, publish.prefix, p->place().name, line.owner());
        if (!queues.empty()) {
            pub->setQueue(std::move(queues[i]));
            QObject::connect(pub, &SensorPublisher::queueTrouble, line.owner(),
                             [p, limit = publish.queueLimit](const QString &reason) {
                                 noteQueueTrouble(p->place().name, limit, reason);
                             });
        }
        QObject::connect(pub, &SensorPublisher::brokerConnected, line.owner(), [&line, &told, p, pub] {
            told.connected(pub->client().where());
            // Frames of a sensor are worth reading once they can go somewhere.
            line.startIfIdle(p);
        });
        // With a queue, frames can go somewhere while the broker is away,
        // also at the start; not while it refuses the settings for good.
        QObject::connect(pub, &SensorPublisher::brokerLost, p, [&line, p, pub] {
            if (pub->queue())
                line.startIfIdle(p);
        });
        QObject::connect(pub, &SensorPublisher::brokerLost, line.owner(),
                         [&told](const QString &lost, int retryMs) { told.lost(lost, retryMs); });
        // A refusal for good is the broker's answer to the settings given.
        QObject::connect(pub, &SensorPublisher::failed, line.owner(),
                         [&line](const QString &reason) { line.failWith(reason, EX_CONFIG); });
        QObject::connect(pub, &SensorPublisher::finished, line.owner(), [&line] { line.done(); });
        QObject::connect(p, &SensorPoller::online, pub, &SensorPublisher::sensorOnline);
        QObject::connect(p, &SensorPoller::lost, pub, &SensorPublisher::sensorLost);
        QObject::connect(p, &SensorPoller::frame, pub, &SensorPublisher::frame);
        QObject::connect(p, &SensorPoller::strayReply, pub, &SensorPublisher::strayReplies);
        // Its last frames reach the broker first, unless the run is stopped.
        QObject::connect(p, &SensorPoller::finished, pub, [&line, pub, timeoutMs = publish.finishTimeoutMs] {
            if (line.stopping())
                pub->finish(timeoutMs);
            else
                pub->finishWhenSent(timeoutMs);
        });
        line.whenStopping([pub, timeoutMs = publish.finishTimeoutMs] {
            if (pub->finishPending())
                pub->finish(timeoutMs);
        });
        QTimer::singleShot(0, pub, &SensorPublisher::start);
    }
    line.run(static_cast<int>(line.pollers().size()));
    return line.outcome();
}

} // namespace cli
