// `publish --sparkplug GROUP/EDGE`: the process as one Sparkplug B (3.0)
// edge node over one broker connection, each sensor a device under its own
// name. The node's birth and death certificates carry the connection's
// bdSeq (its death is the connection's last will), every other message the
// node's seq, 0 after each birth and 0 to 255 round. A device is born with
// every metric, name and alias, at its first frame; its frames follow as
// DDATA by alias, and a sensor whose link is lost dies until it answers
// again. Of what the broker sends only the rebirth command is acted upon;
// nothing reaches a sensor.
#pragma once

#include "cli/framequeue.h"
#include "cli/payloads.h"
#include "mqtt/client.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

class QTimer;

namespace sparkplug
{

struct NodeId {
    QString group, edge;
};

struct NodeIdParse {
    NodeId id;
    QString reason; // empty when the text is a node id
    bool ok() const { return reason.isEmpty(); }
};

// "GROUP/EDGE", each a Sparkplug id.
NodeIdParse parseNodeId(const QString &text);
// Why `id` cannot be a Sparkplug id (a group, edge node, device or host
// id; `what` names it in the reason); empty when it can.
QString idProblem(const QString &what, const QString &id);

// The metric that asks the node for its births again.
inline constexpr char kRebirthMetric[] = "Node Control/Rebirth";

// The payloads, from plain values; times in ms since the epoch (UTC).
QByteArray nbirthPayload(qint64 timestamp, quint64 bdSeq);
QByteArray ndeathPayload(qint64 timestamp, quint64 bdSeq);

struct DeviceState {
    QString version;
    int calcmode = -1;
    QString link; // "online"
    FrameValues values;
};
// Every metric of a device with its name and alias: the frame's values (X,
// Y, INT named s, i, M in the s/i calculation modes), the version text,
// the calculation mode, the link state. The aliases are `aliasBase` on.
QByteArray dbirthPayload(qint64 timestamp, quint64 seq, quint64 aliasBase, const DeviceState &device);
// A frame's values by alias, with the frame's own time; a frame that was
// kept while the broker was away goes as historical.
QByteArray ddataPayload(qint64 timestamp, quint64 seq, quint64 aliasBase, const FrameValues &values,
                        bool isHistorical = false);
QByteArray ddeathPayload(qint64 timestamp, quint64 seq);
// How many aliases one device takes.
inline constexpr int kDeviceAliases = 16;

// What a node command asks: the rebirth, named as the birth names it (with
// a true value), or anything else, by name (or "alias N").
struct NodeCommand {
    bool ok = false; // a payload at all
    bool rebirth = false;
    QStringList others;
};
NodeCommand parseNodeCommand(const QByteArray &payload);
// The metric names of a device command, for the log.
QStringList commandMetricNames(const QByteArray &payload, bool *ok);

// {"online": true|false, "timestamp": N} of a primary host.
struct HostState {
    bool ok = false;
    bool online = false;
    qint64 timestamp = 0;
};
HostState parseHostState(const QByteArray &payload);

struct NodeOptions {
    NodeId id;           // empty group: no Sparkplug
    QString primaryHost; // empty: born as soon as connected
    // Where the bdSeq of the latest connection is kept, so that a node that
    // starts again goes on from it; empty: each run starts at 0.
    QString stateFile;
    bool enabled() const { return !id.group.isEmpty(); }
};

// The file that keeps the bdSeq of the node `id`: in $STATE_DIRECTORY (the
// service's state directory) or else $XDG_STATE_HOME/VANTOR-Scope
// (~/.local/state/VANTOR-Scope), named after the node.
QString stateFileFor(const NodeId &id);

class Node : public QObject
{
    Q_OBJECT
  public:
    // `broker` holds the broker and the credentials; the client id, the
    // will, the subscriptions and the QoS (0) are the node's own. Device k
    // is `devices[k]`.
    Node(const MqttOptions &broker, const NodeOptions &options, const QStringList &devices, QObject *parent = nullptr);

    // Store and forward: device k's frames go to `queues[k]` first and
    // leave it once the broker has them; what an earlier run left there
    // goes out first, as historical DDATA. Before start().
    void setQueues(std::vector<std::unique_ptr<FrameQueue>> queues);
    bool hasQueues() const { return !queues_.empty(); }

    void start();
    void deviceOnline(int device, const QString &version, int calcmode);
    void deviceLost(int device);
    // The device is done for this run: it dies.
    void deviceFinished(int device) { deviceLost(device); }
    // One frame, measured at `timestamp`; false when it could not go out
    // (the node is not born, the broker did not take it).
    bool frame(int device, qint64 timestamp, const FrameValues &values, bool isHistorical = false);
    // With queues: one frame as the poller gave it, stored first; it goes
    // out as DDATA once the device is born and every frame stored before
    // it has gone. `seq` counts the device's frames of this run.
    void storeFrame(int device, const QByteArray &time, const FrameValues &values, qint64 seq);
    // The node's death, then a clean end of the connection; finished()
    // follows, at the latest after `timeoutMs`.
    void finish(int timeoutMs);
    // The same once every queued frame has reached the broker (at once
    // without queues); finish() still ends it sooner.
    void finishWhenSent(int timeoutMs);
    bool finishPending() const { return finishAfterSentMs_ >= 0; }

    bool born() const { return born_; }
    quint64 bdSeq() const { return bdSeq_; }
    qint64 framesSent() const { return sent_; }
    qint64 framesDropped() const { return dropped_; }
    MqttClient &client() { return *client_; }

  signals:
    void brokerConnected();
    void brokerLost(const QString &reason, int retryMs);
    void failed(const QString &reason);
    void finished();
    // Something the operator should read: a command ignored, the primary
    // host's state.
    void note(const QString &text);
    // A device's queue gave up frames for the first time: full (then
    // `reason` is empty), or a write failed.
    void queueTrouble(int device, const QString &reason);

  private:
    struct Device {
        QString name;
        QByteArray birthTopic, dataTopic, deathTopic;
        bool online = false;
        bool haveValues = false;
        bool born = false;
        QString version;
        int calcmode = -1;
        FrameValues last;
        qint64 lastTime = 0;
        bool hasLast = false; // `last` holds a frame of this run
        bool toldTrouble = false;
    };

    void onMessage(const QByteArray &topic, const QByteArray &payload);
    void keepBdSeq();
    void onHostState(const QByteArray &payload);
    void birth();
    void die();
    bool deviceBirth(int device);
    void deviceDeath(int device);
    // Publishes the payload `build` makes with the next seq; the seq moves
    // on only when the broker connection took it. `confirm`: the broker
    // connection tells when it reached the broker.
    template <typename Build> bool publishCounted(const QByteArray &topic, Build build, bool confirm = false);
    void pump();
    void onConfirmed(qint64 count);
    void connectionEnded();
    bool allSent() const;
    quint64 aliasBase(int device) const { return 1 + static_cast<quint64>(device) * kDeviceAliases; }

    NodeOptions options_;
    QByteArray prefix_; // spBv1.0/GROUP/
    QByteArray edge_;
    QByteArray nbirthTopic_, ndeathTopic_, ncmdTopic_, dcmdPrefix_, stateTopic_;
    MqttClient *client_;
    std::vector<Device> devices_;
    bool connected_ = false;
    bool hostOnline_ = false;
    qint64 hostTimestamp_ = -1;
    bool born_ = false;
    quint64 bdSeq_ = 0;
    QString stateProblem_; // what was wrong with the kept bdSeq, told at start
    bool saveFailureTold_ = false;
    quint64 seq_ = 0; // the next message's
    qint64 sent_ = 0;
    qint64 dropped_ = 0;
    // Store and forward.
    std::vector<std::unique_ptr<FrameQueue>> queues_; // by device; empty: none
    std::vector<qint64> seqBase_;
    std::deque<int> inFlight_; // the device of each confirmed DDATA of this connection
    qint64 confirmedHere_ = 0;
    QTimer *pumpTimer_ = nullptr;
    QTimer *ackTimer_ = nullptr;
    int liveDevice_ = -1; // the frame that may go out as it came
    qint64 liveSeq_ = -1;
    int finishAfterSentMs_ = -1;
    bool finishing_ = false;
};

} // namespace sparkplug
