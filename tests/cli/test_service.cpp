// vantor-cli as a service manager runs it: under a limit of file descriptors
// that a long line of sensors meets, and with exit statuses that tell a
// setting that cannot work (not worth a restart) from a broker that is only
// down (tried again inside the program).
#include "broker.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sysexits.h>
#include <unistd.h>
#include <vector>

namespace
{

using testing_mqtt::Broker;
using testing_mqtt::Subscriber;
using testing_mqtt::waitUntil;

// vantor-cli with the descriptor limit `soft`:`hard` set in the child before
// it starts (0: this process's own), while this thread serves the sensors.
class LimitedCli
{
  public:
    LimitedCli(const QStringList &args, rlim_t soft = 0, rlim_t hard = 0,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        if (soft != 0) {
            process_.setChildProcessModifier([soft, hard] {
                // Only standard input, output and error, as a service
                // manager starts a program: whatever the test runner left
                // open would count against the limit.
                if (::close_range(3, ~0U, 0) != 0)
                    for (int fd = 3; fd < 1024; ++fd)
                        ::close(fd);
                const rlimit limit{soft, hard};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    ::_exit(125);
            });
        }
        // A publisher's queue of its own, not the user's.
        QProcessEnvironment own = env;
        own.insert(QStringLiteral("XDG_STATE_HOME"), state_.path());
        process_.setProcessEnvironment(own);
        process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/vantor-cli"), args);
        started_ = process_.waitForStarted(5000);
    }
    ~LimitedCli()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool started() const { return started_; }
    bool running() const { return process_.state() == QProcess::Running; }
    void terminate()
    {
        // Never pid 0, which would be this whole process group.
        if (running() && process_.processId() > 0)
            ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    }
    // The exit status once it has ended; -1 when it crashed or still runs.
    int wait(int timeoutMs = 30000)
    {
        if (!waitUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    bool waitForErr(const QByteArray &text, int timeoutMs)
    {
        return waitUntil([&] { return err().contains(text) || !running(); }, timeoutMs) && err().contains(text);
    }
    QByteArray out() { return out_ += process_.readAllStandardOutput(); }
    QByteArray err() { return err_ += process_.readAllStandardError(); }

  private:
    QTemporaryDir state_;
    QProcess process_;
    QByteArray out_, err_;
    bool started_ = false;
};

// Simulated sensors over TCP, named s0, s1 ...
struct TcpSensors {
    explicit TcpSensors(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto s = std::make_unique<sim::Simulator>(static_cast<quint32>(300 + i));
            EXPECT_TRUE(s->listenTcp());
            args << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:%1=s%2").arg(s->tcpPort()).arg(i);
            sims.push_back(std::move(s));
        }
    }
    std::vector<std::unique_ptr<sim::Simulator>> sims;
    QStringList args;
};

// Some 30 descriptors hold Qt and a handful of sensors, not thirty of them.
constexpr rlim_t kLowLimit = 32;
constexpr int kSensors = 30;

// The hard limit this test may give a child: above the low one, no higher
// than this process's own.
rlim_t roomyHardLimit()
{
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    return std::min<rlim_t>(own.rlim_max, 4096);
}

// A line longer than the descriptors allow: what cannot open says why, and
// the program goes on trying rather than ending.
TEST(DescriptorLimit, ShortageIsNamedAndTriedAgain)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    // The publisher's broker connections each keep the library's wake-up
    // pair from the start, so its line is shorter: Qt must still start the
    // thread that looks the broker's name up. Each sensor's queue holds
    // two more from the start (its lock and the file it appends to).
    const struct {
        const char *name;
        QStringList command;
        int sensors;
        rlim_t limit;
        const char *said;
    } cases[] = {
        {"watch: the sensors' links",
         {"watch"},
         kSensors,
         kLowLimit,
         ": out of file descriptors (limit 32): cannot connect to 127.0.0.1:"},
        {"publish: the broker connections and the links",
         {"publish", "--broker", broker.url()},
         14,
         76,
         ": out of file descriptors (limit 76): "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TcpSensors sensors(c.sensors);
        LimitedCli cli(QStringList(sensors.args) << c.command, c.limit, c.limit);
        ASSERT_TRUE(cli.started());
        EXPECT_TRUE(cli.waitForErr(c.said, 20000)) << cli.err().constData();
        EXPECT_TRUE(cli.running()) << cli.err().constData();
        // The plain words of the sockets' own report stay behind the cause.
        const QByteArray cause = "out of file descriptors (limit " + QByteArray::number(qulonglong(c.limit)) + ")";
        for (const QByteArray &line : cli.err().split('\n')) {
            if (line.contains("Connection to server failed") || line.contains("Too many open files")) {
                EXPECT_TRUE(line.contains(cause)) << line.constData();
            }
        }
        cli.terminate();
        EXPECT_EQ(cli.wait(), 0) << cli.err().constData();
    }
}

// The soft limit goes up to the hard one at start, so the same line fits.
TEST(DescriptorLimit, SoftLimitRaisedToTheHardOne)
{
    const rlim_t hard = roomyHardLimit();
    ASSERT_GT(hard, rlim_t(kSensors * 8)) << "this process's own hard limit is too low for the test";
    TcpSensors sensors(kSensors);
    LimitedCli cli(QStringList(sensors.args) << QStringLiteral("watch") << QStringLiteral("-n") << QStringLiteral("3"),
                   kLowLimit, hard);
    ASSERT_TRUE(cli.started());
    ASSERT_EQ(cli.wait(), 0) << cli.err().constData();
    EXPECT_TRUE(cli.err().isEmpty()) << cli.err().constData();
    // The header, three rows of each sensor and the final newline.
    EXPECT_EQ(cli.out().split('\n').size(), 1 + kSensors * 3 + 1);
}

// A broker that is not there yet at start is waited for: the program says
// so and goes on, and publishes once it comes.
TEST(ServiceExit, BrokerDownAtStartIsTriedAgain)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    broker.kill();
    TcpSensors sensors(1);
    LimitedCli cli(QStringList(sensors.args) << QStringLiteral("publish") << QStringLiteral("--broker") << broker.url()
                                             << QStringLiteral("-n") << QStringLiteral("3"));
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(cli.waitForErr("; trying again in 1 s", 10000)) << cli.err().constData();
    // Past the second and the third attempt.
    waitUntil([] { return false; }, 3500);
    ASSERT_TRUE(cli.running()) << cli.err().constData();
    ASSERT_TRUE(broker.restart());
    EXPECT_EQ(cli.wait(), 0) << cli.err().constData();
    EXPECT_TRUE(cli.err().contains("connected to the broker at 127.0.0.1:")) << cli.err().constData();
}

// Without --tcp and --serial the service would read the connection
// settings; none there is a setting that cannot work either.
TEST(ServiceExit, PublishWithoutSettingsIsAConfigurationError)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    env.insert(QStringLiteral("HOME"), home.path());
    LimitedCli publish({QStringLiteral("publish"), QStringLiteral("--broker"), QStringLiteral("mqtt://127.0.0.1:1")}, 0,
                       0, env);
    ASSERT_TRUE(publish.started());
    EXPECT_EQ(publish.wait(), EX_CONFIG) << publish.err().constData();
    EXPECT_TRUE(publish.err().contains("no --tcp or --serial given and no connection settings"))
        << publish.err().constData();
    // Other commands keep their status for it.
    LimitedCli version({QStringLiteral("version")}, 0, 0, env);
    ASSERT_TRUE(version.started());
    EXPECT_EQ(version.wait(), 1) << version.err().constData();
}

} // namespace
