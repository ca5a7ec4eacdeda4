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

// A broker that goes away costs the frames meanwhile, counted, never sent
// late; the sensors are polled all the time; the status tells the count
// once the broker is back.
TEST(LineFaults, BrokerKilledAndRestarted)
{
    SimLine line(2);
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port(), "vantor/#");
    ASSERT_TRUE(sub.waitSubscribed());
    Cli cli(line.args << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url());
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(waitUntil([&] { return frameCount(sub, "vantor/s1/frame") >= 10; }, 10000)) << cli.err().constData();

    broker.kill();
    const int requests = line.dataRequests(1);
    waitUntil([] { return false; }, 2000);
    EXPECT_GT(line.dataRequests(1) - requests, 100) << "the sensors are polled without the broker";
    ASSERT_TRUE(broker.restart());
    ASSERT_TRUE(sub.waitSubscribed(2));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto s = sub.on("vantor/s1/status");
            return !s.isEmpty() && json(s.last().payload).value(QLatin1String("dropped")).toInt() > 0;
        },
        15000))
        << cli.err().constData();
    const int afterReturn = frameCount(sub, "vantor/s1/frame");
    ASSERT_TRUE(waitUntil([&] { return frameCount(sub, "vantor/s1/frame") >= afterReturn + 10; }, 5000));

    cli.signal(SIGINT);
    EXPECT_EQ(cli.wait(), 0) << cli.err().constData();
    ASSERT_TRUE(waitUntil([&] { return states(sub, "vantor/s1/status").endsWith("offline"); }, 5000));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(qPrintable(line.names[i]));
        const QByteArray base = "vantor/" + line.names[i].toUtf8();
        const auto status = sub.on(base + "/status");
        const int dropped = json(status.last().payload).value(QLatin1String("dropped")).toInt();
        EXPECT_GT(dropped, 0);
        // The frames that arrived are the sensor's, in its order, none twice,
        // each under its own number. Counted are those that did not reach the
        // broker and those it took just before it died without acknowledging
        // anything sent after them (at most a marker's interval of frames);
        // the broker may also have had some after its return before this
        // subscriber was back, which nobody counts.
        const auto &sent = line.sims[static_cast<size_t>(i)]->dataSent();
        qint64 gaps = 0, last = 0;
        for (const auto &m : sub.on(base + "/frame")) {
            const QJsonObject f = json(m.payload);
            const qint64 seq = f.value(QLatin1String("seq")).toInteger();
            ASSERT_GT(seq, last) << m.payload.constData();
            ASSERT_LE(seq, sent.size());
            EXPECT_EQ(jsonValues(f, i == 1), frameValues(sent[seq - 1])) << "frame " << seq;
            gaps += seq - last - 1;
            last = seq;
        }
        gaps += sent.size() - last;
        EXPECT_LE(dropped, gaps + 50);
    }
    EXPECT_TRUE(cli.err().contains("closed the connection; trying again in")) << cli.err().constData();
    EXPECT_TRUE(cli.err().contains("connected to the broker at 127.0.0.1:")) << cli.err().constData();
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
