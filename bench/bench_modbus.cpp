// vantor-cli publish --modbus with ten simulated sensors, read as a PLC
// reads it: what 100 reads a second of every unit (all 14 registers, 1000
// requests a second in all, one at a time over one connection) cost the program on top
// of polling the sensors, as the difference between its processor share
// with the reads and without them.
#include "bench_common.h"

#include "broker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kSensors = 10;
constexpr int kRegisters = 14;
constexpr int kRoundMs = 10; // 100 rounds a second, each every unit once
constexpr int kWarmUpMs = 2000;
constexpr int kMeasureMs = 10000;
constexpr double kCpuTargetPercent = 2.0;

using testing_mqtt::freeLoopbackPort;
using testing_mqtt::waitUntil;

// A client that asks every unit for its registers each round, one request
// at a time as a PLC asks (the next once the reply is in, so that each is a
// wake-up of its own), and counts the whole, well-formed replies.
class Reader
{
  public:
    bool connectTo(quint16 port)
    {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        if (!socket_.waitForConnected(3000))
            return false;
        QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] { take(); });
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kRoundMs);
        QObject::connect(&timer_, &QTimer::timeout, &socket_, [this] { round(); });
        return true;
    }
    void start() { timer_.start(); }
    void stop() { timer_.stop(); }
    qint64 asked() const { return asked_; }
    qint64 answered() const { return answered_; }
    qint64 wrong() const { return wrong_; }

  private:
    void round()
    {
        // A round that has not finished when the next is due is counted
        // short: fewer asked than 100 a second.
        if (unit_ == 0)
            ask(1);
    }
    void ask(int unit)
    {
        unit_ = unit;
        const uint16_t t = static_cast<uint16_t>(++asked_);
        const char request[] = {char(t >> 8), char(t & 0xFF), 0, 0, 0, 6, char(unit), 4, 0, 0, 0, kRegisters};
        socket_.write(request, sizeof request);
    }
    void take()
    {
        in_ += socket_.readAll();
        constexpr int kReply = 9 + 2 * kRegisters;
        while (in_.size() >= kReply) {
            if (in_[7] == 4 && uint8_t(in_[8]) == 2 * kRegisters)
                ++answered_;
            else
                ++wrong_;
            in_.remove(0, kReply);
            if (unit_ == kSensors)
                unit_ = 0;
            else if (unit_ > 0)
                ask(unit_ + 1);
        }
    }

    QTcpSocket socket_;
    QTimer timer_;
    QByteArray in_;
    qint64 asked_ = 0, answered_ = 0, wrong_ = 0;
    int unit_ = 0; // asked last in the round under way; 0 between rounds
};

double cpuPercent(qint64 pid, int ms)
{
    const double cpu0 = bench::processCpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    waitUntil([] { return false; }, ms);
    return 100.0 * (bench::processCpuSeconds(pid) - cpu0) / (static_cast<double>(clock.nsecsElapsed()) * 1e-9);
}

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    QCoreApplication app(argc, argv);

    std::vector<std::unique_ptr<bench::Sensor>> sensors;
    QStringList args;
    for (int i = 0; i < kSensors; ++i) {
        sensors.push_back(std::make_unique<bench::Sensor>());
        args << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:%1=s%2").arg(sensors.back()->port()).arg(i);
    }
    const quint16 port = freeLoopbackPort();
    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli"),
              args << QStringLiteral("publish") << QStringLiteral("--modbus")
                   << QStringLiteral("127.0.0.1:%1").arg(port));
    if (!cli.waitForStarted(5000)) {
        std::fprintf(stderr, "bench: vantor-cli does not start\n");
        return 1;
    }
    const qint64 pid = cli.processId();
    Reader reader;
    if (!waitUntil([&] { return sensors.back()->requests() > 10; }, 15000) || !reader.connectTo(port)) {
        std::fprintf(stderr, "bench: vantor-cli does not poll or serve\n");
        return 1;
    }
    waitUntil([] { return false; }, kWarmUpMs);

    const double polling = cpuPercent(pid, kMeasureMs);
    reader.start();
    waitUntil([] { return false; }, kWarmUpMs);
    const qint64 asked0 = reader.asked();
    QElapsedTimer clock;
    clock.start();
    const double reading = cpuPercent(pid, kMeasureMs);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    const qint64 asked = reader.asked() - asked0;
    reader.stop();
    waitUntil([&] { return reader.answered() == reader.asked(); }, 2000);

    const double cost = reading - polling;
    bench::row(QStringLiteral("publish --modbus, 10 sensors: processor share polling, no Modbus client"),
               QStringLiteral("%1 %").arg(polling, 0, 'f', 1));
    bench::row(QStringLiteral("publish --modbus: reads of all 14 registers answered / asked (%1 a second)")
                   .arg(static_cast<double>(asked) / seconds, 0, 'f', 0),
               QStringLiteral("%1 / %2, %3 wrong").arg(reader.answered()).arg(reader.asked()).arg(reader.wrong()),
               QStringLiteral("all"), reader.answered() == reader.asked() && reader.wrong() == 0);
    bench::row(QStringLiteral("publish --modbus: processor share of 100 reads a second of each of the 10 units"),
               QStringLiteral("%1 % (%2 % in all)").arg(cost, 0, 'f', 2).arg(reading, 0, 'f', 1),
               QStringLiteral("<= %1 % of a core").arg(kCpuTargetPercent), cost <= kCpuTargetPercent);

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (!cli.waitForFinished(15000) || cli.exitCode() != 0) {
        std::fprintf(stderr, "bench: vantor-cli did not end cleanly on SIGTERM\n");
        cli.kill();
        return 1;
    }
    return 0;
}
