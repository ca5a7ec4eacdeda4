#include "cli/sparkplug.h"

#include "sparkplug_b.pb.h"

#include "core/checkedsave.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>
#include <QUrl>

#include <array>
#include <string>

namespace sparkplug
{

namespace
{

using Payload = org::eclipse::tahu::protobuf::Payload;
using Metric = org::eclipse::tahu::protobuf::Payload::Metric;

constexpr char kNamespace[] = "spBv1.0";

// Queued frames sent in one go before the event loop gets its turn again,
// so that a long queue holds up no poller.
constexpr int kBurst = 50;
// A device's frames on their way and not yet acknowledged; the marker's
// acknowledgement (four times a second) makes room again.
constexpr qint64 kMaxInFlight = 1000;
// How often at most the progress of acknowledgements is written down: a
// kill before it sends these frames once more, no more.
constexpr int kAckWriteMs = 200;

// The data types of the metrics sent.
enum DataType : uint32_t {
    UInt16 = 6,
    UInt64 = 8,
    Boolean = 11,
    String = 12,
};

QByteArray serialized(const Payload &p)
{
    std::string bytes;
    p.SerializeToString(&bytes);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string utf8(const QString &text)
{
    const QByteArray b = text.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

Metric *addMetric(Payload &p, const char *name, qint64 timestamp, uint32_t type)
{
    Metric *m = p.add_metrics();
    if (name)
        m->set_name(name);
    m->set_timestamp(static_cast<uint64_t>(timestamp));
    m->set_datatype(type);
    return m;
}

// The frame's words in the order of the CSV, under the names of the
// calculation mode.
struct Word {
    const char *name;
    uint16_t value;
};

std::array<Word, 10> frameWords(const FrameValues &v, int calcmode)
{
    const bool si = calcmode == 1 || calcmode == 3;
    return {{{"R", v.r},
             {"G", v.g},
             {"B", v.b},
             {si ? "s" : "X", v.x},
             {si ? "i" : "Y", v.y},
             {si ? "M" : "INT", v.intensity},
             {"colour", v.colour},
             {"group", v.group},
             {"temperature", v.temperature},
             {"trigger", v.trigger}}};
}

QString metricName(const Metric &m)
{
    if (m.has_name())
        return QString::fromStdString(m.name());
    if (m.has_alias())
        return QStringLiteral("alias %1").arg(m.alias());
    return QStringLiteral("a metric without a name");
}

bool isIdCharacterAllowed(QChar c)
{
    return c != QLatin1Char('/') && c != QLatin1Char('+') && c != QLatin1Char('#');
}

} // namespace

QString idProblem(const QString &what, const QString &id)
{
    if (id.isEmpty())
        return QStringLiteral("the Sparkplug %1 is empty").arg(what);
    for (const QChar c : id)
        if (!isIdCharacterAllowed(c))
            return QStringLiteral("the Sparkplug %1 \"%2\" holds \"%3\", which a Sparkplug id may not")
                .arg(what, id, QString(c));
    const QString problem = mqttTopicProblem(id.toUtf8());
    if (!problem.isEmpty())
        return QStringLiteral("the Sparkplug %1: %2").arg(what, problem);
    return {};
}

NodeIdParse parseNodeId(const QString &text)
{
    NodeIdParse out;
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2) {
        out.reason =
            QStringLiteral("--sparkplug wants GROUP/EDGE, a group id and an edge node id, not \"%1\"").arg(text);
        return out;
    }
    for (const auto &[what, id] :
         {std::pair{QStringLiteral("group id"), parts[0]}, std::pair{QStringLiteral("edge node id"), parts[1]}}) {
        out.reason = idProblem(what, id);
        if (!out.ok())
            return out;
    }
    out.id = {parts[0], parts[1]};
    return out;
}

QByteArray nbirthPayload(qint64 timestamp, quint64 bdSeq)
{
    Payload p;
    p.set_timestamp(static_cast<uint64_t>(timestamp));
    p.set_seq(0);
    addMetric(p, "bdSeq", timestamp, UInt64)->set_long_value(bdSeq);
    addMetric(p, kRebirthMetric, timestamp, Boolean)->set_boolean_value(false);
    return serialized(p);
}

QByteArray ndeathPayload(qint64 timestamp, quint64 bdSeq)
{
    Payload p;
    p.set_timestamp(static_cast<uint64_t>(timestamp));
    addMetric(p, "bdSeq", timestamp, UInt64)->set_long_value(bdSeq);
    return serialized(p);
}

QByteArray dbirthPayload(qint64 timestamp, quint64 seq, quint64 aliasBase, const DeviceState &device)
{
    Payload p;
    p.set_timestamp(static_cast<uint64_t>(timestamp));
    p.set_seq(seq);
    quint64 alias = aliasBase;
    for (const Word &w : frameWords(device.values, device.calcmode)) {
        Metric *m = addMetric(p, w.name, timestamp, UInt16);
        m->set_alias(alias++);
        m->set_int_value(w.value);
    }
    for (const auto &[name, text] :
         {std::pair{"version", device.version}, std::pair{"calcmode", calcModeName(device.calcmode)},
          std::pair{"link", device.link}}) {
        Metric *m = addMetric(p, name, timestamp, String);
        m->set_alias(alias++);
        m->set_string_value(utf8(text));
    }
    return serialized(p);
}

QByteArray ddataPayload(qint64 timestamp, quint64 seq, quint64 aliasBase, const FrameValues &values, bool isHistorical)
{
    Payload p;
    p.set_timestamp(static_cast<uint64_t>(timestamp));
    p.set_seq(seq);
    quint64 alias = aliasBase;
    // The names are the birth's; the words keep their aliases in every mode.
    for (const Word &w : frameWords(values, 0)) {
        Metric *m = addMetric(p, nullptr, timestamp, UInt16);
        m->set_alias(alias++);
        m->set_int_value(w.value);
        if (isHistorical)
            m->set_is_historical(true);
    }
    return serialized(p);
}

QByteArray ddeathPayload(qint64 timestamp, quint64 seq)
{
    Payload p;
    p.set_timestamp(static_cast<uint64_t>(timestamp));
    p.set_seq(seq);
    return serialized(p);
}

NodeCommand parseNodeCommand(const QByteArray &payload)
{
    NodeCommand out;
    Payload p;
    if (!p.ParseFromArray(payload.constData(), static_cast<int>(payload.size())))
        return out;
    out.ok = true;
    for (const Metric &m : p.metrics()) {
        if (m.has_name() && m.name() == kRebirthMetric && m.has_boolean_value() && m.boolean_value())
            out.rebirth = true;
        else
            out.others << metricName(m);
    }
    return out;
}

QStringList commandMetricNames(const QByteArray &payload, bool *ok)
{
    Payload p;
    *ok = p.ParseFromArray(payload.constData(), static_cast<int>(payload.size()));
    QStringList names;
    if (*ok)
        for (const Metric &m : p.metrics())
            names << metricName(m);
    return names;
}

HostState parseHostState(const QByteArray &payload)
{
    HostState out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return out;
    const QJsonValue online = doc.object().value(QLatin1String("online"));
    const QJsonValue timestamp = doc.object().value(QLatin1String("timestamp"));
    if (!online.isBool() || !timestamp.isDouble())
        return out;
    out.ok = true;
    out.online = online.toBool();
    out.timestamp = static_cast<qint64>(timestamp.toDouble());
    return out;
}

QString stateFileFor(const NodeId &id)
{
    QString dir = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (dir.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_STATE_HOME");
        if (base.isEmpty() || QDir::isRelativePath(base))
            base = QDir::homePath() + QStringLiteral("/.local/state");
        dir = base + QStringLiteral("/VANTOR-Scope");
    }
    // One file name for any ids: what a file name cannot hold is encoded.
    const QByteArray name = QUrl::toPercentEncoding(id.group) + '.' + QUrl::toPercentEncoding(id.edge);
    return dir + QStringLiteral("/sparkplug-") + QString::fromLatin1(name) + QStringLiteral(".bdseq");
}

// ---------------------------------------------------------------- the node

Node::Node(const MqttOptions &broker, const NodeOptions &options, const QStringList &devices, QObject *parent)
    : QObject(parent), options_(options)
{
    const QByteArray group = options.id.group.toUtf8();
    edge_ = options.id.edge.toUtf8();
    prefix_ = QByteArray(kNamespace) + '/' + group + '/';
    nbirthTopic_ = prefix_ + "NBIRTH/" + edge_;
    ndeathTopic_ = prefix_ + "NDEATH/" + edge_;
    ncmdTopic_ = prefix_ + "NCMD/" + edge_;
    dcmdPrefix_ = prefix_ + "DCMD/" + edge_ + '/';
    if (!options.primaryHost.isEmpty())
        stateTopic_ = QByteArray(kNamespace) + "/STATE/" + options.primaryHost.toUtf8();
    for (const QString &name : devices) {
        Device d;
        d.name = name;
        const QByteArray n = '/' + edge_ + '/' + name.toUtf8();
        d.birthTopic = prefix_ + "DBIRTH" + n;
        d.dataTopic = prefix_ + "DDATA" + n;
        d.deathTopic = prefix_ + "DDEATH" + n;
        devices_.push_back(d);
    }

    if (!options.stateFile.isEmpty()) {
        QFile kept(options.stateFile);
        if (kept.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const uint last = kept.read(16).trimmed().toUInt(&ok);
            if (ok && last <= 255)
                bdSeq_ = (last + 1) % 256;
            else
                stateProblem_ =
                    QStringLiteral("Sparkplug: %1 holds no bdSeq (0 to 255); starting at 0").arg(options.stateFile);
        } else if (kept.exists()) {
            stateProblem_ = QStringLiteral("Sparkplug: cannot read %1: %2; starting at bdSeq 0")
                                .arg(options.stateFile, kept.errorString());
        }
    }

    MqttOptions o = broker;
    o.clientId = "vantor-cli/sparkplug/" + group + '/' + edge_;
    // A clean session every time, and the death at once when the
    // connection is gone: a host that sees a birth knows the will under it.
    o.willDelaySeconds = 0;
    o.willTopic = ndeathTopic_;
    o.willPayload = ndeathPayload(QDateTime::currentMSecsSinceEpoch(), bdSeq_);
    o.willRetain = false;
    o.willQos = 1;
    o.qos = 0;
    // Sparkplug wants its data at QoS 0; what tells a queue that a frame
    // reached the broker is the acknowledgement of a QoS 1 marker written
    // after it, on a topic outside the Sparkplug namespace so that no host
    // reads it. Without counted frames (no queue) none is sent.
    o.markerTopic = o.clientId + "/marker";
    o.subscriptions = {ncmdTopic_, dcmdPrefix_ + '+'};
    if (!stateTopic_.isEmpty())
        o.subscriptions << stateTopic_;
    client_ = new MqttClient(o, this);

    pumpTimer_ = new QTimer(this);
    pumpTimer_->setSingleShot(true);
    pumpTimer_->setInterval(0);
    connect(pumpTimer_, &QTimer::timeout, this, &Node::pump);
    connect(client_, &MqttClient::connected, this, [this] {
        connectionEnded();
        connected_ = true;
        // A primary host's retained state comes through the subscription
        // made before this; until it says online nothing is born.
        hostOnline_ = stateTopic_.isEmpty();
        if (hostOnline_)
            birth();
        emit brokerConnected();
    });
    connect(client_, &MqttClient::lost, this, [this](const QString &reason, int retryMs) {
        connectionEnded();
        connected_ = false;
        born_ = false;
        for (Device &d : devices_)
            d.born = false;
        // The next connection is another birth and death pair.
        bdSeq_ = (bdSeq_ + 1) % 256;
        client_->setWillPayload(ndeathPayload(QDateTime::currentMSecsSinceEpoch(), bdSeq_));
        keepBdSeq();
        emit brokerLost(reason, retryMs);
    });
    connect(client_, &MqttClient::messagesLost, this, [this](int count) {
        // With queues these frames go again, in order, after the next birth.
        if (!queues_.empty())
            connectionEnded();
        else
            dropped_ += count;
    });
    connect(client_, &MqttClient::confirmed, this, &Node::onConfirmed);
    connect(client_, &MqttClient::ready, pumpTimer_, qOverload<>(&QTimer::start));
    connect(client_, &MqttClient::failed, this, &Node::failed);
    connect(client_, &MqttClient::finished, this, [this] {
        for (const auto &q : queues_)
            q->writeAcknowledged();
    });
    connect(client_, &MqttClient::finished, this, &Node::finished);
    connect(client_, &MqttClient::message, this, &Node::onMessage);
}

void Node::start()
{
    if (!stateProblem_.isEmpty())
        emit note(stateProblem_);
    keepBdSeq();
    client_->start();
}

void Node::keepBdSeq()
{
    if (options_.stateFile.isEmpty())
        return;
    QString error;
    const QString dir = QFileInfo(options_.stateFile).absolutePath();
    if (!QDir().mkpath(dir))
        error = QStringLiteral("cannot make the folder %1").arg(dir);
    else if (saveFileChecked(options_.stateFile, QByteArray::number(bdSeq_) + '\n', &error))
        return;
    // Publishing goes on; only a restart would repeat a bdSeq.
    if (!saveFailureTold_)
        emit note(QStringLiteral("Sparkplug: cannot keep the bdSeq in %1: %2").arg(options_.stateFile, error));
    saveFailureTold_ = true;
}

template <typename Build> bool Node::publishCounted(const QByteArray &topic, Build build, bool confirm)
{
    if (!client_->publish(topic, build(seq_), false, confirm))
        return false;
    seq_ = (seq_ + 1) % 256;
    return true;
}

void Node::birth()
{
    if (!connected_ || !hostOnline_)
        return;
    // A rebirth starts the count again under the same bdSeq: the will
    // with it still stands.
    for (Device &d : devices_)
        d.born = false;
    seq_ = 0;
    born_ = client_->publish(nbirthTopic_, nbirthPayload(QDateTime::currentMSecsSinceEpoch(), bdSeq_), false);
    if (!born_)
        return;
    seq_ = 1;
    for (size_t k = 0; k < devices_.size(); ++k)
        if (devices_[k].online && devices_[k].haveValues)
            deviceBirth(static_cast<int>(k));
    // What waited goes after the births; possibly called from inside the
    // broker library's read, so from the event loop.
    if (!queues_.empty())
        pumpTimer_->start();
}

void Node::die()
{
    if (born_)
        client_->publish(ndeathTopic_, ndeathPayload(QDateTime::currentMSecsSinceEpoch(), bdSeq_), false);
    born_ = false;
    for (Device &d : devices_)
        d.born = false;
}

bool Node::deviceBirth(int device)
{
    Device &d = devices_[static_cast<size_t>(device)];
    // A device no longer answering is born only to pass on what it queued.
    const DeviceState state{d.version, d.calcmode, d.online ? QStringLiteral("online") : QStringLiteral("offline"),
                            d.last};
    d.born = publishCounted(d.birthTopic,
                            [&](quint64 seq) { return dbirthPayload(d.lastTime, seq, aliasBase(device), state); });
    return d.born;
}

void Node::deviceDeath(int device)
{
    Device &d = devices_[static_cast<size_t>(device)];
    if (born_ && d.born)
        publishCounted(d.deathTopic,
                       [](quint64 seq) { return ddeathPayload(QDateTime::currentMSecsSinceEpoch(), seq); });
    d.born = false;
}

void Node::deviceOnline(int device, const QString &version, int calcmode)
{
    Device &d = devices_[static_cast<size_t>(device)];
    // Still born for its queued frames: that birth's version and mode are
    // over.
    deviceDeath(device);
    d.online = true;
    d.version = version;
    d.calcmode = calcmode;
    // Born with its first frame, so that the birth holds every value.
    d.haveValues = false;
    d.born = false;
}

void Node::deviceLost(int device)
{
    Device &d = devices_[static_cast<size_t>(device)];
    d.online = false;
    d.haveValues = false;
    // Its frames still to be sent go out first, under this birth; pump()
    // sends the death after them.
    if (!queues_.empty() && queues_[static_cast<size_t>(device)]->hasUnsent()) {
        pumpTimer_->start();
        return;
    }
    deviceDeath(device);
}

bool Node::frame(int device, qint64 timestamp, const FrameValues &values, bool isHistorical)
{
    Device &d = devices_[static_cast<size_t>(device)];
    if (!isHistorical && d.online) {
        d.last = values;
        d.lastTime = timestamp;
        d.haveValues = true;
    }
    bool sent = false;
    if (born_ && d.born)
        sent = publishCounted(d.dataTopic, [&](quint64 seq) {
            return ddataPayload(timestamp, seq, aliasBase(device), values, isHistorical);
        });
    else if (born_ && !isHistorical && d.online)
        sent = deviceBirth(device);
    if (sent)
        ++sent_;
    else
        ++dropped_;
    return sent;
}

void Node::setQueues(std::vector<std::unique_ptr<FrameQueue>> queues)
{
    queues_ = std::move(queues);
    seqBase_.clear();
    for (const auto &q : queues_)
        seqBase_.push_back(q->lastSeq());
    ackTimer_ = new QTimer(this);
    ackTimer_->setSingleShot(true);
    ackTimer_->setInterval(kAckWriteMs);
    connect(ackTimer_, &QTimer::timeout, this, [this] {
        for (const auto &q : queues_)
            q->writeAcknowledged();
    });
}

void Node::storeFrame(int device, const QByteArray &time, const FrameValues &values, qint64 seq)
{
    if (queues_.empty()) {
        frame(device, epochMsOf(time), values);
        return;
    }
    const size_t k = static_cast<size_t>(device);
    Device &d = devices_[k];
    FrameQueue &q = *queues_[k];
    const QueuedFrame f{time, epochMsOf(time), values, seqBase_[k] + seq, d.calcmode};
    if (d.online) {
        d.last = values;
        d.lastTime = f.epochMs;
        d.haveValues = true;
        d.hasLast = true;
    }
    // It goes out as it came only if nothing waits before it.
    const bool live = !q.hasUnsent();
    const qint64 overflowed = q.overflowed();
    if (!q.append(f)) {
        if (!d.toldTrouble) {
            d.toldTrouble = true;
            emit queueTrouble(device, q.problem());
        }
        // Not stored: as without a queue, sent now or dropped.
        if (live)
            frame(device, f.epochMs, values);
        else
            ++dropped_;
        return;
    }
    if (q.overflowed() > overflowed && !d.toldTrouble) {
        d.toldTrouble = true;
        emit queueTrouble(device, {});
    }
    if (live) {
        liveDevice_ = device;
        liveSeq_ = f.seq;
        pump();
        liveDevice_ = -1;
        liveSeq_ = -1;
    } else if (!pumpTimer_->isActive()) {
        pumpTimer_->start();
    }
}

void Node::pump()
{
    if (queues_.empty() || finishing_)
        return;
    if (finishAfterSentMs_ >= 0 && allSent()) {
        finish(finishAfterSentMs_);
        return;
    }
    if (!born_)
        return;
    // A frame of each device in turn, each device's in order.
    int sent = 0;
    for (bool more = true; more;) {
        more = false;
        for (size_t k = 0; k < devices_.size(); ++k) {
            Device &d = devices_[k];
            FrameQueue &q = *queues_[k];
            const int device = static_cast<int>(k);
            if (!q.hasUnsent()) {
                if (!d.online)
                    deviceDeath(device);
                continue;
            }
            if (!d.born) {
                // Born with the frame it gave since it answered; one that
                // no longer answers with the last it gave, if any.
                const bool canBeBorn = d.online ? d.haveValues : d.hasLast;
                if (!canBeBorn || !deviceBirth(device))
                    continue;
            }
            if (!client_->canTake()) {
                if (client_->isConnected())
                    client_->notifyWhenReady();
                return;
            }
            if (q.inFlight() >= kMaxInFlight)
                continue;
            if (sent == kBurst) {
                pumpTimer_->start();
                return;
            }
            QueuedFrame f;
            if (!q.next(&f))
                continue;
            const bool historical = !(device == liveDevice_ && f.seq == liveSeq_);
            const bool taken = publishCounted(
                d.dataTopic,
                [&](quint64 seq) { return ddataPayload(f.epochMs, seq, aliasBase(device), f.values, historical); },
                true);
            if (!taken) {
                q.unhandLast();
                return;
            }
            inFlight_.push_back(device);
            ++sent;
            more = true;
            if (!q.hasUnsent() && !d.online)
                deviceDeath(device);
        }
    }
}

void Node::onConfirmed(qint64 count)
{
    if (queues_.empty() || count <= confirmedHere_)
        return;
    qint64 n = count - confirmedHere_;
    confirmedHere_ = count;
    std::vector<qint64> reached(devices_.size(), 0);
    for (; n > 0 && !inFlight_.empty(); --n) {
        ++reached[static_cast<size_t>(inFlight_.front())];
        inFlight_.pop_front();
    }
    for (size_t k = 0; k < reached.size(); ++k) {
        if (reached[k] == 0)
            continue;
        queues_[k]->acknowledge(reached[k]);
        sent_ += reached[k];
    }
    if (!ackTimer_->isActive())
        ackTimer_->start();
    // Called from inside the broker library's read: what may publish waits
    // for the event loop.
    pumpTimer_->start();
}

void Node::connectionEnded()
{
    // What went out on it and was not vouched for goes again, in order.
    confirmedHere_ = 0;
    inFlight_.clear();
    for (const auto &q : queues_)
        q->rewind();
}

bool Node::allSent() const
{
    for (const auto &q : queues_)
        if (q->pending() > 0)
            return false;
    return true;
}

void Node::finishWhenSent(int timeoutMs)
{
    if (allSent())
        finish(timeoutMs);
    else
        finishAfterSentMs_ = timeoutMs;
}

void Node::onMessage(const QByteArray &topic, const QByteArray &payload)
{
    if (topic == stateTopic_ && !stateTopic_.isEmpty()) {
        onHostState(payload);
        return;
    }
    if (topic == ncmdTopic_) {
        const NodeCommand c = parseNodeCommand(payload);
        if (!c.ok) {
            emit note(QStringLiteral("Sparkplug: an NCMD that is no Sparkplug B payload was ignored"));
            return;
        }
        if (!c.others.isEmpty())
            emit note(QStringLiteral("Sparkplug: NCMD %1 ignored: only \"%2\" is acted upon")
                          .arg(c.others.join(QStringLiteral(", ")), QString::fromLatin1(kRebirthMetric)));
        if (c.rebirth) {
            emit note(QStringLiteral("Sparkplug: rebirth asked for"));
            birth();
        }
        return;
    }
    if (topic.startsWith(dcmdPrefix_)) {
        bool ok = false;
        const QStringList names = commandMetricNames(payload, &ok);
        emit note(QStringLiteral("Sparkplug: DCMD for %1 ignored (%2): nothing is written to a sensor")
                      .arg(QString::fromUtf8(topic.mid(dcmdPrefix_.size())),
                           ok ? names.join(QStringLiteral(", ")) : QStringLiteral("no Sparkplug B payload")));
    }
}

void Node::onHostState(const QByteArray &payload)
{
    const HostState s = parseHostState(payload);
    if (!s.ok) {
        emit note(QStringLiteral("Sparkplug: the STATE of %1 is not {\"online\": ..., \"timestamp\": ...}; ignored")
                      .arg(options_.primaryHost));
        return;
    }
    // A state older than one already taken is a stale one the broker
    // still held.
    if (s.timestamp < hostTimestamp_)
        return;
    hostTimestamp_ = s.timestamp;
    if (s.online == hostOnline_)
        return;
    hostOnline_ = s.online;
    emit note(QStringLiteral("Sparkplug: the primary host %1 is %2")
                  .arg(options_.primaryHost,
                       s.online ? QStringLiteral("online: publishing") : QStringLiteral("offline: not publishing")));
    if (s.online)
        birth();
    else
        die();
}

void Node::finish(int timeoutMs)
{
    if (finishing_)
        return;
    finishing_ = true;
    finishAfterSentMs_ = -1;
    pumpTimer_->stop();
    born_ = false;
    client_->finish(ndeathTopic_, ndeathPayload(QDateTime::currentMSecsSinceEpoch(), bdSeq_), timeoutMs, false);
}

} // namespace sparkplug
