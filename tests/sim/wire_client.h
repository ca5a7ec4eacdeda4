// The program's side of the wire, reduced to what the simulator tests need:
// a TCP socket or the pty slave opened with plain POSIX calls, bytes
// collected as they arrive, and waits that run a local event loop.
#pragma once

#include "core/frame.h"
#include "simulator.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <termios.h>
#include <unistd.h>

namespace simtest
{

enum class Transport { Tcp, Pty };

inline const char *transportName(Transport t)
{
    return t == Transport::Tcp ? "Tcp" : "Pty";
}
inline void PrintTo(Transport t, std::ostream *os)
{
    *os << transportName(t);
}

// Runs the event loop until cond() holds or timeoutMs passes. cond() is
// checked whenever `sender` emits `signal`, so nothing polls.
template <typename Sender, typename Signal>
bool waitFor(Sender *sender, Signal signal, const std::function<bool()> &cond, int timeoutMs)
{
    if (cond())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(sender, signal, &loop, [&] {
        if (cond())
            loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec();
    return cond();
}

// Lets the event loop run for ms, e.g. to show that nothing arrives.
inline void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline frame::Words request(uint16_t command, std::initializer_list<uint16_t> payload = {})
{
    frame::Words w{};
    w[0] = frame::kSync;
    w[1] = command;
    size_t i = 2;
    for (uint16_t v : payload)
        w[i++] = v;
    return w;
}

inline frame::Words echoOf(frame::Words w)
{
    w[0] = frame::kReplyStart;
    return w;
}

inline QByteArray bytesOf(const frame::Words &w)
{
    QByteArray b(frame::kBytes, '\0');
    frame::encode(w, reinterpret_cast<uint8_t *>(b.data()));
    return b;
}

inline frame::Words wordsOf(const QByteArray &b)
{
    return frame::decode(reinterpret_cast<const uint8_t *>(b.constData()));
}

class WireClient : public QObject
{
  public:
    ~WireClient() override
    {
        notifier_.reset();
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool open(Transport t, sim::Simulator &sim)
    {
        if (t == Transport::Tcp) {
            if (sim.tcpPort() == 0 && !sim.listenTcp())
                return false;
            socket_ = std::make_unique<QTcpSocket>();
            QObject::connect(socket_.get(), &QTcpSocket::readyRead, this, [this] { arrived(socket_->readAll()); });
            bool taken = false;
            const auto c = QObject::connect(&sim, &sim::Simulator::clientConnected, this, [&] { taken = true; });
            socket_->connectToHost(QHostAddress::LocalHost, sim.tcpPort());
            // Connected on our side and taken on by the simulator.
            const bool ok = socket_->waitForConnected(2000) &&
                            waitFor(
                                &sim, &sim::Simulator::clientConnected, [&] { return taken; }, 2000);
            QObject::disconnect(c);
            return ok;
        }
        const QString path = sim.ptyPath().isEmpty() ? sim.openPty() : sim.ptyPath();
        if (path.isEmpty())
            return false;
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            return false;
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
            char buf[1024];
            ssize_t n;
            while ((n = ::read(fd_, buf, sizeof buf)) > 0)
                arrived(QByteArray(buf, static_cast<qsizetype>(n)));
        });
        return true;
    }

    void sendRaw(const QByteArray &bytes)
    {
        sentAt_.start();
        firstArrivalMs_ = -1;
        arrivals_.clear();
        if (socket_) {
            socket_->write(bytes);
            socket_->flush();
        } else {
            [[maybe_unused]] const ssize_t n = ::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size()));
        }
    }
    void send(const frame::Words &w) { sendRaw(bytesOf(w)); }

    // Waits until at least n bytes are in, then takes everything received.
    QByteArray read(int n, int timeoutMs = 2000)
    {
        waitUntil([&] { return in_.size() >= n; }, timeoutMs);
        return take();
    }
    // Everything that arrives within ms.
    QByteArray collect(int ms)
    {
        pause(ms);
        return take();
    }
    QByteArray take()
    {
        QByteArray out = in_;
        in_.clear();
        return out;
    }

    // One request, one 36-byte reply (empty if none came in time).
    QByteArray exchange(const frame::Words &w, int timeoutMs = 2000)
    {
        send(w);
        return read(frame::kBytes, timeoutMs);
    }

    // Sizes of the separate reads since the last send, and the time to the first.
    const QList<qsizetype> &arrivals() const { return arrivals_; }
    qint64 msToFirstArrival() const { return firstArrivalMs_; }
    qint64 msToLastArrival() const { return lastArrivalMs_; }

    bool tcpConnected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }
    bool waitForTcpDisconnect(int timeoutMs)
    {
        return socket_ && waitFor(
                              socket_.get(), &QTcpSocket::stateChanged, [&] { return !tcpConnected(); }, timeoutMs);
    }

  private:
    void arrived(const QByteArray &bytes)
    {
        if (sentAt_.isValid()) {
            if (firstArrivalMs_ < 0)
                firstArrivalMs_ = sentAt_.elapsed();
            lastArrivalMs_ = sentAt_.elapsed();
        }
        arrivals_.append(bytes.size());
        in_ += bytes;
        if (check_)
            check_();
    }

    void waitUntil(const std::function<bool()> &cond, int timeoutMs)
    {
        if (cond())
            return;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        check_ = [&] {
            if (cond())
                loop.quit();
        };
        timer.start(timeoutMs);
        loop.exec();
        check_ = nullptr;
    }

    std::unique_ptr<QTcpSocket> socket_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QByteArray in_;
    QList<qsizetype> arrivals_;
    QElapsedTimer sentAt_;
    qint64 firstArrivalMs_ = -1;
    qint64 lastArrivalMs_ = -1;
    std::function<void()> check_;
};

} // namespace simtest
