// Modbus TCP in vantor-cli publish: the server in this process against raw
// Modbus requests and Debian's mbpoll, and the built program against
// simulated sensors in this process, whose sent frames are what the
// registers must hold.
#include "broker.h"
#include "cli/modbusserver.h"
#include "cli/sensors.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace
{

using testing_mqtt::Broker;
using testing_mqtt::freeLoopbackPort;
using testing_mqtt::waitUntil;

QByteArray be16(int v)
{
    return QByteArray(1, static_cast<char>((v >> 8) & 0xFF)) + QByteArray(1, static_cast<char>(v & 0xFF));
}

QByteArray readRequest(int address, int count)
{
    return QByteArray(1, '\x04') + be16(address) + be16(count);
}

// One Modbus TCP client speaking raw bytes, on this thread's event loop.
class RawClient
{
  public:
    // True once connected, also when the server closed it again at once.
    bool connectTo(quint16 port)
    {
        QObject::connect(&socket_, &QTcpSocket::connected, &socket_, [this] { connected_ = true; });
        socket_.connectToHost(QHostAddress::LocalHost, port);
        return waitUntil([&] { return connected_; }, 3000);
    }
    void send(const QByteArray &bytes)
    {
        socket_.write(bytes);
        socket_.flush();
    }
    static QByteArray adu(int transaction, int unit, const QByteArray &pdu, int protocol = 0)
    {
        return be16(transaction) + be16(protocol) + be16(static_cast<int>(pdu.size()) + 1) +
               QByteArray(1, static_cast<char>(unit)) + pdu;
    }
    // The next whole reply: its transaction id and PDU; an empty PDU when
    // none came.
    std::pair<int, QByteArray> reply(int timeoutMs = 3000)
    {
        const auto whole = [&] {
            in_ += socket_.readAll();
            return in_.size() >= 7 && in_.size() >= 6 + ((uint8_t(in_[4]) << 8) | uint8_t(in_[5]));
        };
        if (!waitUntil(whole, timeoutMs))
            return {-1, {}};
        const int length = (uint8_t(in_[4]) << 8) | uint8_t(in_[5]);
        const int transaction = (uint8_t(in_[0]) << 8) | uint8_t(in_[1]);
        const QByteArray pdu = in_.mid(7, length - 1);
        in_.remove(0, 6 + length);
        return {transaction, pdu};
    }
    QByteArray ask(int unit, const QByteArray &pdu)
    {
        send(adu(++transaction_, unit, pdu));
        const auto [t, answer] = reply();
        return t == transaction_ ? answer : QByteArray();
    }
    // Registers from a reply to function 4; empty for anything else.
    static QList<int> registers(const QByteArray &pdu)
    {
        QList<int> out;
        if (pdu.size() < 2 || pdu[0] != 4 || pdu.size() != 2 + uint8_t(pdu[1]))
            return out;
        for (int i = 2; i + 1 < pdu.size(); i += 2)
            out << ((uint8_t(pdu[i]) << 8) | uint8_t(pdu[i + 1]));
        return out;
    }
    bool closedByPeer(int timeoutMs)
    {
        return waitUntil(
            [&] {
                socket_.readAll();
                return socket_.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }
    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

  private:
    QTcpSocket socket_;
    QByteArray in_;
    int transaction_ = 0;
    bool connected_ = false;
};

QByteArray exception(int function, int code)
{
    return QByteArray(1, static_cast<char>(function | 0x80)) + QByteArray(1, static_cast<char>(code));
}

// Debian's mbpoll, once: its exit status, the registers it printed by
// address ("[13]: 65535 (-1)" above 32767), and what it said on standard
// error.
struct Poll {
    int status = -1;
    QMap<int, int> registers;
    QByteArray err;
};

// With `values`, a write of them.
Poll mbpoll(quint16 port, const QStringList &args, const QStringList &values = {})
{
    QProcess p;
    p.start(QStringLiteral("mbpoll"), QStringList{"-m", "tcp", "-p", QString::number(port), "-0", "-1", "-o", "2"} +
                                          args + QStringList{"127.0.0.1"} + values);
    Poll out;
    if (!p.waitForStarted(5000))
        return out;
    if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000)) {
        p.kill();
        p.waitForFinished();
        return out;
    }
    out.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    out.err = p.readAllStandardError();
    static const QRegularExpression row(QStringLiteral(R"(^\[(\d+)\]:\s+(-?\d+)( \(-?\d+\))?\s*$)"),
                                        QRegularExpression::MultilineOption);
    auto it = row.globalMatch(QString::fromLatin1(p.readAllStandardOutput()));
    while (it.hasNext()) {
        const auto m = it.next();
        out.registers[m.captured(1).toInt()] = m.captured(2).toInt() & 0xFFFF;
    }
    return out;
}

Poll readUnit(quint16 port, int unit)
{
    return mbpoll(port, {"-a", QString::number(unit), "-t", "3", "-r", "0", "-c", "14"});
}

// ---------------------------------------------------------------- the server alone

class ModbusServerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ModbusTimes times;
        times.requestMs = 300;
        times.idleMs = 1500;
        server_ = std::make_unique<ModbusServer>(2, times);
        port_ = freeLoopbackPort();
        ASSERT_EQ(server_->listen(QStringLiteral("127.0.0.1:%1").arg(port_)), QString());
        ASSERT_EQ(server_->port(), port_);
    }
    std::unique_ptr<ModbusServer> server_;
    quint16 port_ = 0;
};

// What each request is answered with: the registers, or the exception a
// Modbus client expects for it.
TEST_F(ModbusServerTest, RequestsAndTheirAnswers)
{
    FrameValues v;
    v.r = 2003, v.g = 512, v.b = 498, v.x = 1655, v.y = 1201, v.intensity = 1004;
    v.colour = 3, v.group = 7, v.temperature = 35, v.trigger = 1;
    server_->setFrame(1, v, 0x12345);
    RawClient c;
    ASSERT_TRUE(c.connectTo(port_));

    const QList<int> image = RawClient::registers(c.ask(2, readRequest(0, 14)));
    ASSERT_EQ(image.size(), 14);
    EXPECT_EQ(image.mid(0, 13), (QList<int>{1, 2003, 512, 498, 1655, 1201, 1004, 3, 7, 35, 1, 0x1, 0x2345}));
    EXPECT_LT(image[13], 1000) << "the age of a frame just taken";
    // Unit 1 has had no frame: nothing online, and the age says so.
    const QList<int> none = RawClient::registers(c.ask(1, readRequest(0, 14)));
    ASSERT_EQ(none.size(), 14);
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(none[13], 65535);
    EXPECT_EQ(RawClient::registers(c.ask(2, readRequest(13, 1))).size(), 1) << "the last register alone";
    // Lost: the link state drops, the last values stay.
    server_->setOnline(1, false);
    const QList<int> lost = RawClient::registers(c.ask(2, readRequest(0, 2)));
    EXPECT_EQ(lost, (QList<int>{0, 2003}));

    const struct {
        const char *what;
        int unit;
        QByteArray pdu;
        QByteArray answer;
    } cases[] = {
        {"unit 0", 0, readRequest(0, 1), exception(4, 10)},
        {"unit past the sensors", 3, readRequest(0, 1), exception(4, 10)},
        {"unit 255", 255, readRequest(0, 1), exception(4, 10)},
        {"past register 13", 1, readRequest(14, 1), exception(4, 2)},
        {"running past 13", 1, readRequest(13, 2), exception(4, 2)},
        {"15 registers", 1, readRequest(0, 15), exception(4, 2)},
        {"far address", 1, readRequest(0xFFFF, 1), exception(4, 2)},
        {"no registers", 1, readRequest(0, 0), exception(4, 3)},
        {"more than 125", 1, readRequest(0, 126), exception(4, 3)},
        {"short read request", 1, QByteArray("\x04\x00\x00", 3), exception(4, 3)},
        {"holding registers", 1, QByteArray("\x03\x00\x00\x00\x01", 5), exception(3, 1)},
        {"coils", 1, QByteArray("\x01\x00\x00\x00\x01", 5), exception(1, 1)},
        {"write a coil", 1, QByteArray("\x05\x00\x00\xFF\x00", 5), exception(5, 1)},
        {"write a register", 1, QByteArray("\x06\x00\x01\x00\x05", 5), exception(6, 1)},
        {"write coils", 1, QByteArray("\x0F\x00\x00\x00\x02\x01\x03", 7), exception(15, 1)},
        {"write registers", 1, QByteArray("\x10\x00\x00\x00\x01\x02\x00\x07", 8), exception(16, 1)},
        {"read and write registers", 1, QByteArray("\x17\x00\x00\x00\x01\x00\x00\x00\x01\x02\x00\x07", 12),
         exception(23, 1)},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(c.ask(k.unit, k.pdu).toHex(), k.answer.toHex());
    }
    // Nothing of that touched the registers, and the client is still served.
    EXPECT_EQ(RawClient::registers(c.ask(2, readRequest(1, 3))), (QList<int>{2003, 512, 498}));
}

// Requests that come in one piece are answered in order, each with its
// transaction id; one split over several writes is answered once whole.
TEST_F(ModbusServerTest, PipelinedAndSplitRequests)
{
    FrameValues v;
    v.r = 11;
    server_->setFrame(0, v, 1);
    RawClient c;
    ASSERT_TRUE(c.connectTo(port_));
    c.send(RawClient::adu(7, 1, readRequest(1, 1)) + RawClient::adu(8, 5, readRequest(0, 1)) +
           RawClient::adu(9, 1, readRequest(11, 2)));
    const auto first = c.reply();
    const auto second = c.reply();
    const auto third = c.reply();
    EXPECT_EQ(first.first, 7);
    EXPECT_EQ(RawClient::registers(first.second), QList<int>{11});
    EXPECT_EQ(second.first, 8);
    EXPECT_EQ(second.second.toHex(), exception(4, 10).toHex());
    EXPECT_EQ(third.first, 9);
    EXPECT_EQ(RawClient::registers(third.second), (QList<int>{0, 1}));

    const QByteArray request = RawClient::adu(10, 1, readRequest(1, 1));
    c.send(request.left(3));
    waitUntil([] { return false; }, 50);
    c.send(request.mid(3, 5));
    waitUntil([] { return false; }, 50);
    c.send(request.mid(8));
    const auto split = c.reply();
    EXPECT_EQ(split.first, 10);
    EXPECT_EQ(RawClient::registers(split.second), QList<int>{11});
}

// A client that stalls in the middle of a request, one that trickles its
// bytes, one that says nothing and one that speaks another protocol are
// closed; the others are served meanwhile.
TEST_F(ModbusServerTest, StalledClientsAreClosedAndHoldUpNobody)
{
    RawClient half, trickle, silent, other, good;
    for (RawClient *c : {&half, &trickle, &silent, &other, &good})
        ASSERT_TRUE(c->connectTo(port_));
    half.send(RawClient::adu(1, 1, readRequest(0, 14)).left(9));
    other.send(RawClient::adu(1, 1, readRequest(0, 1), 0x1234));
    EXPECT_TRUE(other.closedByPeer(3000));
    // Served at once, while the half request waits for its rest.
    EXPECT_EQ(RawClient::registers(good.ask(1, readRequest(0, 1))).size(), 1);
    EXPECT_TRUE(half.connected());

    // Each byte comes in time for the next, but the whole takes longer
    // than a request may.
    const QByteArray slow = RawClient::adu(2, 1, readRequest(0, 1));
    int sent = 0;
    while (trickle.connected() && sent < slow.size()) {
        trickle.send(slow.mid(sent++, 1));
        waitUntil([] { return false; }, 100);
    }
    EXPECT_LT(sent, slow.size()) << "the trickle got its request through";
    EXPECT_TRUE(trickle.closedByPeer(3000));
    EXPECT_TRUE(half.closedByPeer(3000));
    EXPECT_TRUE(silent.closedByPeer(5000));
    // Its request has been a while ago.
    EXPECT_TRUE(good.closedByPeer(5000));
    EXPECT_EQ(server_->clients(), 0);
}

// At most 16 clients at once: the 17th is closed as it comes, and its
// place is free again once one has gone.
TEST_F(ModbusServerTest, SeventeenthClientIsClosed)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(clients.back()->connectTo(port_));
        ASSERT_EQ(RawClient::registers(clients.back()->ask(1, readRequest(0, 1))).size(), 1) << "client " << i;
    }
    RawClient extra;
    ASSERT_TRUE(extra.connectTo(port_));
    EXPECT_TRUE(extra.closedByPeer(3000));
    EXPECT_EQ(server_->clients(), 16);
    // mbpoll, too, is turned away while all places are taken.
    EXPECT_NE(readUnit(port_, 1).status, 0);

    clients.pop_back();
    ASSERT_TRUE(waitUntil([&] { return server_->clients() == 15; }, 3000));
    const Poll poll = readUnit(port_, 1);
    EXPECT_EQ(poll.status, 0) << poll.err.constData();
    EXPECT_EQ(poll.registers.size(), 14);
}

// ---------------------------------------------------------------- vantor-cli publish --modbus

QString cliPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli");
}

class Cli
{
  public:
    explicit Cli(const QStringList &args) { process_.start(cliPath(), args); }
    ~Cli()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!waitUntil([&] { return process_.state() == QProcess::NotRunning; }, 5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }
    int wait(int timeoutMs = 15000)
    {
        if (!waitUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    bool running() const { return process_.state() == QProcess::Running; }
    QByteArray err() { return err_ += process_.readAllStandardError(); }

  private:
    QProcess process_;
    QByteArray err_;
};

// Sensors over a pseudo-terminal first, then over TCP: the first given is
// unit 1 whichever kind it is.
struct Sensors {
    explicit Sensors(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto s = std::make_unique<sim::Simulator>(static_cast<quint32>(300 + i));
            if (i == 1)
                s->ram()[frame::GeneralWord::Calcmode] = 1; // s, i, M in registers 4..6
            if (i == 0) {
                args << QStringLiteral("--serial") << s->openPty();
            } else {
                EXPECT_TRUE(s->listenTcp());
                args << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:%1=m%2").arg(s->tcpPort()).arg(i);
            }
            sims.push_back(std::move(s));
        }
    }
    std::vector<std::unique_ptr<sim::Simulator>> sims;
    QStringList args;
};

// R .. trigger of a data frame, in the order of registers 1 .. 10.
QList<int> sentValues(const frame::Words &w)
{
    return {w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[13], w[12], w[14]};
}

// A read of the unit through mbpoll holds, beside the link state, the
// values of the frame its count names, as the sensor sent them; returns
// that count.
qint64 checkUnit(quint16 port, int unit, const sim::Simulator &sim)
{
    SCOPED_TRACE(testing::Message() << "unit " << unit);
    const Poll poll = readUnit(port, unit);
    EXPECT_EQ(poll.status, 0) << poll.err.constData();
    if (poll.registers.size() != 14) {
        ADD_FAILURE() << "registers read: " << poll.registers.size();
        return -1;
    }
    EXPECT_EQ(poll.registers[0], 1) << "online";
    const qint64 count = qint64(poll.registers[11]) << 16 | poll.registers[12];
    const auto &sent = sim.dataSent();
    if (count < 1 || count > sent.size()) {
        ADD_FAILURE() << "frame count " << count << " of " << sent.size() << " sent";
        return -1;
    }
    QList<int> got;
    for (int r = 1; r <= 10; ++r)
        got << poll.registers[r];
    EXPECT_EQ(got, sentValues(sent[count - 1])) << "frame " << count;
    EXPECT_LT(poll.registers[13], 5000) << "the age of the last frame, in ms";
    return count;
}

struct LineCase {
    const char *name;
    bool broker;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class ModbusLine : public ::testing::TestWithParam<LineCase>
{
};

// Several sensors, each its unit with the values it sent; writes refused
// with an exception; a client that stalls or one too many holds up neither
// the other clients nor the polling.
TEST_P(ModbusLine, RegistersOfEachSensor)
{
    Sensors line(3);
    Broker broker;
    std::unique_ptr<testing_mqtt::Subscriber> sub;
    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    QStringList args = QStringList(line.args) << QStringLiteral("publish") << QStringLiteral("--modbus")
                                              << QStringLiteral("127.0.0.1:%1").arg(port);
    if (GetParam().broker) {
        ASSERT_TRUE(broker.start());
        sub = std::make_unique<testing_mqtt::Subscriber>(broker.port(), "vantor/#");
        ASSERT_TRUE(sub->waitSubscribed());
        args << QStringLiteral("--broker") << broker.url();
    }
    Cli cli(args);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto &s : line.sims)
                if (s->dataSent().size() < 3)
                    return false;
            return true;
        },
        10000))
        << cli.err().constData();

    std::vector<qint64> counts;
    for (int unit = 1; unit <= 3; ++unit)
        counts.push_back(checkUnit(port, unit, *line.sims[static_cast<size_t>(unit - 1)]));
    const Poll noSensor = readUnit(port, 4);
    EXPECT_NE(noSensor.status, 0);
    EXPECT_TRUE(noSensor.err.contains("Gateway path unavailable")) << noSensor.err.constData();
    const Poll past = mbpoll(port, {"-a", "1", "-t", "3", "-r", "13", "-c", "2"});
    EXPECT_TRUE(past.err.contains("Illegal data address")) << past.err.constData();

    // Writes: one holding register (function 6), several (16), one coil
    // (5), several coils (15).
    const struct {
        const char *type;
        QStringList values;
    } writes[] = {
        {"4", {"5"}},
        {"4", {"5", "6"}},
        {"0", {"1"}},
        {"0", {"1", "0"}},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(testing::Message() << "-t " << w.type << " " << w.values.join(' ').toStdString());
        const Poll write = mbpoll(port, {"-a", "1", "-t", w.type, "-r", "1"}, w.values);
        EXPECT_NE(write.status, 0);
        EXPECT_TRUE(write.err.contains("Illegal function")) << write.err.constData();
    }

    // A client that stops in the middle of its request.
    RawClient stalled;
    ASSERT_TRUE(stalled.connectTo(port));
    stalled.send(RawClient::adu(1, 1, readRequest(0, 14)).left(8));
    for (int unit = 1; unit <= 3; ++unit)
        EXPECT_GT(checkUnit(port, unit, *line.sims[static_cast<size_t>(unit - 1)]), counts[size_t(unit - 1)])
            << "polled on, unit " << unit;
    EXPECT_TRUE(stalled.closedByPeer(6000));

    // Sixteen clients at once; the seventeenth is closed.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(clients.back()->connectTo(port));
        ASSERT_EQ(RawClient::registers(clients.back()->ask(2, readRequest(0, 14))).size(), 14) << "client " << i;
    }
    RawClient seventeenth;
    ASSERT_TRUE(seventeenth.connectTo(port));
    EXPECT_TRUE(seventeenth.closedByPeer(3000));
    for (auto &c : clients)
        EXPECT_TRUE(c->connected());
    clients.clear();
    ASSERT_TRUE(waitUntil([&] { return readUnit(port, 3).status == 0; }, 5000));

    EXPECT_TRUE(cli.running()) << cli.err().constData();
    if (sub) {
        EXPECT_FALSE(sub->on("vantor/m2/frame").isEmpty()) << "the frames reach the broker besides";
    }
    EXPECT_TRUE(cli.err().isEmpty()) << cli.err().constData();
}

INSTANTIATE_TEST_SUITE_P(Runs, ModbusLine,
                         ::testing::Values(LineCase{"Alone", false}, LineCase{"BesideTheBroker", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A sensor that goes away is unit state 0 until it answers again.
TEST(ModbusLineFaults, LinkStateFollowsTheSensor)
{
    Sensors line(2);
    const quint16 port = freeLoopbackPort();
    Cli cli(QStringList(line.args) << QStringLiteral("publish") << QStringLiteral("--modbus")
                                   << QStringLiteral("127.0.0.1:%1").arg(port));
    ASSERT_TRUE(waitUntil([&] { return line.sims[1]->dataSent().size() >= 3; }, 10000)) << cli.err().constData();
    checkUnit(port, 2, *line.sims[1]);
    sim::Faults silent;
    silent.silenceAfter = 0;
    line.sims[1]->setFaults(silent);
    EXPECT_TRUE(waitUntil([&] { return readUnit(port, 2).registers.value(0, -1) == 0; }, 10000));
    // The last frame's values stay, and its age grows.
    const Poll lost = readUnit(port, 2);
    EXPECT_GT(lost.registers.value(13), 100);
    EXPECT_EQ(lost.registers.value(1), sentValues(line.sims[1]->dataSent().last())[0]);
    line.sims[1]->setFaults({});
    EXPECT_TRUE(waitUntil([&] { return readUnit(port, 2).registers.value(0, -1) == 1; }, 10000));
    checkUnit(port, 2, *line.sims[1]);
}

// A Modbus address that does not parse or cannot be bound: one line, status
// 1, before any sensor is asked anything; options that need a broker want one.
TEST(ModbusLineFaults, BadAddresses)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const struct {
        const char *where;
        const char *reason;
    } cases[] = {
        {"nonsense", "--modbus wants HOST:PORT"},
        {"127.0.0.1:", "--modbus wants HOST:PORT"},
        {":1502", "--modbus wants HOST:PORT"},
        {"127.0.0.1:0", "--modbus wants HOST:PORT"},
        {"127.0.0.1:70000", "--modbus wants HOST:PORT"},
        {"", "--modbus wants HOST:PORT"},
        {"192.0.2.1:1502", "cannot listen on 192.0.2.1:1502: Cannot assign requested address"},
        {"300.1.2.3:1502", "cannot listen on 300.1.2.3:1502"},
    };
    Sensors line(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        Cli cli(QStringList(line.args) << QStringLiteral("publish") << QStringLiteral("--modbus")
                                       << QString::fromLatin1(c.where));
        EXPECT_EQ(cli.wait(), 1);
        const QByteArray err = cli.err();
        EXPECT_TRUE(err.startsWith("vantor-cli: ")) << err.constData();
        EXPECT_EQ(err.count('\n'), 1) << err.constData();
        EXPECT_TRUE(err.contains(c.reason)) << "want \"" << c.reason << "\" in: " << err.constData();
    }
    {
        const QString where = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
        Cli cli(QStringList(line.args) << QStringLiteral("publish") << QStringLiteral("--modbus") << where);
        EXPECT_EQ(cli.wait(), 1);
        EXPECT_TRUE(cli.err().contains("Address already in use")) << cli.err().constData();
    }
    for (const auto &s : line.sims)
        EXPECT_TRUE(s->received().isEmpty());

    const struct {
        QStringList args;
        const char *reason;
    } usage[] = {
        {{"watch", "--modbus", "127.0.0.1:1502"}, "--modbus does not go with watch"},
        {{"publish", "--modbus", "127.0.0.1:1502", "--qos", "1"}, "--qos goes with --broker"},
        {{"publish", "--modbus", "127.0.0.1:1502", "--topic-prefix", "p"}, "--topic-prefix goes with --broker"},
    };
    for (const auto &u : usage) {
        SCOPED_TRACE(qPrintable(u.args.join(' ')));
        Cli cli(QStringList(line.args) + u.args);
        EXPECT_EQ(cli.wait(), 2);
        EXPECT_TRUE(cli.err().contains(u.reason)) << cli.err().constData();
    }
}

} // namespace
