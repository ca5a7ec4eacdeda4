// A line of sensors through vantor-cli's watch and publish: the built program
// as a child process, simulated sensors in this process that keep every data
// frame they sent, and a real mosquitto broker with a subscriber that keeps
// everything it passes on.
#include "broker.h"
#include "cli/sensors.h"
#include "colour_model.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <vector>

namespace
{

using testing_mqtt::Broker;
using testing_mqtt::Subscriber;
using testing_mqtt::waitUntil;

QString cliPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli");
}

// vantor-cli running while this thread's event loop serves the sensors.
class Cli
{
  public:
    explicit Cli(const QStringList &args)
    {
        // A queue of its own for every run, not the user's.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), state_.path());
        process_.setProcessEnvironment(env);
        process_.start(cliPath(), args);
        started_ = process_.waitForStarted(5000);
    }
    ~Cli()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool started() const { return started_; }
    void signal(int sig) { ::kill(static_cast<pid_t>(process_.processId()), sig); }
    // The exit status once it has ended; -1 when it crashed or still runs
    // after `timeoutMs`.
    int wait(int timeoutMs = 30000)
    {
        if (!waitUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QByteArray out() { return out_ += process_.readAllStandardOutput(); }
    QByteArray err() { return err_ += process_.readAllStandardError(); }

  private:
    QTemporaryDir state_;
    QProcess process_;
    QByteArray out_, err_;
    bool started_ = false;
};

// The values of the data frame `w` as the CSV and the JSON carry them, in
// the CSV's order.
QList<int> frameValues(const frame::Words &w)
{
    return {w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[13], w[12], w[14]};
}

QList<int> csvValues(const QList<QByteArray> &fields) // R .. trigger
{
    QList<int> out;
    for (const QByteArray &f : fields)
        out << f.toInt();
    return out;
}

QJsonObject json(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QList<int> jsonValues(const QJsonObject &o, bool siMode)
{
    QList<int> out;
    for (const char *key : {"R", "G", "B", siMode ? "s" : "X", siMode ? "i" : "Y", siMode ? "M" : "INT", "colour",
                            "group", "temperature", "trigger"})
        out << (o.contains(QLatin1String(key)) ? o.value(QLatin1String(key)).toInt() : -1);
    return out;
}

bool isTime(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)"));
    return shape.match(text).hasMatch() && QDateTime::fromString(text, Qt::ISODateWithMs).isValid();
}

// Simulated sensors for one run: the first over a pseudo-terminal under
// the name its device gives it, the others over TCP named s1, s2 ...; the
// second in the s/i calculation mode.
struct SimLine {
    explicit SimLine(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto s = std::make_unique<sim::Simulator>(static_cast<quint32>(100 + i));
            s->setVersionText("SIM " + QByteArray::number(i));
            if (i == 1)
                s->ram()[frame::GeneralWord::Calcmode] = 1;
            if (i == 0) {
                const QString pty = s->openPty();
                EXPECT_FALSE(pty.isEmpty());
                args << QStringLiteral("--serial") << pty;
                SensorPlace place;
                place.kind = SensorPlace::Serial;
                place.device = pty;
                names << defaultSensorName(place);
            } else {
                EXPECT_TRUE(s->listenTcp());
                names << QStringLiteral("s%1").arg(i);
                args << QStringLiteral("--tcp")
                     << QStringLiteral("127.0.0.1:%1=%2").arg(s->tcpPort()).arg(names.last());
            }
            sims.push_back(std::move(s));
        }
    }
    int dataRequests(int i) const
    {
        int n = 0;
        for (const frame::Words &w : sims[static_cast<size_t>(i)]->received())
            n += w[1] == frame::kDataRequest;
        return n;
    }

    std::vector<std::unique_ptr<sim::Simulator>> sims;
    QStringList args;
    QStringList names;
};

QString state(const QByteArray &payload)
{
    return json(payload).value(QLatin1String("state")).toString();
}

// ---------------------------------------------------------------- every frame, once

enum class Command { Watch, Publish };

struct LineCase {
    Command command;
    int sensors;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << (c.command == Command::Watch ? "watch " : "publish ") << c.sensors;
}

class LineOfSensors : public ::testing::TestWithParam<LineCase>
{
};

constexpr int kFrames = 20;

// Each sensor gives its N frames, each frame exactly once, with the values
// the sensor sent, under the sensor's name; the first sensor is slow and
// holds up nobody.
TEST_P(LineOfSensors, EveryFrameOfEachSensorOnce)
{
    const LineCase c = GetParam();
    SimLine line(c.sensors);
    sim::Faults slow;
    slow.delayMs = 40;
    line.sims[0]->setFaults(slow);

    Broker broker;
    std::unique_ptr<Subscriber> sub;
    QStringList args = line.args;
    if (c.command == Command::Watch) {
        args << QStringLiteral("watch");
    } else {
        ASSERT_TRUE(broker.start());
        sub = std::make_unique<Subscriber>(broker.port(), "line7/#");
        ASSERT_TRUE(sub->waitSubscribed());
        args << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
             << QStringLiteral("--topic-prefix") << QStringLiteral("line7");
        // Acknowledged delivery takes the same way.
        if (c.sensors > 2)
            args << QStringLiteral("--qos") << QStringLiteral("1");
    }
    args << QStringLiteral("-n") << QString::number(kFrames);
    Cli cli(args);
    ASSERT_TRUE(cli.started());
    ASSERT_EQ(cli.wait(), 0) << cli.err().constData();
    // Watching, the one header names the columns X, Y, INT; the sensor in
    // the s/i mode is said so.
    if (c.command == Command::Watch)
        EXPECT_EQ(cli.err(), "vantor-cli: " + line.names[1].toUtf8() +
                                 ": calculation mode s/i M: its columns X,Y,INT hold s,i,M\n");
    else
        EXPECT_TRUE(cli.err().isEmpty()) << cli.err().constData();

    // Per sensor: the values of its frames in order of arrival, and where
    // in the whole stream each came.
    QMap<QString, QList<QList<int>>> got;
    QMap<QString, QList<int>> position;
    if (c.command == Command::Watch) {
        const QList<QByteArray> lines = cli.out().split('\n');
        ASSERT_EQ(lines.size(), c.sensors * kFrames + 2) << cli.out().constData();
        EXPECT_EQ(lines.first(), "sensor,time,R,G,B,X,Y,INT,colour,group,temperature,trigger,name");
        EXPECT_TRUE(lines.last().isEmpty());
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].split(',');
            ASSERT_EQ(fields.size(), 13) << lines[i].constData();
            EXPECT_TRUE(isTime(QString::fromLatin1(fields[1]))) << lines[i].constData();
            EXPECT_TRUE(fields[12].isEmpty()) << "no row names in vantor-cli";
            got[QString::fromUtf8(fields[0])] << csvValues(fields.mid(2, 10));
            position[QString::fromUtf8(fields[0])] << static_cast<int>(i);
        }
    } else {
        // The last status of each sensor closes its stream.
        ASSERT_TRUE(sub->waitFor(
            [&](const auto &messages) {
                int offline = 0;
                for (const auto &m : messages)
                    offline += m.topic.endsWith("/status") && state(m.payload) == QLatin1String("offline");
                return offline == c.sensors;
            },
            10000));
        const auto messages = sub->messages();
        for (int i = 0; i < c.sensors; ++i) {
            SCOPED_TRACE(qPrintable(line.names[i]));
            const QByteArray base = "line7/" + line.names[i].toUtf8();
            const auto status = sub->on(base + "/status");
            ASSERT_EQ(status.size(), 2);
            const QJsonObject online = json(status[0].payload);
            EXPECT_EQ(online.value(QLatin1String("state")).toString(), QLatin1String("online"));
            EXPECT_EQ(online.value(QLatin1String("version")).toString(), QStringLiteral("SIM %1").arg(i));
            EXPECT_EQ(online.value(QLatin1String("calcmode")).toString(),
                      i == 1 ? QLatin1String("s/i M") : QLatin1String("X/Y INT"));
            EXPECT_EQ(json(status[1].payload).value(QLatin1String("dropped")).toInt(-1), 0);
            for (int k = 0; k < messages.size(); ++k) {
                if (messages[k].topic != base + "/frame")
                    continue;
                const QJsonObject f = json(messages[k].payload);
                EXPECT_TRUE(isTime(f.value(QLatin1String("time")).toString())) << messages[k].payload.constData();
                got[line.names[i]] << jsonValues(f, i == 1);
                position[line.names[i]] << k;
            }
        }
    }

    ASSERT_EQ(got.size(), c.sensors) << qPrintable(got.keys().join(' '));
    for (int i = 0; i < c.sensors; ++i) {
        SCOPED_TRACE(qPrintable(line.names[i]));
        const auto &sent = line.sims[static_cast<size_t>(i)]->dataSent();
        ASSERT_EQ(sent.size(), kFrames);
        const QList<QList<int>> &frames = got.value(line.names[i]);
        ASSERT_EQ(frames.size(), kFrames);
        for (int k = 0; k < kFrames; ++k)
            EXPECT_EQ(frames[k], frameValues(sent[k])) << "frame " << k;
        // Nothing was heard twice or left over: one request per frame.
        EXPECT_EQ(line.dataRequests(i), kFrames);
    }
    // The slow sensor (50 ms a frame) had not given half of its frames
    // when each fast one (some 11 ms a frame) had given all of its own.
    const int slowHalf = position.value(line.names[0]).at(kFrames / 2);
    for (int i = 1; i < c.sensors; ++i)
        EXPECT_LT(position.value(line.names[i]).last(), slowHalf) << qPrintable(line.names[i]);
}

INSTANTIATE_TEST_SUITE_P(Runs, LineOfSensors,
                         ::testing::Values(LineCase{Command::Watch, 2}, LineCase{Command::Watch, 10},
                                           LineCase{Command::Publish, 2}, LineCase{Command::Publish, 10}),
                         [](const auto &info) {
                             return std::string(info.param.command == Command::Watch ? "Watch" : "Publish") +
                                    std::to_string(info.param.sensors);
                         });

// The pause runs from each reply to the next request, sensor by sensor: a
// row follows the one before it by the pause and the sensor's reply time.
TEST(LineOfSensors, PauseAfterEachReply)
{
    SimLine line(2);
    sim::Faults slow;
    slow.delayMs = 30;
    line.sims[1]->setFaults(slow);
    Cli cli(QStringList(line.args) << QStringLiteral("watch") << QStringLiteral("--interval") << QStringLiteral("0.05")
                                   << QStringLiteral("-n") << QStringLiteral("6"));
    ASSERT_EQ(cli.wait(), 0) << cli.err().constData();
    QMap<QByteArray, QList<QDateTime>> times;
    for (const QByteArray &row : cli.out().trimmed().split('\n').mid(1)) {
        const QList<QByteArray> fields = row.split(',');
        ASSERT_GE(fields.size(), 2) << row.constData();
        times[fields[0]] << QDateTime::fromString(QString::fromLatin1(fields[1]), Qt::ISODateWithMs);
    }
    ASSERT_EQ(times.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QList<QDateTime> &t = times.value(line.names[i].toUtf8());
        ASSERT_EQ(t.size(), 6) << qPrintable(line.names[i]);
        // Times are cut to the millisecond.
        for (int k = 1; k < t.size(); ++k)
            EXPECT_GE(t[k - 1].msecsTo(t[k]), 50 + (i == 1 ? 30 : 0) - 1) << qPrintable(line.names[i]) << " row " << k;
    }
}

// ---------------------------------------------------------------- faults

QList<QByteArray> states(Subscriber &sub, const QByteArray &topic)
{
    QList<QByteArray> out;
    for (const auto &m : sub.on(topic))
        out << state(m.payload).toUtf8();
    return out;
}

int frameCount(Subscriber &sub, const QByteArray &topic)
{
    return static_cast<int>(sub.on(topic).size());
}

// A sensor that goes away is said lost, tried again and back online when
// it returns, while the other goes on; SIGTERM leaves both offline.
TEST(LineFaults, SensorKilledAndRestarted)
{
    SimLine line(3);
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port());
    ASSERT_TRUE(sub.waitSubscribed());
    Cli cli(line.args << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url());
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(waitUntil(
        [&] { return frameCount(sub, "vantor/s1/frame") >= 5 && frameCount(sub, "vantor/s2/frame") >= 5; }, 10000))
        << cli.err().constData();

    const quint16 port = line.sims[2]->tcpPort();
    line.sims[2].reset();
    ASSERT_TRUE(waitUntil([&] { return states(sub, "vantor/s2/status").size() >= 2; }, 5000)) << cli.err().constData();
    EXPECT_TRUE(states(sub, "vantor/s2/status").at(1).startsWith("lost: the sensor closed the connection"))
        << states(sub, "vantor/s2/status").at(1).constData();
    // The retries find nobody: the reason says so, once.
    ASSERT_TRUE(waitUntil([&] { return states(sub, "vantor/s2/status").size() >= 3; }, 5000));
    EXPECT_TRUE(states(sub, "vantor/s2/status").at(2).startsWith("lost: cannot connect to 127.0.0.1:"))
        << states(sub, "vantor/s2/status").at(2).constData();
    const int before = frameCount(sub, "vantor/s1/frame");
    waitUntil([] { return false; }, 2500);
    EXPECT_GT(frameCount(sub, "vantor/s1/frame") - before, 100) << "the other sensor went on";
    EXPECT_EQ(states(sub, "vantor/s2/status").size(), 3);

    auto back = std::make_unique<sim::Simulator>(77);
    ASSERT_TRUE(back->listenTcp(QHostAddress::LocalHost, port));
    const int framesBefore = frameCount(sub, "vantor/s2/frame");
    ASSERT_TRUE(waitUntil([&] { return frameCount(sub, "vantor/s2/frame") >= framesBefore + 5; }, 5000))
        << cli.err().constData();
    EXPECT_EQ(states(sub, "vantor/s2/status").at(3), "online");

    cli.signal(SIGTERM);
    EXPECT_EQ(cli.wait(), 0) << cli.err().constData();
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const QString &name : line.names) {
                const auto st = states(sub, "vantor/" + name.toUtf8() + "/status");
                if (st.isEmpty() || st.last() != "offline")
                    return false;
            }
            return true;
        },
        5000));
    // Every frame the returned sensor sent after its return arrived, in order.
    const auto frames = sub.on("vantor/s2/frame").mid(framesBefore);
    ASSERT_EQ(frames.size(), back->dataSent().size());
    for (int k = 0; k < frames.size(); ++k)
        EXPECT_EQ(jsonValues(json(frames[k].payload), false), frameValues(back->dataSent()[k])) << "frame " << k;
    // What the operator reads: the loss and the return, one line each.
    const QByteArray err = cli.err();
    EXPECT_TRUE(err.contains("vantor-cli: s2: the sensor closed the connection")) << err.constData();
    EXPECT_TRUE(err.contains("vantor-cli: s2: answers again")) << err.constData();
}

// What a subscriber made of one sensor's frames: each seq with its values
// (a frame heard twice must be the same frame), how many came twice, and
// how many were marked historical.
struct Heard {
    QMap<qint64, QList<int>> values;
    QMap<qint64, QString> times;
    int twice = 0;
    int historical = 0;
    qint64 firstLiveAfterHistory = 0; // the first live seq after a historical one
};

Heard heard(Subscriber &sub, const QByteArray &topic, bool siMode)
{
    Heard h;
    bool inHistory = false;
    for (const auto &m : sub.on(topic)) {
        const QJsonObject f = json(m.payload);
        const qint64 seq = f.value(QLatin1String("seq")).toInteger();
        const QList<int> v = jsonValues(f, siMode);
        const bool historical = f.value(QLatin1String("historical")).toBool(false);
        EXPECT_TRUE(!f.contains(QLatin1String("historical")) || historical) << m.payload.constData();
        if (h.values.contains(seq)) {
            ++h.twice;
            EXPECT_EQ(h.values.value(seq), v) << "seq " << seq << " twice with other values";
            EXPECT_EQ(h.times.value(seq), f.value(QLatin1String("time")).toString()) << "seq " << seq;
        }
        h.values.insert(seq, v);
        h.times.insert(seq, f.value(QLatin1String("time")).toString());
        h.historical += historical;
        if (historical)
            inHistory = true;
        else if (inHistory && h.firstLiveAfterHistory == 0)
            h.firstLiveAfterHistory = seq;
    }
    return h;
}

// A broker that stalls (SIGSTOP: the connection stays, nothing is
// acknowledged) and one that is stalled, killed and started again cost no
// frame:
// they wait in the queue, go out first when the broker takes frames again,
// in order and marked historical, then the live frames; the sensors are
// polled all the time. Delivery is at least once: a frame that went out
// before the loss without an acknowledgement goes again, the same frame
// under the same seq. (A broker without persistence that is killed while
// it runs loses what it had acknowledged and not yet passed on; killed
// while stopped, it has acknowledged nothing it did not pass on.)
TEST(LineFaults, BrokerStoppedAndKilledLosesNoFrame)
{
    SimLine line(2);
    Broker broker;
    ASSERT_TRUE(broker.start());
    // Its connection outlives the stop.
    Subscriber sub(broker.port(), "vantor/#", {}, {}, {}, 120);
    ASSERT_TRUE(sub.waitSubscribed());
    Cli cli(line.args << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
                      << QStringLiteral("--qos") << QStringLiteral("1"));
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(waitUntil([&] { return frameCount(sub, "vantor/s1/frame") >= 10; }, 10000)) << cli.err().constData();

    ASSERT_TRUE(broker.pause());
    int requests = line.dataRequests(1);
    waitUntil([] { return false; }, 2000);
    EXPECT_GT(line.dataRequests(1) - requests, 100) << "the sensors are polled while the broker stalls";
    ASSERT_TRUE(broker.resume());
    const auto caughtUp = [&](const QByteArray &name, int atLeast) {
        const Heard h = heard(sub, "vantor/" + name + "/frame", name == "s1");
        return h.firstLiveAfterHistory > 0 && h.values.size() >= atLeast;
    };
    ASSERT_TRUE(waitUntil([&] { return caughtUp("s1", 150); }, 10000)) << cli.err().constData();

    // Stalled, then killed: the frames written to it meanwhile, never
    // acknowledged, die with it and go again.
    ASSERT_TRUE(broker.pause());
    waitUntil([] { return false; }, 1000);
    broker.killStopped();
    requests = line.dataRequests(1);
    waitUntil([] { return false; }, 2000);
    EXPECT_GT(line.dataRequests(1) - requests, 100) << "the sensors are polled without the broker";
    // The publisher waits while the subscriber is back first: what the
    // broker passed on before that would reach nobody.
    cli.signal(SIGSTOP);
    ASSERT_TRUE(broker.restart());
    ASSERT_TRUE(sub.waitSubscribed(2));
    const qsizetype before = sub.on("vantor/s1/frame").size();
    cli.signal(SIGCONT);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto frames = sub.on("vantor/s1/frame").mid(before);
            return frames.size() > 300 && !json(frames.last().payload).contains(QLatin1String("historical"));
        },
        20000))
        << cli.err().constData();

    cli.signal(SIGINT);
    EXPECT_EQ(cli.wait(), 0) << cli.err().constData();
    ASSERT_TRUE(waitUntil([&] { return states(sub, "vantor/s1/status").endsWith("offline"); }, 5000));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(qPrintable(line.names[i]));
        const QByteArray base = "vantor/" + line.names[i].toUtf8();
        const QJsonObject last = json(sub.on(base + "/status").last().payload);
        EXPECT_EQ(last.value(QLatin1String("dropped")).toInt(-1), 0);
        const auto &sent = line.sims[static_cast<size_t>(i)]->dataSent();
        const Heard h = heard(sub, base + "/frame", i == 1);
        ASSERT_FALSE(h.values.isEmpty());
        // Every seq from 1 on, each the sensor's frame; those the program
        // still held at its end are in the queue for the next run.
        EXPECT_EQ(h.values.firstKey(), 1);
        EXPECT_EQ(h.values.lastKey(), h.values.size());
        EXPECT_EQ(h.values.size() + last.value(QLatin1String("queued")).toInt(-1), sent.size());
        for (auto it = h.values.begin(); it != h.values.end(); ++it)
            ASSERT_EQ(it.value(), frameValues(sent[it.key() - 1])) << "frame " << it.key();
        // Two outages' worth, at some 90 frames a second.
        EXPECT_GT(h.historical, 200);
        EXPECT_GT(h.firstLiveAfterHistory, 0);
    }
    EXPECT_TRUE(cli.err().contains("closed the connection; trying again in")) << cli.err().constData();
    EXPECT_TRUE(cli.err().contains("connected to the broker at 127.0.0.1:")) << cli.err().constData();
}

// A publisher killed with SIGKILL while the broker is away loses nothing
// either: the next one on the same queue sends what the first had queued,
// its seqs going on from there, and with -n it ends only once N more frames
// of each sensor reached the broker.
TEST(LineFaults, PublisherKilledAndStartedAgainLosesNoFrame)
{
    SimLine line(2);
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port(), "vantor/#");
    ASSERT_TRUE(sub.waitSubscribed());
    QTemporaryDir queue;
    const QStringList args = QStringList(line.args) << QStringLiteral("publish") << QStringLiteral("--broker")
                                                    << broker.url() << QStringLiteral("--queue") << queue.path();
    auto first = std::make_unique<Cli>(args);
    ASSERT_TRUE(first->started());
    ASSERT_TRUE(waitUntil([&] { return frameCount(sub, "vantor/s1/frame") >= 20; }, 10000)) << first->err().constData();
    broker.kill();
    waitUntil([] { return false; }, 1500);
    first->signal(SIGKILL);
    ASSERT_EQ(first->wait(), -1);
    const QList<qint64> answered = {static_cast<qint64>(line.sims[0]->dataSent().size()),
                                    static_cast<qint64>(line.sims[1]->dataSent().size())};

    ASSERT_TRUE(broker.restart());
    ASSERT_TRUE(sub.waitSubscribed(2));
    Cli second(QStringList(args) << QStringLiteral("-n") << QStringLiteral("30"));
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(), 0) << second.err().constData();
    ASSERT_TRUE(waitUntil([&] { return states(sub, "vantor/s1/status").endsWith("offline"); }, 5000));
    EXPECT_TRUE(second.err().contains("frames in the queue from before are sent first")) << second.err().constData();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(qPrintable(line.names[i]));
        const QByteArray base = "vantor/" + line.names[i].toUtf8();
        const QJsonObject last = json(sub.on(base + "/status").last().payload);
        EXPECT_EQ(last.value(QLatin1String("dropped")).toInt(-1), 0);
        EXPECT_EQ(last.value(QLatin1String("queued")).toInt(-1), 0);
        const auto &sent = line.sims[static_cast<size_t>(i)]->dataSent();
        const Heard h = heard(sub, base + "/frame", i == 1);
        ASSERT_FALSE(h.values.isEmpty());
        EXPECT_EQ(h.values.firstKey(), 1);
        EXPECT_EQ(h.values.lastKey(), h.values.size()) << "no seq missing";
        EXPECT_GT(h.historical, 50) << "the first run's queue";
        // The first run's frames are the sensor's first ones; the kill may
        // have cost one reply read and not yet made a frame, so the second
        // run's are the sensor's from there on, and are 30.
        const qint64 firstRun = h.values.size() - 30;
        ASSERT_GE(firstRun, 20);
        ASSERT_LE(firstRun, answered[i]);
        EXPECT_GE(firstRun, answered[i] - 1);
        for (qint64 seq = 1; seq <= firstRun; ++seq)
            ASSERT_EQ(h.values.value(seq), frameValues(sent[seq - 1])) << "frame " << seq;
        const qint64 skipped = answered[i] - firstRun;
        for (qint64 seq = firstRun + 1; seq <= h.values.lastKey(); ++seq)
            ASSERT_EQ(h.values.value(seq), frameValues(sent[seq - 1 + skipped])) << "frame " << seq;
    }
}

// A broker that is down at the start is one that is away: the sensors are
// polled all the same, and with -n the program waits until their frames
// reached the broker, all of them historical.
TEST(LineFaults, BrokerDownAtStartFramesWaitForIt)
{
    SimLine line(2);
    Broker broker;
    ASSERT_TRUE(broker.start());
    broker.kill();
    Cli cli(QStringList(line.args) << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
                                   << QStringLiteral("-n") << QStringLiteral("30"));
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(waitUntil([&] { return line.dataRequests(0) >= 30 && line.dataRequests(1) >= 30; }, 10000))
        << cli.err().constData();
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(cli.wait(0), -1) << "still waiting for the broker";
    // The subscriber is there before the publisher goes on.
    cli.signal(SIGSTOP);
    ASSERT_TRUE(broker.restart());
    Subscriber sub(broker.port(), "vantor/#");
    ASSERT_TRUE(sub.waitSubscribed());
    cli.signal(SIGCONT);
    EXPECT_EQ(cli.wait(), 0) << cli.err().constData();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(qPrintable(line.names[i]));
        const Heard h = heard(sub, "vantor/" + line.names[i].toUtf8() + "/frame", i == 1);
        EXPECT_EQ(h.values.keys(), QList<qint64>({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                  16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}));
        EXPECT_EQ(h.historical, 30);
        const auto &sent = line.sims[static_cast<size_t>(i)]->dataSent();
        ASSERT_EQ(sent.size(), 30);
        for (auto it = h.values.begin(); it != h.values.end(); ++it)
            EXPECT_EQ(it.value(), frameValues(sent[it.key() - 1])) << "frame " << it.key();
    }
}

// A queue folder that cannot be written ends the program before anything
// starts, with one line and status 1.
TEST(LineFaults, QueueFolderThatCannotBeWritten)
{
    SimLine line(1);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(testing_mqtt::writeText(file, "x"));
    Cli cli(QStringList(line.args) << QStringLiteral("publish") << QStringLiteral("--broker")
                                   << QStringLiteral("mqtt://127.0.0.1:1") << QStringLiteral("--queue")
                                   << file + QStringLiteral("/queue"));
    EXPECT_EQ(cli.wait(), 1);
    EXPECT_TRUE(cli.err().startsWith("vantor-cli: cannot make the queue folder " + QFile::encodeName(file)))
        << cli.err().constData();
    EXPECT_EQ(cli.err().count('\n'), 1) << cli.err().constData();
    EXPECT_TRUE(line.sims[0]->received().isEmpty());
}

// A sensor that sends bytes behind every reply: its frames are published as
// they are, and the fault is said once on standard error and counted in its
// status.
TEST(LineFaults, StrayBytesBehindRepliesSaidOnce)
{
    SimLine line(2);
    sim::Faults extra;
    extra.extraBytes = 4;
    line.sims[1]->setFaults(extra);
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port(), "vantor/#");
    ASSERT_TRUE(sub.waitSubscribed());
    Cli cli(line.args << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url() << QStringLiteral("-n")
                      << QStringLiteral("20"));
    ASSERT_TRUE(cli.started());
    ASSERT_EQ(cli.wait(), 0) << cli.err().constData();
    ASSERT_TRUE(waitUntil([&] { return states(sub, "vantor/s1/status").endsWith("offline"); }, 5000));
    EXPECT_EQ(frameCount(sub, "vantor/s1/frame"), 20);
    const QJsonObject last = json(sub.on("vantor/s1/status").last().payload);
    EXPECT_GE(last.value(QLatin1String("stray")).toInt(), 20);
    EXPECT_FALSE(
        json(sub.on("vantor/" + line.names[0].toUtf8() + "/status").last().payload).contains(QLatin1String("stray")));
    const QByteArray err = cli.err();
    EXPECT_EQ(err.count("vantor-cli: s1: a reply came with more bytes behind it"), 1) << err.constData();
    EXPECT_EQ(err.count("more bytes behind it"), 1) << err.constData();
}

// What cannot work ends the program at once with one line and EX_CONFIG,
// which a service manager need not try again, before any sensor is asked
// anything.
TEST(LineFaults, BrokerThatCannotBeUsed)
{
    QTemporaryDir dir;
    const auto file = [&](const char *name, const QByteArray &text) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(testing_mqtt::writeText(path, text));
        return path;
    };
    Broker secured({"line1", "right horse battery", true});
    ASSERT_TRUE(secured.start());
    const QString other = dir.filePath(QStringLiteral("other-ca.pem"));
    ASSERT_TRUE(secured.makeOtherAuthority(other));
    const QString right = file("right", "right horse battery\n");
    const QString wrong = file("wrong", "wrong horse battery\n");
    const QStringList login = {"--username", "line1", "--cafile", secured.caFile()};

    const struct {
        const char *name;
        QStringList args;
        const char *reason;
    } cases[] = {
        {"scheme", {"--broker", "http://127.0.0.1:1883"}, "the broker URL's scheme \"http\" is neither mqtt nor mqtts"},
        {"port", {"--broker", "mqtt://127.0.0.1:70000"}, "the broker's port must be 1..65535"},
        {"CA file for mqtt://",
         {"--broker", "mqtt://127.0.0.1:1883", "--cafile", secured.caFile()},
         "--cafile is for an mqtts:// broker"},
        {"not a CA file",
         {"--broker", secured.url(), "--cafile", file("ca.txt", "not a certificate\n")},
         "ca.txt:1: no PEM certificate"},
        {"another authority",
         QStringList{"--broker", secured.url(), "--cafile", other, "--username", "line1", "--password-file", right},
         "TLS with the broker at 127.0.0.1:"},
        {"wrong password", QStringList{"--broker", secured.url(), "--password-file", wrong} + login,
         "the broker refused the user name or password"},
        {"no password file", QStringList{"--broker", secured.url(), "--password-file", dir.filePath("none")} + login,
         "cannot read the password file"},
    };
    SimLine line(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Cli cli(QStringList(line.args) << QStringLiteral("publish") << c.args);
        ASSERT_TRUE(cli.started());
        EXPECT_EQ(cli.wait(), 78);
        const QByteArray err = cli.err();
        EXPECT_TRUE(err.startsWith("vantor-cli: ")) << err.constData();
        EXPECT_EQ(err.count('\n'), 1) << err.constData();
        EXPECT_TRUE(err.contains(c.reason)) << "want \"" << c.reason << "\" in: " << err.constData();
        EXPECT_TRUE(cli.out().isEmpty());
    }
    for (const auto &s : line.sims)
        EXPECT_TRUE(s->received().isEmpty());

    // The same broker with the right password and authority takes the frames.
    Subscriber sub(secured.port(), "vantor/#", "line1", "right horse battery", secured.caFile());
    ASSERT_TRUE(sub.waitSubscribed());
    Cli cli(QStringList(line.args) << QStringLiteral("publish") << QStringLiteral("--broker") << secured.url()
                                   << QStringLiteral("--password-file") << right << login << QStringLiteral("-n")
                                   << QStringLiteral("3"));
    EXPECT_EQ(cli.wait(), 0) << cli.err().constData();
    ASSERT_TRUE(sub.waitFor([](const auto &m) { return m.size() >= 2 * (3 + 2); }, 5000));
    EXPECT_EQ(frameCount(sub, "vantor/s1/frame"), 3);
}

// Command lines that are wrong are refused with status 2.
TEST(LineFaults, BadCommandLines)
{
    const struct {
        QStringList args;
        const char *reason;
    } cases[] = {
        {{"--tcp", "127.0.0.1:5000", "publish"}, "publish wants --broker"},
        {{"--tcp", "127.0.0.1:5000", "publish", "--broker", "mqtt://h", "--qos", "2"}, "--qos wants 0 or 1"},
        {{"--tcp", "127.0.0.1:5000", "publish", "--broker", "mqtt://h", "--password-file", "f"},
         "--password-file wants a file, and --username with it"},
        {{"--tcp", "127.0.0.1:5000", "publish", "--broker", "mqtt://h", "--topic-prefix", "a/#"}, "wildcard"},
        {{"--tcp", "127.0.0.1:5000", "publish", "--broker", "mqtt://h", "--queue-limit", "1.5G"},
         "--queue-limit wants a size of 64K or more"},
        {{"--tcp", "127.0.0.1:5000", "publish", "--broker", "mqtt://h", "--queue-limit", "4K"},
         "--queue-limit wants a size of 64K or more"},
        {{"--tcp", "127.0.0.1:5000", "watch", "--queue", "/tmp"}, "--queue does not go with watch"},
        {{"--tcp", "127.0.0.1:5000=a", "--tcp", "127.0.0.1:5001=a", "watch"}, "two sensors go by the name \"a\""},
        {{"--tcp", "127.0.0.1:5000=a/b", "watch"}, "holds \"/\""},
        {{"--tcp", "127.0.0.1:5000", "watch", "--broker", "mqtt://h"}, "--broker does not go with watch"},
        {{"--tcp", "127.0.0.1:5000", "--tcp", "127.0.0.1:5001", "version"}, "version talks to one sensor"},
        // What the broker library would refuse, in its words, not a stale errno.
        {{"--tcp", QString::fromUtf8("127.0.0.1:5000=a\xEF\xBF\xBF"), "publish", "--broker", "mqtt://h"},
         "cannot be used: Malformed UTF-8"},
        {{"--tcp", "127.0.0.1:5000", "publish", "--broker", "mqtt://h", "--topic-prefix",
          QString::fromUtf8("p\xEF\xB7\x90")},
         "cannot be used: Malformed UTF-8"},
        {{"--tcp", "127.0.0.1:5000", "publish", "--broker", "mqtt://h", "--topic-prefix",
          QString(70000, QLatin1Char('p'))},
         "bytes long, and MQTT takes at most 65535"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        Cli cli(c.args);
        EXPECT_EQ(cli.wait(), 2);
        EXPECT_TRUE(cli.err().contains(c.reason)) << cli.err().constData();
        EXPECT_EQ(cli.err().count('\n'), 1) << cli.err().constData();
    }
}

} // namespace
