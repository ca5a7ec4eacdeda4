#include "cli/modbusserver.h"

#include "core/port.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <modbus/modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr int kRegisters = 14;
constexpr int kMbapBytes = 7; // transaction, protocol, length, unit
// The length field counts the unit id and the PDU, at most 253 bytes.
constexpr int kMaxLengthField = 254;
// A listening socket that cannot take a connection for want of
// descriptors is looked at again after this, not at every wake-up.
constexpr int kAcceptPauseMs = 1000;

enum Register {
    LinkState,
    Red,
    Green,
    Blue,
    X,
    Y,
    Intensity,
    Colour,
    Group,
    Temperature,
    Trigger,
    FramesHigh,
    FramesLow,
    AgeMs,
};

uint16_t word(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

QString parseProblem(const QString &where)
{
    return QStringLiteral("--modbus wants HOST:PORT with a port 1..65535 (0.0.0.0:1502 for every address), not \"%1\"")
        .arg(where);
}

} // namespace

struct ModbusServer::Unit {
    modbus_mapping_t *map = nullptr;
    QElapsedTimer lastFrame; // invalid until the first
};

struct ModbusServer::Client {
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QTimer *timer = nullptr;
    QByteArray in;
    // A request has begun and is not whole yet.
    bool partial = false;
    qint64 partialSince = 0, lastRequest = 0; // by the server's clock
};

ModbusServer::ModbusServer(int sensors, const ModbusTimes &times, QObject *parent) : QObject(parent), times_(times)
{
    for (int i = 0; i < sensors; ++i) {
        auto unit = std::make_unique<Unit>();
        unit->map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, 0, 0, kRegisters);
        if (unit->map)
            unit->map->tab_input_registers[AgeMs] = 0xFFFF;
        units_.push_back(std::move(unit));
    }
    // The context only frames replies; its socket is each client's in turn.
    ctx_ = modbus_new_tcp("127.0.0.1", MODBUS_TCP_DEFAULT_PORT);
    clock_.start();
    acceptPause_ = new QTimer(this);
    acceptPause_->setSingleShot(true);
    acceptPause_->setInterval(kAcceptPauseMs);
    connect(acceptPause_, &QTimer::timeout, this, [this] {
        if (acceptNotifier_)
            acceptNotifier_->setEnabled(true);
    });
}

ModbusServer::~ModbusServer()
{
    while (!clients_.empty())
        close(clients_.back());
    if (acceptNotifier_)
        acceptNotifier_->setEnabled(false);
    if (listenFd_ >= 0)
        ::close(listenFd_);
    for (auto &unit : units_)
        modbus_mapping_free(unit->map);
    if (ctx_)
        modbus_free(ctx_);
}

QString ModbusServer::listen(const QString &where)
{
    const qsizetype colon = where.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return parseProblem(where);
    QString host = where.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const std::optional<uint16_t> port = parsePort(QStringView(where).mid(colon + 1));
    if (host.isEmpty() || host.contains(QLatin1Char('[')) || host.contains(QLatin1Char(']')) || !port)
        return parseProblem(where);
    if (!ctx_ || std::any_of(units_.begin(), units_.end(), [](const auto &u) { return u->map == nullptr; }))
        return QStringLiteral("Modbus TCP: out of memory");

    const QString cannot = QStringLiteral("Modbus TCP: cannot listen on %1: ").arg(where);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const QByteArray service = QByteArray::number(*port);
    const int gai = getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found);
    if (gai != 0)
        return cannot + QString::fromLocal8Bit(gai == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(gai));
    int error = 0;
    for (addrinfo *a = found; a && listenFd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // A server started again at once finds its port still held by the
        // connections of the last run, in TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, times_.maxClients) != 0) {
            error = errno;
            ::close(fd);
            continue;
        }
        listenFd_ = fd;
        if (a->ai_family == AF_INET)
            port_ = ntohs(reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_port);
        else if (a->ai_family == AF_INET6)
            port_ = ntohs(reinterpret_cast<const sockaddr_in6 *>(a->ai_addr)->sin6_port);
    }
    freeaddrinfo(found);
    if (listenFd_ < 0)
        return cannot + QString::fromLocal8Bit(std::strerror(error ? error : EADDRNOTAVAIL));
    acceptNotifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &ModbusServer::onAcceptable);
    return {};
}

void ModbusServer::setOnline(int sensor, bool online)
{
    if (sensor >= 0 && sensor < static_cast<int>(units_.size()))
        units_[static_cast<size_t>(sensor)]->map->tab_input_registers[LinkState] = online ? 1 : 0;
}

void ModbusServer::setFrame(int sensor, const FrameValues &v, qint64 seq)
{
    if (sensor < 0 || sensor >= static_cast<int>(units_.size()))
        return;
    Unit &unit = *units_[static_cast<size_t>(sensor)];
    uint16_t *r = unit.map->tab_input_registers;
    r[LinkState] = 1; // a frame came, so it answers
    r[Red] = v.r;
    r[Green] = v.g;
    r[Blue] = v.b;
    r[X] = v.x;
    r[Y] = v.y;
    r[Intensity] = v.intensity;
    r[Colour] = v.colour;
    r[Group] = v.group;
    r[Temperature] = v.temperature;
    r[Trigger] = v.trigger;
    const auto count = static_cast<quint32>(seq);
    r[FramesHigh] = static_cast<uint16_t>(count >> 16);
    r[FramesLow] = static_cast<uint16_t>(count & 0xFFFF);
    unit.lastFrame.start();
}

void ModbusServer::onAcceptable()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection waits in the backlog; looking at it again
                // at every wake-up would spin.
                acceptNotifier_->setEnabled(false);
                acceptPause_->start();
            }
            return;
        }
        if (static_cast<int>(clients_.size()) >= times_.maxClients) {
            ::close(fd);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto *c = new Client;
        c->fd = fd;
        c->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        c->timer = new QTimer(this);
        c->timer->setSingleShot(true);
        connect(c->notifier, &QSocketNotifier::activated, this, [this, c] { onReadable(c); });
        connect(c->timer, &QTimer::timeout, this, [this, c] { onTimer(c); });
        c->lastRequest = clock_.elapsed();
        c->timer->start(times_.idleMs);
        clients_.push_back(c);
    }
}

void ModbusServer::onReadable(Client *c)
{
    char buffer[1024];
    const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        close(c);
        return;
    }
    if (n < 0)
        return;
    c->in.append(buffer, n);
    bool answered = false;
    while (c->in.size() >= kMbapBytes) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(c->in.constData());
        const int length = word(bytes + 4);
        // Whatever speaks another protocol, or frames a length no Modbus
        // request has, gives no way to find where its next request begins.
        if (word(bytes + 2) != 0 || length < 2 || length > kMaxLengthField) {
            close(c);
            return;
        }
        if (c->in.size() < 6 + length)
            break;
        if (!answer(c, bytes, 6 + length)) {
            close(c);
            return;
        }
        c->in.remove(0, 6 + length);
        answered = true;
    }
    // The timer is set again only when a request is left half: a client
    // that asks often costs no timer of its own per request, as the
    // timer looks at the times when it fires.
    const qint64 now = clock_.elapsed();
    if (answered)
        c->lastRequest = now;
    if (c->in.isEmpty()) {
        c->partial = false;
    } else if (answered || !c->partial) {
        // The time for the rest counts from where the request began; more
        // bytes of it a drop at a time buy no more.
        c->partial = true;
        c->partialSince = now;
        c->timer->start(times_.requestMs);
    }
}

void ModbusServer::onTimer(Client *c)
{
    const qint64 now = clock_.elapsed();
    const qint64 since = c->partial ? c->partialSince : c->lastRequest;
    const int limit = c->partial ? times_.requestMs : times_.idleMs;
    if (now - since >= limit) {
        close(c);
        return;
    }
    c->timer->start(static_cast<int>(limit - (now - since)));
}

bool ModbusServer::answer(Client *c, const uint8_t *request, int length)
{
    modbus_set_socket(ctx_, c->fd);
    const int unitId = request[6];
    const int function = request[7];
    const auto refuse = [&](int exception) { return modbus_reply_exception(ctx_, request, exception) > 0; };
    if (unitId < 1 || unitId > static_cast<int>(units_.size()))
        return refuse(MODBUS_EXCEPTION_GATEWAY_PATH);
    if (function != MODBUS_FC_READ_INPUT_REGISTERS)
        return refuse(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    // Function, address, count: anything else is no read request. The
    // library's own answers to a bad one wait out its response time-out,
    // which would hold up the loop, so they are never asked of it.
    if (length != kMbapBytes + 5)
        return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    const int address = word(request + 8);
    const int count = word(request + 10);
    if (count < 1 || count > MODBUS_MAX_READ_REGISTERS)
        return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    if (address + count > kRegisters)
        return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    Unit &unit = *units_[static_cast<size_t>(unitId - 1)];
    unit.map->tab_input_registers[AgeMs] =
        unit.lastFrame.isValid() ? static_cast<uint16_t>(std::min<qint64>(unit.lastFrame.elapsed(), 0xFFFF)) : 0xFFFF;
    // A reply that the client's side does not take at once, whole, is from
    // a client that does not read: it is closed rather than waited for.
    return modbus_reply(ctx_, request, length, unit.map) > 0;
}

void ModbusServer::close(Client *c)
{
    clients_.erase(std::remove(clients_.begin(), clients_.end(), c), clients_.end());
    c->notifier->setEnabled(false);
    c->timer->stop();
    // From inside their own signals: gone once that has returned.
    c->notifier->deleteLater();
    c->timer->deleteLater();
    ::close(c->fd);
    delete c;
}
