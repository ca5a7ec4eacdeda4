// vantor-cli as a Sparkplug B edge node. Every payload is read, and every
// command sent to it is built, by the Sparkplug project's reference payload
// library under node (tests/cli/sparkplug_payload.js), not by our own code:
// first the payloads alone, then the built program against simulated
// sensors and a real mosquitto broker.
#include "broker.h"
#include "cli/sparkplug.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <vector>

namespace
{

using testing_mqtt::Broker;
using testing_mqtt::Subscriber;
using testing_mqtt::waitUntil;

// ---------------------------------------------------------------- the reference library

QString npmModules()
{
    // VANTOR_NPM_DIRS is a list of folders parted by colons, searched in order: the first one
    // whose node_modules holds the package wins, and that node_modules path is what comes back.
    for (const QString &dir : QStringLiteral(VANTOR_NPM_DIRS).split(QLatin1Char(':'))) {
        const QString modules = dir + QStringLiteral("/node_modules");
        // The test looks for the package's own package.json, so a node_modules folder that holds
        // other packages only is passed over.
        if (QFile::exists(modules + QStringLiteral("/sparkplug-payload/package.json")))
            return modules;
    }
    // The null string tells reference() that no folder had the package; it turns that into a test
    // failure.
    return {};
}

// The script over lines in, lines out; empty when node or the library is
// missing (said by the test's failure).
QList<QByteArray> reference(const char *mode, const QList<QByteArray> &lines)
{
    // One node process serves the whole list: lines go in on its standard input, and line i of its
    // output is taken as the answer to line i. Each way this can go wrong adds a test failure and
    // gives an empty list, so callers must cope with fewer answers than questions.
    const QString modules = npmModules();
    if (modules.isEmpty()) {
        ADD_FAILURE() << "the npm package sparkplug-payload is not in " << VANTOR_NPM_DIRS
                      << ": scripts/setup installs it";
        return {};
    }
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The script does not sit beside the installed package, so node is told through NODE_PATH
    // where else to look for modules.
    env.insert(QStringLiteral("NODE_PATH"), modules);
    node.setProcessEnvironment(env);
    node.start(QStringLiteral("node"), {QStringLiteral(VANTOR_SPARKPLUG_SCRIPT), QString::fromLatin1(mode)});
    if (!node.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start node";
        return {};
    }
    for (const QByteArray &line : lines)
        node.write(line + '\n');
    // Closing the channel ends node's standard input. Left open, a script that reads to the end of
    // its input would wait until the 30 s below ran out.
    node.closeWriteChannel();
    // The lines written above may still sit in QProcess's buffer; waiting here is also what lets
    // them flow to node.
    if (!node.waitForFinished(30000) || node.exitCode() != 0) {
        ADD_FAILURE() << "node failed: " << node.readAllStandardError().constData();
        return {};
    }
    QList<QByteArray> out = node.readAllStandardOutput().split('\n');
    // A final newline leaves an empty last piece: "a\nb\n" splits into three, of which two are
    // answers.
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    // EXPECT and not ASSERT, as gtest's ASSERT macros return without a value and so fit only void
    // functions. A list of the wrong length is reported here but still returned.
    EXPECT_EQ(out.size(), lines.size());
    return out;
}

// Payloads are binary and may hold newline bytes, which would break the one line per message
// exchange, so each travels as base64. Result i belongs to payload i; on a failure of the
// reference library the list is short or empty.
QList<QJsonObject> decode(const QList<QByteArray> &payloads)
{
    QList<QByteArray> lines;
    for (const QByteArray &p : payloads)
        lines << p.toBase64();
    QList<QJsonObject> out;
    for (const QByteArray &line : reference("decode", lines)) {
        // A line that is not JSON gives an empty object and not a gap, so the later results keep
        // their positions.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        EXPECT_FALSE(o.contains(QLatin1String("error"))) << line.constData();
        out << o;
    }
    return out;
}

// The empty object on failure makes the caller's checks fail in turn, since number() then gives -1
// and metric() finds nothing.
QJsonObject decodeOne(const QByteArray &payload)
{
    const QList<QJsonObject> d = decode({payload});
    return d.isEmpty() ? QJsonObject() : d.first();
}

// The way back from decode(): JSON in, binary payload out. The JSON must stay on one line, as a
// newline would make it two requests. An empty result means that the encoding failed.
QByteArray encode(const QByteArray &json)
{
    const QList<QByteArray> out = reference("encode", {json});
    return out.isEmpty() ? QByteArray() : QByteArray::fromBase64(out.first());
}

// A payload without metrics gives an empty array, as Qt turns an undefined value into one, so a
// death can be checked with isEmpty().
QJsonArray metrics(const QJsonObject &payload)
{
    return payload.value(QLatin1String("metrics")).toArray();
}

// Finds the first metric of that name, or gives an empty object. It serves births; the metrics of
// a DDATA carry no name and are read by position instead.
QJsonObject metric(const QJsonObject &payload, const QString &name)
{
    for (const QJsonValue &m : metrics(payload))
        if (m.toObject().value(QLatin1String("name")).toString() == name)
            return m.toObject();
    return {};
}

// -1 stands for a value that is absent or no whole number, which no seq, alias or bdSeq can be;
// checkSession() relies on it to see that a death has no seq. toInteger keeps 64 bits, which times
// in milliseconds need.
qint64 number(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toInteger(-1);
}

// ---------------------------------------------------------------- the payloads

FrameValues someValues(uint16_t base)
{
    // Each field is the base plus its place in the order of the metrics, so metric k must read
    // base + k. With base 1000 the group, at place 7, is 1007, and two fields swapped on the way
    // would show.
    FrameValues v;
    v.r = base;
    v.g = base + 1;
    v.b = base + 2;
    v.x = base + 3;
    v.y = base + 4;
    v.intensity = base + 5;
    v.colour = base + 6;
    v.group = base + 7;
    v.temperature = base + 8;
    v.trigger = base + 9;
    return v;
}

// The odd 123 ms would show a time cut to whole seconds, and the number does not fit in 32 bits.
constexpr qint64 kWhen = 1767225600123; // 2026-01-01T00:00:00.123Z

TEST(SparkplugPayloads, NodeBirthAndDeathCarryTheBdSeq)
{
    // Both payloads get bdSeq 200: a host matches a death to its birth by that number. Being above
    // 127, it would also show a count squeezed into a signed byte.
    const QList<QJsonObject> d =
        decode({sparkplug::nbirthPayload(kWhen, 200), sparkplug::ndeathPayload(kWhen + 1, 200)});
    ASSERT_EQ(d.size(), 2);
    EXPECT_EQ(number(d[0], "seq"), 0);
    EXPECT_EQ(number(d[0], "timestamp"), kWhen);
    // The exact count, bdSeq and the rebirth control, also catches a metric nobody asked for.
    EXPECT_EQ(metrics(d[0]).size(), 2);
    EXPECT_EQ(number(metric(d[0], "bdSeq"), "value"), 200);
    EXPECT_EQ(metric(d[0], "bdSeq").value(QLatin1String("type")).toString(), "UInt64");
    const QJsonObject rebirth = metric(d[0], "Node Control/Rebirth");
    EXPECT_EQ(rebirth.value(QLatin1String("type")).toString(), "Boolean");
    // Compared as a JSON value, because toBool() would give false for an absent value too and hide
    // it.
    EXPECT_EQ(rebirth.value(QLatin1String("value")), QJsonValue(false));
    // The death has no seq: it is the will, written before any message.
    EXPECT_FALSE(d[1].contains(QLatin1String("seq")));
    EXPECT_EQ(number(metric(d[1], "bdSeq"), "value"), 200);
}

// Every metric, named by the calculation mode, with an alias that the data
// then uses alone; a historical frame keeps its own time.
TEST(SparkplugPayloads, DeviceBirthDataAndDeath)
{
    // The birth is built from base 1000 and the two data messages from 2000 and 3000, so a value
    // that turns up in the wrong message can be told by its thousands.
    const FrameValues v = someValues(1000);
    for (const int calcmode : {0, 3}) {
        SCOPED_TRACE(calcmode);
        // Only the names of the fourth to sixth metric and the calcmode text depend on the mode;
        // aliases, types and values must come out the same for both.
        const bool si = calcmode == 3;
        // The callers of these builders pass the seq and the first alias, here 33, so the numbers
        // need not follow on from each other. The version text holds quotes and a letter outside
        // ASCII to prove that both survive the encoding.
        const QList<QJsonObject> d = decode({
            sparkplug::dbirthPayload(kWhen, 5, 33,
                                     {QStringLiteral("SIM \"1\" é"), calcmode, QStringLiteral("online"), v}),
            sparkplug::ddataPayload(kWhen + 10, 6, 33, someValues(2000)),
            sparkplug::ddataPayload(kWhen - 60000, 255, 33, someValues(3000), true),
            sparkplug::ddeathPayload(kWhen + 20, 7),
        });
        ASSERT_EQ(d.size(), 4);
        const QJsonObject &birth = d[0];
        EXPECT_EQ(number(birth, "seq"), 5);
        const QStringList words = {"R",      "G",     "B",           si ? "s" : "X", si ? "i" : "Y", si ? "M" : "INT",
                                   "colour", "group", "temperature", "trigger"};
        // Ten values of the frame plus version, calcmode and link.
        ASSERT_EQ(metrics(birth).size(), 13);
        // Aliases count up from 33 in the order of the words: "group" at k = 7 has alias 40 and
        // value 1007.
        for (int k = 0; k < words.size(); ++k) {
            const QJsonObject m = metric(birth, words[k]);
            EXPECT_EQ(m.value(QLatin1String("type")).toString(), "UInt16") << words[k].toStdString();
            EXPECT_EQ(number(m, "alias"), 33 + k);
            EXPECT_EQ(number(m, "value"), 1000 + k);
            EXPECT_EQ(number(m, "timestamp"), kWhen);
        }
        EXPECT_EQ(metric(birth, "version").value(QLatin1String("value")).toString(), QStringLiteral("SIM \"1\" é"));
        EXPECT_EQ(metric(birth, "calcmode").value(QLatin1String("value")).toString(), si ? "s/i/M" : "X/Y INT");
        EXPECT_EQ(metric(birth, "link").value(QLatin1String("value")).toString(), "online");
        // Two metrics with the same alias would leave fewer than 13 in the set, and data sent by
        // alias could then not be told apart.
        QSet<qint64> aliases;
        for (const QJsonValue &m : metrics(birth))
            aliases.insert(number(m.toObject(), "alias"));
        EXPECT_EQ(aliases.size(), 13);

        // Message 1 is the live frame and message 2 the historical one, dated a minute before the
        // birth although it is sent after it.
        for (const int i : {1, 2}) {
            const bool historical = i == 2;
            EXPECT_EQ(number(d[i], "seq"), historical ? 255 : 6);
            ASSERT_EQ(metrics(d[i]).size(), 10);
            // Without names the position is all there is to go by, so this also fixes that data
            // keeps the order of the birth: alias 33 first, 42 last.
            for (int k = 0; k < 10; ++k) {
                const QJsonObject m = metrics(d[i])[k].toObject();
                EXPECT_FALSE(m.contains(QLatin1String("name")));
                EXPECT_EQ(number(m, "alias"), 33 + k);
                EXPECT_EQ(number(m, "value"), (historical ? 3000 : 2000) + k);
                EXPECT_EQ(number(m, "timestamp"), historical ? kWhen - 60000 : kWhen + 10);
                // toBool() gives false for an absent flag, so a live frame may leave isHistorical
                // out.
                EXPECT_EQ(m.value(QLatin1String("isHistorical")).toBool(), historical);
            }
        }
        EXPECT_EQ(number(d[3], "seq"), 7);
        EXPECT_TRUE(metrics(d[3]).isEmpty());
    }
}

TEST(SparkplugPayloads, CommandsAndHostStatesAsAHostSendsThem)
{
    // `others` lists what the parser found but does not take for a rebirth: by name where the
    // metric has one, else as "alias 17". A Rebirth whose value is false lands there too, as it
    // asks for nothing.
    const struct {
        const char *json;
        bool rebirth;
        QStringList others;
    } commands[] = {
        {R"({"timestamp":1,"metrics":[{"name":"Node Control/Rebirth","type":"Boolean","value":true}]})", true, {}},
        {R"({"timestamp":1,"metrics":[{"name":"Node Control/Rebirth","type":"Boolean","value":false}]})",
         false,
         {"Node Control/Rebirth"}},
        {R"({"timestamp":1,"metrics":[{"name":"Node Control/Reboot","type":"Boolean","value":true},)"
         R"({"alias":17,"type":"UInt16","value":5}]})",
         false,
         {"Node Control/Reboot", "alias 17"}},
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.json);
        const sparkplug::NodeCommand got = sparkplug::parseNodeCommand(encode(c.json));
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.rebirth, c.rebirth);
        EXPECT_EQ(got.others, c.others);
    }
    // In the protobuf encoding a set top bit means that the number goes on in the next byte. Three
    // bytes of 0xff therefore end in the middle of a number and must be refused.
    EXPECT_FALSE(sparkplug::parseNodeCommand("\xff\xff\xff").ok);

    // A state counts only with a true JSON boolean and a timestamp. The string "true", a state
    // without time, the bare word ONLINE and an empty payload are all refused.
    const struct {
        QByteArray json;
        bool ok, online;
        qint64 timestamp;
    } states[] = {
        {R"({"online": true, "timestamp": 1767225600123})", true, true, 1767225600123},
        {R"({"online":false,"timestamp":5})", true, false, 5},
        {R"({"online": "true", "timestamp": 5})", false, false, 0},
        {R"({"online": true})", false, false, 0},
        {"ONLINE", false, false, 0},
        {"", false, false, 0},
    };
    for (const auto &s : states) {
        SCOPED_TRACE(s.json.constData());
        const sparkplug::HostState got = sparkplug::parseHostState(s.json);
        EXPECT_EQ(got.ok, s.ok);
        if (s.ok) {
            EXPECT_EQ(got.online, s.online);
            EXPECT_EQ(got.timestamp, s.timestamp);
        }
    }
}

TEST(SparkplugIds, GroupAndEdgeNode)
{
    // A space and a hyphen are allowed inside an id; the slash is what parts group from edge node.
    const sparkplug::NodeIdParse good = sparkplug::parseNodeId(QStringLiteral("Plant 1/line-3"));
    ASSERT_TRUE(good.ok()) << good.reason.toStdString();
    EXPECT_EQ(good.id.group, "Plant 1");
    EXPECT_EQ(good.id.edge, "line-3");
    // Refused are no slash, a second slash, an empty half, the MQTT wildcards + and #, which may
    // not stand in a topic published to, and the empty string.
    for (const char *bad : {"plant", "plant/line/x", "/line", "plant/", "pl+ant/line", "plant/li#ne", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(sparkplug::parseNodeId(QString::fromUtf8(bad)).ok());
    }
}

// ---------------------------------------------------------------- the program

QString cliPath()
{
    // The path runs from the test binary's own folder to the program in the same build tree, so
    // moving either output folder breaks every test that starts the program.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli");
}

// The program with its kept bdSeq in `stateDir` (a folder of its own
// unless given), never in the user's.
class Cli
{
  public:
    explicit Cli(const QStringList &args, const QString &stateDir = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A service manager hands a program its state folder in STATE_DIRECTORY. One inherited
        // from the environment of the test run could draw the program away from the folder chosen
        // on the next line.
        env.remove(QStringLiteral("STATE_DIRECTORY"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), stateDir.isEmpty() ? ownState_.path() : stateDir);
        process_.setProcessEnvironment(env);
        process_.start(cliPath(), args);
        // An ASSERT cannot stand in a constructor, so the outcome is kept and the test asks
        // started() itself.
        started_ = process_.waitForStarted(5000);
    }
    // A failed ASSERT leaves the test in the middle; the program must not live on after that and
    // keep using the broker and the folders.
    ~Cli()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool started() const { return started_; }
    void signal(int sig) { ::kill(static_cast<pid_t>(process_.processId()), sig); }
    // Gives the exit status, or -1 after a crash, a killing signal or the timeout. It goes through
    // waitUntil() and not QProcess::waitForFinished(), since the simulated sensors live in this
    // thread and must go on answering meanwhile. wait(0) merely asks whether the program has
    // ended.
    int wait(int timeoutMs = 30000)
    {
        if (!waitUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    // Reading empties the process's buffer, so each piece is added to err_ and the caller gets the
    // whole text since the start, however often it asks.
    QByteArray err() { return err_ += process_.readAllStandardError(); }

  private:
    // Declared before process_ and so destroyed after it: the folder is still there as long as the
    // process object is.
    QTemporaryDir ownState_;
    QProcess process_;
    QByteArray err_;
    bool started_ = false;
};

// One message to the broker as a host would send it; `payload` from a file,
// as it is binary.
bool hostPublish(const Broker &broker, const QByteArray &topic, const QByteArray &payload, bool retain = false)
{
    // The folder must last until mosquitto_pub has read the file, so it lives to the end of the
    // function. With QoS 1 the tool ends only after the broker has confirmed the message, so true
    // means that the broker has it.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("payload"));
    if (!testing_mqtt::writeText(file, payload))
        return false;
    QStringList args = {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                        QStringLiteral("-p"), QString::number(broker.port()),
                        QStringLiteral("-q"), QStringLiteral("1"),
                        QStringLiteral("-t"), QString::fromUtf8(topic),
                        QStringLiteral("-f"), file};
    // A retained message is kept by the broker for whoever subscribes later. The host states need
    // that, as one is sent before the node starts; a command must not have it, or a node that
    // connects later would obey it again.
    if (retain)
        args << QStringLiteral("-r");
    return testing_mqtt::runTool(QStringLiteral("mosquitto_pub"), args) == 0;
}

// Sensors s0, s1, s2 over TCP, s1 in the s/i calculation mode.
struct Sims {
    explicit Sims(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto s = std::make_unique<sim::Simulator>(static_cast<quint32>(300 + i));
            // Each sensor has its own text, so that a birth made from another sensor's data shows.
            s->setVersionText("SIM " + QByteArray::number(i));
            // Set before the program connects, so that the birth of s1 names its fourth metric "s"
            // where the others have "X".
            if (i == 1)
                s->ram()[frame::GeneralWord::Calcmode] = 1;
            // The port is known only once the simulator listens, so this must come before the
            // argument that names it.
            EXPECT_TRUE(s->listenTcp());
            args << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:%1=s%2").arg(s->tcpPort()).arg(i);
            sims.push_back(std::move(s));
        }
    }
    // Held by pointer so that a test can destroy one sensor, as a device lost, without moving the
    // others or changing their index.
    std::vector<std::unique_ptr<sim::Simulator>> sims;
    QStringList args;
};

// Namespace and group, shared by the tests of group "plant"; the kind of message and the edge node
// are added to it, as in "spBv1.0/plant/NBIRTH/line1".
const QByteArray kNode = "spBv1.0/plant/";

QByteArray kindOf(const QByteArray &topic) // NBIRTH, DDATA, ...
{
    // In "spBv1.0/plant/DDATA/line1/s0" level 2 is DDATA. A host state, "spBv1.0/STATE/scada-1",
    // gives "scada-1" here, which equals no kind, so it is never counted as one.
    const QList<QByteArray> levels = topic.split('/');
    return levels.size() >= 3 ? levels[2] : QByteArray();
}

QByteArray deviceOf(const QByteArray &topic)
{
    // A topic of the node itself has four levels and gives an empty name; the device is the fifth.
    const QList<QByteArray> levels = topic.split('/');
    return levels.size() >= 5 ? levels[4] : QByteArray();
}

struct Decoded {
    QByteArray topic, kind, device;
    QJsonObject payload;
};

// The node's messages, without the commands the test sent it.
QList<Decoded> decodedOf(const QList<Subscriber::Message> &all)
{
    // The test's commands reach a subscriber of "spBv1.0/#" too. They are dropped before decoding,
    // since one of them is deliberately no payload and would be reported as an error.
    QList<Subscriber::Message> messages;
    for (const auto &m : all)
        if (kindOf(m.topic) != "NCMD" && kindOf(m.topic) != "DCMD")
            messages << m;
    QList<QByteArray> payloads;
    for (const auto &m : messages)
        payloads << m.payload;
    // The payloads are decoded in a single call, as each call starts a node process.
    const QList<QJsonObject> d = decode(payloads);
    QList<Decoded> out;
    // Bounded by both lists, as decode() gives fewer objects than messages when the reference
    // library fails.
    for (qsizetype i = 0; i < d.size() && i < messages.size(); ++i)
        out << Decoded{messages[i].topic, kindOf(messages[i].topic), deviceOf(messages[i].topic), d[i]};
    return out;
}

// Looks at topics alone and decodes nothing, which keeps it cheap enough for the conditions that
// waitUntil() asks again and again. An empty device counts the messages of that kind for any
// device.
int count(Subscriber &sub, const QByteArray &kind, const QByteArray &device = {})
{
    int n = 0;
    for (const auto &m : sub.messages())
        n += kindOf(m.topic) == kind && (device.isEmpty() || deviceOf(m.topic) == device);
    return n;
}

// What every session of the node keeps to: seq 0 at each NBIRTH and one
// more (mod 256) with each message after it; the NBIRTH's bdSeq that of its
// connection; DDATA only of a device born and not dead since, by the
// aliases of its birth. What came before the first NBIRTH is not looked at.
void checkSession(const QList<Decoded> &d)
{
    // The seq the next message must have; -1 means that no session is open, as before the first
    // NBIRTH and after an NDEATH.
    qint64 expected = -1;
    bool started = false;
    QMap<QByteArray, QSet<qint64>> born; // device: its aliases
    for (qsizetype i = 0; i < d.size(); ++i) {
        SCOPED_TRACE(QStringLiteral("message %1 on %2").arg(i).arg(QString::fromUtf8(d[i].topic)).toStdString());
        const qint64 seq = number(d[i].payload, "seq");
        // Once set it stays set, so after a death a message without a new NBIRTH is a fault and is
        // no longer skipped.
        started = started || d[i].kind == "NBIRTH";
        if (!started)
            continue;
        // A death carries no seq and ends the session with its devices: each must be born again
        // before it may send data.
        if (d[i].kind == "NDEATH") {
            EXPECT_EQ(seq, -1);
            expected = -1;
            born.clear();
            continue;
        }
        // A rebirth needs no death before it. Either way the count starts over at 0 and the old
        // births no longer hold.
        if (d[i].kind == "NBIRTH") {
            EXPECT_EQ(seq, 0);
            expected = 1;
            born.clear();
            continue;
        }
        // Ends only this function: the test that called it goes on, with the failure recorded.
        ASSERT_GE(expected, 0) << "a message before any NBIRTH";
        EXPECT_EQ(seq, expected);
        // 255 is followed by 0. Counting on from the seq seen, and not from the one expected, a 7
        // followed by 9 and 10 fails at the 9 alone.
        expected = (seq + 1) % 256; // one fault told once
        if (d[i].kind == "DBIRTH") {
            QSet<qint64> aliases;
            for (const QJsonValue &m : metrics(d[i].payload))
                aliases.insert(number(m.toObject(), "alias"));
            // A second birth of the same device replaces its aliases and does not add to them.
            born[d[i].device] = aliases;
        } else if (d[i].kind == "DDEATH") {
            // remove() gives the number of entries taken out, so 0 means that the device was not
            // alive.
            EXPECT_TRUE(born.remove(d[i].device)) << "the death of a device not born";
        } else if (d[i].kind == "DDATA") {
            // This must stand before the lookups below: operator[] would quietly add an unknown
            // device with no aliases.
            ASSERT_TRUE(born.contains(d[i].device)) << "data of a device not born";
            for (const QJsonValue &m : metrics(d[i].payload))
                EXPECT_TRUE(born[d[i].device].contains(number(m.toObject(), "alias")));
        }
    }
}

QList<int> valuesOf(const frame::Words &w) // in the order of the metrics
{
    // Words 2 to 8 are R to colour. The next two are crossed on purpose: the metrics have the
    // group (word 13) before the temperature (word 12), then the trigger (word 14).
    return {w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[13], w[12], w[14]};
}

QList<int> valuesOf(const QJsonObject &payload)
{
    // Reads the first ten metrics by position, which works for a birth, whose version, calcmode
    // and link come after them, and for a DDATA alike. A shorter payload gives a shorter list and
    // so fails the comparison.
    QList<int> out;
    const QJsonArray m = metrics(payload);
    for (qsizetype k = 0; k < 10 && k < m.size(); ++k)
        out << static_cast<int>(number(m[k].toObject(), "value"));
    return out;
}

// Births, data, a sensor lost and back, a rebirth asked for, commands that
// are ignored, and the death at the end.
TEST(SparkplugNode, AgainstSensorsAndABroker)
{
    Sims line(3);
    Broker broker;
    ASSERT_TRUE(broker.start());
    // Subscribed before the program starts, so that its NBIRTH is the first message heard.
    Subscriber sub(broker.port(), "spBv1.0/#");
    ASSERT_TRUE(sub.waitSubscribed());
    // The << appends to line.args itself, so from here on that list holds the whole command line
    // and no longer just the sensors.
    Cli cli(line.args << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
                      << QStringLiteral("--sparkplug") << QStringLiteral("plant/line1"));
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(waitUntil(
        [&] {
            return count(sub, "DDATA", "s0") >= 5 && count(sub, "DDATA", "s1") >= 5 && count(sub, "DDATA", "s2") >= 5;
        },
        10000))
        << cli.err().constData();

    // Every value as the sensor sent it, each frame a DDATA of its own
    // (it went through the queue); the birth holds the first frame.
    {
        const QList<Decoded> d = decodedOf(sub.messages());
        ASSERT_FALSE(d.isEmpty());
        EXPECT_EQ(d.first().kind, "NBIRTH");
        EXPECT_EQ(d.first().topic, kNode + "NBIRTH/line1");
        checkSession(d);
        for (int i = 0; i < 3; ++i) {
            const QByteArray name = "s" + QByteArray::number(i);
            QList<QJsonObject> births, frames;
            for (const Decoded &m : d) {
                if (m.device == name && m.kind == "DBIRTH")
                    births << m.payload;
                if (m.device == name && m.kind == "DDATA")
                    frames << m.payload;
            }
            // The frames the simulator gave, in order, are the truth that the messages are
            // measured against.
            const auto &sent = line.sims[static_cast<size_t>(i)]->dataSent();
            ASSERT_EQ(births.size(), 1);
            // Fewer messages than frames is no fault while the program runs: the last ones may
            // still be on their way through the queue.
            ASSERT_LE(frames.size(), sent.size());
            // The first frame is heard twice, in the birth here and as the first DDATA in the loop
            // below, which starts at the same sent[0].
            EXPECT_EQ(valuesOf(births[0]), valuesOf(sent[0])) << name.constData();
            for (qsizetype k = 0; k < frames.size(); ++k) {
                EXPECT_EQ(valuesOf(frames[k]), valuesOf(sent[k])) << name.constData() << " frame " << k;
                EXPECT_FALSE(metrics(frames[k])[0].toObject().value(QLatin1String("isHistorical")).toBool());
            }
            EXPECT_EQ(metric(births[0], "version").value(QLatin1String("value")).toString(),
                      QStringLiteral("SIM %1").arg(i));
            EXPECT_EQ(metric(births[0], i == 1 ? "s" : "X").value(QLatin1String("type")).toString(), "UInt16");
        }
    }
    // The first message was seen above to be the NBIRTH. Its bdSeq is compared again after the
    // rebirth and at the death, as the connection stays the same throughout.
    const qint64 bdSeq = number(metric(decodeOne(sub.messages().first().payload), "bdSeq"), "value");

    // Commands other than the rebirth change nothing: no request but the
    // data request reaches a sensor, and nothing is born again.
    for (auto &s : line.sims)
        s->clearReceived();
    // s1 is the sensor the DCMD names, so its memory is the one a command wrongly passed on could
    // change.
    const auto ramBefore = line.sims[1]->ram();
    const int birthsBefore = count(sub, "NBIRTH");
    ASSERT_TRUE(hostPublish(broker, kNode + "DCMD/line1/s1",
                            encode(R"({"timestamp":1,"metrics":[{"name":"R","type":"UInt16","value":7}]})")));
    ASSERT_TRUE(hostPublish(broker, kNode + "NCMD/line1",
                            encode(R"({"timestamp":1,"metrics":[{"name":"Node Control/Reboot","type":"Boolean",)"
                                   R"("value":true}]})")));
    ASSERT_TRUE(hostPublish(broker, kNode + "NCMD/line1", "not a payload"));
    // One "ignored" for each of the three commands; waiting for them proves that the program has
    // handled them before the checks that nothing happened.
    ASSERT_TRUE(waitUntil([&] { return cli.err().count("ignored") >= 3; }, 5000)) << cli.err().constData();
    EXPECT_TRUE(cli.err().contains("DCMD for s1 ignored (R)")) << cli.err().constData();
    EXPECT_TRUE(cli.err().contains("NCMD Node Control/Reboot ignored")) << cli.err().constData();
    // That something does not happen cannot be waited for, so a wrong birth or request gets 300 ms
    // to show itself.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(count(sub, "NBIRTH"), birthsBefore);
    // The lists were cleared before the commands, so they hold what was asked since then; word 1
    // tells the kind of request.
    for (auto &s : line.sims)
        for (const frame::Words &w : s->received())
            EXPECT_EQ(w[1], frame::kDataRequest);
    EXPECT_EQ(line.sims[1]->ram(), ramBefore);

    // A rebirth: NBIRTH with the same bdSeq, then every DBIRTH again.
    sub.clear();
    ASSERT_TRUE(hostPublish(broker, kNode + "NCMD/line1",
                            encode(R"({"timestamp":1,"metrics":[{"name":"Node Control/Rebirth","type":"Boolean",)"
                                   R"("value":true}]})")));
    ASSERT_TRUE(waitUntil([&] { return count(sub, "DBIRTH") >= 3 && count(sub, "DDATA") >= 3; }, 5000))
        << cli.err().constData();
    {
        const auto messages = sub.messages();
        // Data of the running session may still come in between the clear and the new NBIRTH. It
        // is cut off so that d[0] below is the NBIRTH whose bdSeq is compared.
        qsizetype at = 0;
        while (at < messages.size() && kindOf(messages[at].topic) != "NBIRTH")
            ++at;
        ASSERT_LT(at, messages.size());
        const QList<Decoded> d = decodedOf(messages.mid(at));
        checkSession(d);
        EXPECT_EQ(number(metric(d[0].payload, "bdSeq"), "value"), bdSeq);
        QSet<QByteArray> reborn;
        // Stops at the first message that is no DBIRTH, so the three devices must all be born
        // before any data follows.
        for (qsizetype k = 1; k < d.size() && d[k].kind == "DBIRTH"; ++k)
            reborn.insert(d[k].device);
        EXPECT_EQ(reborn, (QSet<QByteArray>{"s0", "s1", "s2"}));
    }

    // A sensor killed dies; back, it is born again.
    const quint16 port = line.sims[2]->tcpPort();
    line.sims[2].reset();
    ASSERT_TRUE(waitUntil([&] { return count(sub, "DDEATH", "s2") == 1; }, 5000)) << cli.err().constData();
    // Counted from here and not from zero, as the rebirth above has already brought a DBIRTH of
    // s2.
    const int birthsOfS2 = count(sub, "DBIRTH", "s2");
    // A new simulator on the port of the old one. Its own list of frames starts empty, so it can
    // be compared from the start with what s2 sends after its death.
    auto back = std::make_unique<sim::Simulator>(77);
    ASSERT_TRUE(back->listenTcp(QHostAddress::LocalHost, port));
    ASSERT_TRUE(
        waitUntil([&] { return count(sub, "DBIRTH", "s2") == birthsOfS2 + 1 && count(sub, "DDATA", "s2") > 0; }, 8000))
        << cli.err().constData();

    // SIGTERM asks for an orderly end: the node sends what it has, then its own NDEATH, and exits
    // with 0.
    cli.signal(SIGTERM);
    EXPECT_EQ(cli.wait(), 0) << cli.err().constData();
    ASSERT_TRUE(waitUntil([&] { return count(sub, "NDEATH") == 1; }, 5000));
    const QList<Decoded> d = decodedOf(sub.messages());
    checkSession(d);
    EXPECT_EQ(d.last().kind, "NDEATH");
    EXPECT_EQ(number(metric(d.last().payload, "bdSeq"), "value"), bdSeq);
    // The returned sensor's frames, all of them, in order.
    QList<QJsonObject> frames;
    // Set at the death of s2, so the frames of the sensor that was destroyed are left out.
    bool after = false;
    for (const Decoded &m : d) {
        if (m.device == "s2" && m.kind == "DDEATH")
            after = true;
        else if (after && m.device == "s2" && m.kind == "DDATA")
            frames << m.payload;
    }
    // Equal, where the check during the run allowed fewer: the program has ended, so a frame not
    // heard by now is a frame lost.
    ASSERT_EQ(frames.size(), back->dataSent().size());
    for (qsizetype k = 0; k < frames.size(); ++k)
        EXPECT_EQ(valuesOf(frames[k]), valuesOf(back->dataSent()[k])) << "frame " << k;
}

// The death the broker sends for a node that vanished carries the bdSeq of
// its last birth; a new connection is a new bdSeq, born at seq 0.
TEST(SparkplugNode, WillAndBdSeqAcrossConnections)
{
    Sims line(1);
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port(), "spBv1.0/#", {}, {}, {}, 60);
    ASSERT_TRUE(sub.waitSubscribed());
    Cli cli(line.args << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
                      << QStringLiteral("--sparkplug") << QStringLiteral("plant/line1"));
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(waitUntil([&] { return count(sub, "DDATA") >= 3; }, 10000)) << cli.err().constData();

    const QList<Decoded> first = decodedOf(sub.messages());
    checkSession(first);
    ASSERT_EQ(first.first().kind, "NBIRTH");
    const qint64 bdSeq = number(metric(first.first().payload, "bdSeq"), "value");
    // Killed and not stopped in order, so the node loses its connection without a word and must
    // make a new one.
    broker.kill();
    ASSERT_TRUE(broker.restart());
    // The 2 asks for the second subscription, the one made after the restart; the first was
    // already there before the kill.
    ASSERT_TRUE(sub.waitSubscribed(2));
    // Three more data messages after this count show that the node is connected again and
    // publishing.
    const int before = count(sub, "DDATA");
    ASSERT_TRUE(waitUntil([&] { return count(sub, "DDATA") >= before + 3; }, 15000)) << cli.err().constData();
    // The subscriber may have come back after the new birth: asked again,
    // it comes under the same bdSeq.
    sub.clear();
    ASSERT_TRUE(hostPublish(broker, kNode + "NCMD/line1",
                            encode(R"({"timestamp":1,"metrics":[{"name":"Node Control/Rebirth","type":"Boolean",)"
                                   R"("value":true}]})")));
    ASSERT_TRUE(waitUntil([&] { return count(sub, "NBIRTH") == 1 && count(sub, "DDATA") >= 2; }, 5000))
        << cli.err().constData();
    // SIGKILL leaves the program no chance to send anything, so the NDEATH heard next can only be
    // the will it left with the broker.
    cli.signal(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return count(sub, "NDEATH") == 1; }, 30000));

    const QList<Decoded> d = decodedOf(sub.messages());
    checkSession(d);
    QList<qint64> births, deaths;
    for (const Decoded &m : d) {
        if (m.kind == "NBIRTH")
            births << number(metric(m.payload, "bdSeq"), "value");
        if (m.kind == "NDEATH")
            deaths << number(metric(m.payload, "bdSeq"), "value");
    }
    // One lost connection uses up one number: a first bdSeq of 0 gives 1 here, and 255 would give
    // 0.
    EXPECT_EQ(births, QList<qint64>{(bdSeq + 1) % 256});
    // Exactly one death, with the number of the one birth heard since the clear: the will was
    // renewed for the new connection and not left at the old bdSeq.
    EXPECT_EQ(deaths, births);
    EXPECT_EQ(d.last().kind, "NDEATH");
}

// A node that starts again goes on from the bdSeq it kept; a kept bdSeq
// that is junk is said and the count starts at 0.
TEST(SparkplugNode, BdSeqKeptAcrossRuns)
{
    Sims line(1);
    Broker broker;
    ASSERT_TRUE(broker.start());
    QTemporaryDir state;
    // Built with + so that line.args stays as it was, and kept in one list because the same
    // command line is used for each run.
    const QStringList args =
        line.args + QStringList{QStringLiteral("publish"), QStringLiteral("--broker"), broker.url(),
                                QStringLiteral("--sparkplug"), QStringLiteral("plant/line 1")};
    const QString kept = state.filePath(QStringLiteral("VANTOR-Scope/sparkplug-plant.line%201.bdseq"));
    // One whole life of the node, from its start to its death. Gives the bdSeq of the birth, after
    // checking that the death has the same one; EXPECT is used throughout because the lambda
    // returns a value.
    const auto run = [&](QByteArray *err) {
        // A subscriber of its own for each run, so that first() and last() are this run's birth
        // and death.
        Subscriber sub(broker.port(), "spBv1.0/plant/#");
        EXPECT_TRUE(sub.waitSubscribed());
        Cli cli(args, state.path());
        EXPECT_TRUE(waitUntil([&] { return count(sub, "DDATA") >= 1; }, 10000)) << cli.err().constData();
        cli.signal(SIGTERM);
        EXPECT_EQ(cli.wait(), 0);
        EXPECT_TRUE(waitUntil([&] { return count(sub, "NDEATH") == 1; }, 5000));
        *err = cli.err();
        const QList<Decoded> d = decodedOf(sub.messages());
        EXPECT_FALSE(d.isEmpty());
        EXPECT_EQ(number(metric(d.last().payload, "bdSeq"), "value"),
                  number(metric(d.first().payload, "bdSeq"), "value"));
        return d.isEmpty() ? -1 : number(metric(d.first().payload, "bdSeq"), "value");
    };
    QByteArray err;
    // The folder is empty before the first run, which therefore starts at 0; the second reads what
    // the first left and takes 1.
    EXPECT_EQ(run(&err), 0);
    EXPECT_EQ(run(&err), 1);
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the number last used and not the next one: after the runs with 0 and 1 it
    // reads 1.
    EXPECT_EQ(file.readAll(), "1\n");
    file.close();
    ASSERT_TRUE(testing_mqtt::writeText(kept, "junk"));
    EXPECT_EQ(run(&err), 0);
    EXPECT_TRUE(err.contains("holds no bdSeq (0 to 255); starting at 0")) << err.constData();
}

// One device's DDATA as a host keeps them: each frame by its own time (a
// frame heard twice must be the same frame), and whether it came as
// historical the first time.
struct Heard {
    // Keyed by the frame's time in milliseconds, so values() gives the frames by time and not by
    // arrival; heard() checks that the two orders agree.
    QMap<qint64, QList<int>> values;
    QMap<qint64, bool> historical;
    int twice = 0;
};

Heard heard(const QList<Decoded> &d, const QByteArray &device)
{
    Heard h;
    for (const Decoded &m : d) {
        if (m.device != device || m.kind != "DDATA")
            continue;
        const qint64 time = number(m.payload, "timestamp");
        const QJsonArray ms = metrics(m.payload);
        EXPECT_EQ(ms.size(), 10);
        // The first metric decides for the frame, and the loop below holds the others to it: one
        // frame may not be half historical.
        const bool historical = !ms.isEmpty() && ms[0].toObject().value(QLatin1String("isHistorical")).toBool();
        for (const QJsonValue &v : ms) {
            EXPECT_EQ(number(v.toObject(), "timestamp"), time);
            EXPECT_EQ(v.toObject().value(QLatin1String("isHistorical")).toBool(), historical);
        }
        // A repeat must carry the same values, but it changes neither map, so `historical` keeps
        // how the frame came the first time.
        if (h.values.contains(time)) {
            ++h.twice;
            EXPECT_EQ(h.values.value(time), valuesOf(m.payload)) << "two frames at " << time;
            continue;
        }
        // A frame not heard before is later than every one heard.
        if (!h.values.isEmpty()) {
            // lastKey() is the latest time so far and needs a map that is not empty. Repeats have
            // left the loop above and so do not count as out of order.
            EXPECT_GT(time, h.values.lastKey()) << device.constData() << " out of order";
        }
        h.values.insert(time, valuesOf(m.payload));
        h.historical.insert(time, historical);
    }
    return h;
}

// The slice of `count` frames from index `from`: 20 and 30 give frames 20 to 49. It stops at the
// end of the list, so too few frames sent give a shorter result and fail the comparison.
QList<QList<int>> valuesOf(const QList<frame::Words> &sent, qsizetype from, qsizetype count)
{
    QList<QList<int>> out;
    for (qsizetype k = from; k < from + count && k < sent.size(); ++k)
        out << valuesOf(sent[k]);
    return out;
}

// The broker killed in the middle of a run costs no frame: what the
// sensors gave meanwhile waits in the queue and follows the new births as
// historical DDATA with its own times, in order and within the node's seq,
// then the live frames; with -n the node ends once every frame reached the
// broker.
TEST(SparkplugNode, BrokerAwayFramesQueuedAndSentAsHistorical)
{
    Sims line(2);
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port(), "spBv1.0/#");
    ASSERT_TRUE(sub.waitSubscribed());
    // Enough frames that the run is still going when the broker is killed, after some 20 of each
    // sensor, and has live ones left after it is back.
    constexpr int kFrames = 300;
    Cli cli(line.args << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
                      << QStringLiteral("--sparkplug") << QStringLiteral("plant/line1") << QStringLiteral("-n")
                      << QString::number(kFrames));
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(waitUntil([&] { return count(sub, "DDATA", "s0") >= 20 && count(sub, "DDATA", "s1") >= 20; }, 10000))
        << cli.err().constData();
    broker.kill();
    // Taken after the kill, as `back` is taken before the restart, so a frame dated between the
    // two was read while no broker was there.
    const qint64 away = QDateTime::currentMSecsSinceEpoch();
    const qsizetype answeredBefore = static_cast<qsizetype>(line.sims[0]->dataSent().size());
    waitUntil([] { return false; }, 1500);
    EXPECT_GT(static_cast<qsizetype>(line.sims[0]->dataSent().size()) - answeredBefore, 50)
        << "the sensors are polled while the broker is away";
    // The subscriber is back before the node: what the broker passed on
    // before that would reach nobody.
    cli.signal(SIGSTOP);
    // The program stands still at this point, so it cannot read a sensor between this time and the
    // restart.
    const qint64 back = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(broker.restart());
    ASSERT_TRUE(sub.waitSubscribed(2));
    cli.signal(SIGCONT);
    // No signal is sent: with -n the program has to end by itself once its frames are delivered.
    EXPECT_EQ(cli.wait(), 0) << cli.err().constData();
    ASSERT_TRUE(waitUntil([&] { return count(sub, "NDEATH") == 1; }, 5000));

    const QList<Decoded> d = decodedOf(sub.messages());
    checkSession(d);
    // One birth before the kill and one after it: the outage made a single new session.
    EXPECT_EQ(count(sub, "NBIRTH"), 2);
    for (int i = 0; i < 2; ++i) {
        const QByteArray name = "s" + QByteArray::number(i);
        SCOPED_TRACE(name.constData());
        const auto &sent = line.sims[static_cast<size_t>(i)]->dataSent();
        // With -n the sensor is asked for exactly that many frames, the outage included.
        ASSERT_EQ(sent.size(), kFrames);
        const Heard h = heard(d, name);
        // Frames are kept by time, so this says both that none was lost and that no two share a
        // millisecond.
        ASSERT_EQ(h.values.size(), kFrames);
        EXPECT_EQ(h.values.values(), valuesOf(sent, 0, kFrames));
        // What came during the outage came as historical, and only a run
        // of frames right after the new birth did.
        int historical = 0;
        for (auto it = h.historical.begin(); it != h.historical.end(); ++it) {
            // The first 100 ms are left open, since a frame read right at the kill may already
            // have gone out live.
            if (it.key() > away + 100 && it.key() < back) {
                EXPECT_TRUE(it.value()) << "the frame at " << it.key() << " from the outage";
            }
            historical += it.value();
        }
        EXPECT_GT(historical, 50);
        // Walks the second session alone: `live` stays set from the first live frame on, and a
        // historical one after that is a fault.
        int births = 0;
        bool live = false;
        for (const Decoded &m : d) {
            births += m.kind == "NBIRTH";
            if (births < 2 || m.device != name || m.kind != "DDATA")
                continue;
            const bool isHistorical = metrics(m.payload)[0].toObject().value(QLatin1String("isHistorical")).toBool();
            EXPECT_FALSE(live && isHistorical) << "a historical frame after a live one";
            live = live || !isHistorical;
        }
    }
    EXPECT_TRUE(cli.err().contains("connected to the broker at 127.0.0.1:")) << cli.err().constData();
}

// A node killed with SIGKILL while the broker is away keeps its queue: the
// next one on the same queue sends it after its births, as historical, and
// with -n ends once N frames more of each sensor reached the broker.
TEST(SparkplugNode, KilledWhileTheBrokerIsAwayQueueSentByTheNextRun)
{
    // Two runs share one queue folder and the same simulators, whose lists of frames go on from
    // the first run into the second. The checks at the end cut both lists at the kill and compare
    // the parts.
    Sims line(2);
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber sub(broker.port(), "spBv1.0/#");
    ASSERT_TRUE(sub.waitSubscribed());
    // Named on the command line because each Cli otherwise gets a state folder of its own, where
    // the second run would not find the first one's queue.
    QTemporaryDir queue;
    const QStringList args = QStringList(line.args)
                             << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
                             << QStringLiteral("--sparkplug") << QStringLiteral("plant/line1")
                             << QStringLiteral("--queue") << queue.path();
    // Held by pointer so that the first program and its state folder can be gone before the second
    // starts.
    auto first = std::make_unique<Cli>(args);
    ASSERT_TRUE(first->started());
    ASSERT_TRUE(waitUntil([&] { return count(sub, "DDATA", "s1") >= 20; }, 10000)) << first->err().constData();
    broker.kill();
    waitUntil([] { return false; }, 1500);
    first->signal(SIGKILL);
    // A program ended by a signal did not exit normally, hence -1. It also makes sure that nobody
    // polls the sensors while their frames are counted below.
    ASSERT_EQ(first->wait(), -1);
    first.reset();
    // How many frames each sensor had given at the kill, which is also the index of the second
    // run's first frame.
    const QList<qsizetype> answered = {static_cast<qsizetype>(line.sims[0]->dataSent().size()),
                                       static_cast<qsizetype>(line.sims[1]->dataSent().size())};
    // Its own folder, apart from the JSON publisher's of the same names.
    EXPECT_TRUE(QDir(queue.filePath(QStringLiteral("spBv1.0~2Fplant~2Fline1~2Fs0"))).exists())
        << QDir(queue.path()).entryList().join(' ').toStdString();

    ASSERT_TRUE(broker.restart());
    ASSERT_TRUE(sub.waitSubscribed(2));
    // Parts the runs by time: a frame dated before it was read by the first program, whichever of
    // the two sent it.
    const qint64 secondStart = QDateTime::currentMSecsSinceEpoch();
    Cli second(QStringList(args) << QStringLiteral("-n") << QStringLiteral("30"));
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(), 0) << second.err().constData();
    ASSERT_TRUE(waitUntil([&] { return count(sub, "NDEATH") == 1; }, 5000));
    EXPECT_TRUE(second.err().contains("s0: ") &&
                second.err().contains("frames in the queue from before are sent first"))
        << second.err().constData();

    const QList<Decoded> d = decodedOf(sub.messages());
    checkSession(d);
    for (int i = 0; i < 2; ++i) {
        const QByteArray name = "s" + QByteArray::number(i);
        SCOPED_TRACE(name.constData());
        const auto &sent = line.sims[static_cast<size_t>(i)]->dataSent();
        const Heard h = heard(d, name);
        // The kill may have cost one reply read and not yet made a frame.
        const qsizetype firstRun = h.values.size() - 30;
        ASSERT_LE(firstRun, answered[i]);
        ASSERT_GE(firstRun, answered[i] - 1);
        ASSERT_GE(firstRun, 50);
        const QList<QList<int>> heardValues = h.values.values();
        EXPECT_EQ(heardValues.mid(0, firstRun), valuesOf(sent, 0, firstRun));
        // Starts at answered[i] and not at firstRun. If the sensor had given 111 frames and 110
        // were kept, frame 110 was lost in the kill and the second run begins with frame 111.
        EXPECT_EQ(heardValues.mid(firstRun), valuesOf(sent, answered[i], 30));
        // The first run's frames from the outage on came in the second,
        // as historical.
        int queued = 0;
        for (auto it = h.historical.begin(); it != h.historical.end() && it.key() < secondStart; ++it) {
            if (!it.value()) {
                // The outage lasted at least 1500 ms before the second start; with 100 ms of
                // slack, a frame sent live must be older than 1400 ms at that moment.
                EXPECT_LT(it.key(), secondStart - 1400) << "a frame of the outage went out live";
            } else {
                ++queued;
            }
        }
        EXPECT_GT(queued, 50);
    }
}

// A broker that is down at the start is one that is away: the sensors are
// polled all the same, and with -n the node waits for it. Its sensors done
// by then, each device is born for its queued frames alone (its link
// "offline"), they follow as historical, then its death.
TEST(SparkplugNode, BrokerDownAtStartDevicesDoneFramesWaitForIt)
{
    Sims line(2);
    Broker broker;
    ASSERT_TRUE(broker.start());
    // Started and killed at once, so that the address on the command line has a port which
    // restart() can serve later and nobody listens at until then.
    broker.kill();
    Cli cli(line.args << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
                      << QStringLiteral("--sparkplug") << QStringLiteral("plant/line1") << QStringLiteral("-n")
                      << QStringLiteral("30"));
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(waitUntil(
        [&] { return line.sims[0]->dataSent().size() >= 30 && line.sims[1]->dataSent().size() >= 30; }, 10000))
        << cli.err().constData();
    // A program that ended as soon as its sensors were done would have done so within this half
    // second.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(cli.wait(0), -1) << "still waiting for the broker";
    // Stopped so that the new subscriber is in place before the node can connect; its birth would
    // otherwise go unheard.
    cli.signal(SIGSTOP);
    ASSERT_TRUE(broker.restart());
    Subscriber sub(broker.port(), "spBv1.0/#");
    ASSERT_TRUE(sub.waitSubscribed());
    cli.signal(SIGCONT);
    EXPECT_EQ(cli.wait(), 0) << cli.err().constData();
    ASSERT_TRUE(waitUntil([&] { return count(sub, "NDEATH") == 1; }, 5000));
    const QList<Decoded> d = decodedOf(sub.messages());
    checkSession(d);
    for (int i = 0; i < 2; ++i) {
        const QByteArray name = "s" + QByteArray::number(i);
        SCOPED_TRACE(name.constData());
        QList<QByteArray> kinds;
        for (const Decoded &m : d)
            if (m.device == name && m.kind != "DDATA")
                kinds << m.kind;
        // One birth and one death for each device, with no second birth on the way; the data
        // between them is checked below.
        EXPECT_EQ(kinds, (QList<QByteArray>{"DBIRTH", "DDEATH"}));
        for (const Decoded &m : d)
            if (m.device == name && m.kind == "DBIRTH") {
                EXPECT_EQ(metric(m.payload, "link").value(QLatin1String("value")).toString(), "offline");
                // The birth shows the last frame, where a device born while its sensor is polled
                // shows the first: the link is already over and these are its latest values.
                EXPECT_EQ(valuesOf(m.payload), valuesOf(line.sims[static_cast<size_t>(i)]->dataSent().last()));
            }
        const Heard h = heard(d, name);
        EXPECT_EQ(h.values.values(), valuesOf(line.sims[static_cast<size_t>(i)]->dataSent(), 0, 30));
        // Thirty entries, each of them true: no frame may pass for live, since the broker was away
        // when they were read.
        EXPECT_EQ(h.historical.values(), QList<bool>(30, true));
    }
}

// Written in the form parseHostState() accepts, with a bare true or false. The caller sets the
// timestamp, which lets a test send an old state after a newer one.
QByteArray hostState(bool online, qint64 timestamp)
{
    return "{\"online\": " + QByteArray(online ? "true" : "false") +
           ", \"timestamp\": " + QByteArray::number(timestamp) + "}";
}

// With a primary host, births and data only while its state says online,
// a state older than one already seen counting for nothing.
TEST(SparkplugNode, PublishesOnlyWhileThePrimaryHostIsOnline)
{
    Sims line(1);
    Broker broker;
    ASSERT_TRUE(broker.start());
    const QByteArray state = "spBv1.0/STATE/scada-1";
    // The states that follow are dated one to three milliseconds later, as their order is told by
    // this time and not by their arrival.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(hostPublish(broker, state, hostState(false, now), true));
    // Limited to the group, so that the STATE messages the test sends do not count among the
    // node's.
    Subscriber sub(broker.port(), "spBv1.0/plant/#");
    ASSERT_TRUE(sub.waitSubscribed());
    Cli cli(line.args << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
                      << QStringLiteral("--sparkplug") << QStringLiteral("plant/line1")
                      << QStringLiteral("--primary-host") << QStringLiteral("scada-1"));
    ASSERT_TRUE(cli.started());
    // Time enough for a node that ignored the host to connect and publish; the state it must heed
    // was left retained with the broker.
    waitUntil([] { return false; }, 1500);
    EXPECT_TRUE(sub.messages().isEmpty());
    EXPECT_GT(line.sims[0]->dataSent().size(), 0) << "the sensor is read all the same";

    ASSERT_TRUE(hostPublish(broker, state, hostState(true, now + 1), true));
    ASSERT_TRUE(waitUntil([&] { return count(sub, "NBIRTH") == 1 && count(sub, "DDATA") >= 3; }, 5000))
        << cli.err().constData();

    ASSERT_TRUE(hostPublish(broker, state, hostState(false, now + 2), true));
    // The host going offline ends the session with an NDEATH, but the program runs on and waits
    // for the host.
    ASSERT_TRUE(waitUntil([&] { return count(sub, "NDEATH") == 1; }, 5000)) << cli.err().constData();
    const int after = static_cast<int>(sub.messages().size());
    // A stale "online" changes nothing.
    ASSERT_TRUE(hostPublish(broker, state, hostState(true, now + 1), true));
    // The state sent again is dated now + 1, older than the now + 2 already seen; a second shows
    // that it wakes nothing.
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(sub.messages().size(), after);

    // Dated now + 3, newer than the offline state, so this one counts and opens a second session
    // with births of its own.
    ASSERT_TRUE(hostPublish(broker, state, hostState(true, now + 3), true));
    ASSERT_TRUE(waitUntil([&] { return count(sub, "NBIRTH") == 2 && count(sub, "DBIRTH") == 2; }, 5000))
        << cli.err().constData();
    cli.signal(SIGTERM);
    EXPECT_EQ(cli.wait(), 0) << cli.err().constData();
    // Covers both sessions in one pass: the NDEATH between them ends the first, and the seq must
    // start again at 0.
    checkSession(decodedOf(sub.messages()));
    EXPECT_TRUE(cli.err().contains("the primary host scada-1 is offline")) << cli.err().constData();
}

TEST(SparkplugNode, BadIdsRefusedBeforeAnythingStarts)
{
    // Status 1 is for an id that is malformed or empty, status 2 for options that do not go
    // together. The reason is a part of the message, so the rest of the wording may change.
    const struct {
        QStringList args;
        int status;
        const char *reason;
    } cases[] = {
        {{"--sparkplug", "plant"}, 1, "--sparkplug wants GROUP/EDGE"},
        {{"--sparkplug", "plant/line/x"}, 1, "--sparkplug wants GROUP/EDGE"},
        {{"--sparkplug", "pl+ant/line"}, 1, "holds \"+\""},
        {{"--sparkplug", "plant/li#ne"}, 1, "holds \"#\""},
        {{"--sparkplug", "/line"}, 1, "group id is empty"},
        {{"--sparkplug", "plant/line", "--primary-host", "scada/1"}, 1, "--primary-host: "},
        {{"--sparkplug", "plant/line", "--primary-host", ""}, 1, "primary host id is empty"},
        {{"--primary-host", "scada"}, 2, "--primary-host goes with --sparkplug"},
        {{"--sparkplug", "plant/line", "--topic-prefix", "p"}, 2, "--topic-prefix does not go with --sparkplug"},
        {{"--sparkplug", "plant/line", "--qos", "1"}, 2, "--qos does not go with --sparkplug"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        // A broker nobody listens at: nothing may be tried.
        Cli cli(QStringList{"--tcp", "127.0.0.1:1", "publish", "--broker", "mqtt://127.0.0.1:1"} + c.args);
        // The program must end by itself within the timeout, since wait() would give -1 for one
        // that runs on and tries the broker.
        EXPECT_EQ(cli.wait(), c.status);
        EXPECT_TRUE(cli.err().contains(c.reason)) << cli.err().constData();
        // Exactly one line: the reason alone, with no report of a connection tried.
        EXPECT_EQ(cli.err().count('\n'), 1) << cli.err().constData();
    }
}

} // namespace
