// A real MQTT broker for the tests: Debian's mosquitto on a free loopback
// port with a configuration written into a temporary directory, which a test
// may kill and start again on the same port; and a subscriber that takes
// down everything the broker passes on.
#pragma once

#include <mosquitto.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <functional>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace testing_mqtt
{

// Lets this thread's event loop run (in-process sensors, child processes)
// until cond() holds; false when it did not within timeoutMs.
inline bool waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

inline bool writeText(const QString &name, const QByteArray &text)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush();
}

// Runs a helper program to its end; its exit code, or -1.
inline int runTool(const QString &program, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitCode();
}

class Broker
{
  public:
    struct Options {
        QByteArray user; // with a password: anonymous clients are refused
        QByteArray password;
        bool tls = false; // a certificate authority and a server certificate of its own
    };

    Broker() : Broker(Options{}) {}
    explicit Broker(const Options &options) : options_(options) {}
    ~Broker() { kill(); }

    // Writes the configuration and starts the broker on a free port; true
    // once it accepts connections.
    bool start()
    {
        if (!dir_.isValid())
            return false;
        if (port_ == 0)
            port_ = freeLoopbackPort();
        if (port_ == 0 || !configure())
            return false;
        return launch();
    }
    // SIGKILL: the broker is gone at once, as a crashed or unplugged one is.
    void kill()
    {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // SIGKILL to a broker stopped with pause(): it dies without running
    // again, with whatever it had not read in its sockets.
    void killStopped()
    {
        if (process_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
            process_.waitForFinished(5000);
        }
    }
    // The same broker again, on the same port.
    bool restart()
    {
        kill();
        return launch();
    }
    bool running() const { return process_.state() == QProcess::Running; }
    // SIGSTOP and SIGCONT: a broker that holds its connections open but
    // reads nothing, as an overloaded host does.
    bool pause() { return running() && ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP) == 0; }
    bool resume() { return running() && ::kill(static_cast<pid_t>(process_.processId()), SIGCONT) == 0; }

    quint16 port() const { return port_; }
    QString url() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(options_.tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"))
            .arg(port_);
    }
    // The authority that signed the broker's certificate (with `tls`).
    QString caFile() const { return dir_.filePath(QStringLiteral("ca.crt")); }
    QString path(const QString &name) const { return dir_.filePath(name); }
    QByteArray log() const
    {
        QFile f(dir_.filePath(QStringLiteral("broker.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A second, unrelated authority: valid, but it signed nothing here.
    bool makeOtherAuthority(const QString &file) const
    {
        return runTool(QStringLiteral("openssl"),
                       {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                        QStringLiteral("-nodes"), QStringLiteral("-keyout"), file + QStringLiteral(".key"),
                        QStringLiteral("-out"), file, QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=another authority")}) == 0;
    }

  private:
    bool configure()
    {
        QByteArray conf = "listener " + QByteArray::number(port_) + " 127.0.0.1\n";
        // As root the broker would switch to its own user, which cannot
        // read this directory.
        if (const passwd *pw = ::getpwuid(::geteuid()))
            conf += "user " + QByteArray(pw->pw_name) + "\n";
        conf += "persistence false\n";
        conf += "log_dest file " + QFile::encodeName(dir_.filePath(QStringLiteral("broker.log"))) + "\n";
        conf += "log_type all\n";
        if (options_.user.isEmpty()) {
            conf += "allow_anonymous true\n";
        } else {
            const QString passwords = dir_.filePath(QStringLiteral("passwords"));
            if (runTool(QStringLiteral("mosquitto_passwd"),
                        {QStringLiteral("-c"), QStringLiteral("-b"), passwords, QString::fromUtf8(options_.user),
                         QString::fromUtf8(options_.password)}) != 0)
                return false;
            conf += "allow_anonymous false\npassword_file " + QFile::encodeName(passwords) + "\n";
        }
        if (options_.tls) {
            if (!makeCertificates())
                return false;
            conf += "cafile " + QFile::encodeName(caFile()) + "\n";
            conf += "certfile " + QFile::encodeName(dir_.filePath(QStringLiteral("server.crt"))) + "\n";
            conf += "keyfile " + QFile::encodeName(dir_.filePath(QStringLiteral("server.key"))) + "\n";
        }
        return writeText(dir_.filePath(QStringLiteral("mosquitto.conf")), conf);
    }

    bool makeCertificates()
    {
        const QString d = dir_.path() + QLatin1Char('/');
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        if (runTool(QStringLiteral("openssl"),
                    QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                        QStringList{QStringLiteral("-keyout"), d + QStringLiteral("ca.key"), QStringLiteral("-out"),
                                    d + QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                    QStringLiteral("-subj"), QStringLiteral("/CN=test authority")}) != 0)
            return false;
        if (runTool(QStringLiteral("openssl"),
                    QStringList{QStringLiteral("req")} + ec +
                        QStringList{QStringLiteral("-keyout"), d + QStringLiteral("server.key"), QStringLiteral("-out"),
                                    d + QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                    QStringLiteral("/CN=localhost")}) != 0)
            return false;
        if (!writeText(d + QStringLiteral("san.ext"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n"))
            return false;
        return runTool(QStringLiteral("openssl"),
                       {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        d + QStringLiteral("server.csr"), QStringLiteral("-CA"), d + QStringLiteral("ca.crt"),
                        QStringLiteral("-CAkey"), d + QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                        QStringLiteral("-out"), d + QStringLiteral("server.crt"), QStringLiteral("-days"),
                        QStringLiteral("2"), QStringLiteral("-extfile"), d + QStringLiteral("san.ext")}) == 0;
    }

    bool launch()
    {
        const QString program = QStandardPaths::findExecutable(
            QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
        if (program.isEmpty())
            return false;
        // Its complaints (running as root) are of no use in the test output.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(dir_.filePath(QStringLiteral("broker.stderr")), QIODevice::Append);
        process_.start(program, {QStringLiteral("-c"), dir_.filePath(QStringLiteral("mosquitto.conf"))});
        if (!process_.waitForStarted(5000))
            return false;
        // Ready once it takes a connection.
        return waitUntil(
                   [&] {
                       if (process_.state() != QProcess::Running)
                           return true;
                       QTcpSocket probe;
                       probe.connectToHost(QHostAddress::LocalHost, port_);
                       return probe.waitForConnected(200);
                   },
                   10000) &&
               process_.state() == QProcess::Running;
    }

    Options options_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// Everything the broker passes on under `filter`, taken down by a client of
// the library in its own thread, in order of arrival.
class Subscriber
{
  public:
    struct Message {
        QByteArray topic, payload;
        bool retained;
    };

    // With `caFile`, over TLS. `keepaliveSeconds` long enough keeps this
    // connection through a broker stopped for a while.
    explicit Subscriber(quint16 port, const QByteArray &filter = "#", const QByteArray &user = {},
                        const QByteArray &password = {}, const QString &caFile = {}, int keepaliveSeconds = 5)
        : filter_(filter)
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        if (!user.isEmpty())
            mosquitto_username_pw_set(mosq_, user.constData(), password.constData());
        if (!caFile.isEmpty())
            mosquitto_tls_set(mosq_, QFile::encodeName(caFile).constData(), nullptr, nullptr, nullptr, nullptr);
        mosquitto_connect_callback_set(mosq_, [](mosquitto *m, void *self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, static_cast<Subscriber *>(self)->filter_.constData(), 1);
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto *, void *self, int, int, const int *) {
            auto *s = static_cast<Subscriber *>(self);
            std::lock_guard<std::mutex> lock(s->mutex_);
            ++s->subscriptions_;
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *s = static_cast<Subscriber *>(self);
            std::lock_guard<std::mutex> lock(s->mutex_);
            s->messages_.append(
                {QByteArray(m->topic), QByteArray(static_cast<const char *>(m->payload), m->payloadlen), m->retain});
        });
        // Back quickly after the broker was restarted.
        mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
        mosquitto_connect_async(mosq_, "127.0.0.1", port, keepaliveSeconds);
        mosquitto_loop_start(mosq_);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }

    // True once the subscription has been confirmed `times` times in all
    // (once more after every restart of the broker).
    bool waitSubscribed(int times = 1, int timeoutMs = 10000)
    {
        return waitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return subscriptions_ >= times;
            },
            timeoutMs);
    }
    QList<Message> messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    QList<Message> on(const QByteArray &topic)
    {
        QList<Message> out;
        for (const Message &m : messages())
            if (m.topic == topic)
                out << m;
        return out;
    }
    bool waitFor(const std::function<bool(const QList<Message> &)> &cond, int timeoutMs)
    {
        return waitUntil([&] { return cond(messages()); }, timeoutMs);
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }

  private:
    QByteArray filter_;
    mosquitto *mosq_ = nullptr;
    std::mutex mutex_;
    QList<Message> messages_;
    int subscriptions_ = 0;
};

} // namespace testing_mqtt
