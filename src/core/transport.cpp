/*
 * Moves bytes to and from a sensor over a serial port or a TCP socket behind one interface. Both
 * kinds pass their Qt device's signals on as the base class's own, and the base turns each into
 * WakeWaits(), so that a blocking wait looks at its condition again. Opening gives 0 or an
 * OpenError code, with a text in failureReason_ where there is more to tell. A TCP connect runs
 * from the event loop: startConnect() begins it, endConnect() settles it and tellConnectFinished()
 * reports it. On that side connecting_ lets an attempt end once, attempt_ drops outdated reports,
 * and closing_ mutes disconnects made here.
 */
#include "core/transport.h"

#include "core/link.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace
{
int code(OpenError e)
{
    return static_cast<int>(e);
}
} // namespace

Transport::Transport(QObject *parent) : QObject(parent)
{
    connect(this, &Transport::readyRead, this, WakeWaits);
    connect(this, &Transport::bytesWritten, this, WakeWaits);
    connect(this, &Transport::disconnected, this, WakeWaits);
}

// ---------------------------------------------------------------- serial

SerialTransport::SerialTransport(QObject *parent) : Transport(parent), port_(new QSerialPort(this))
{
    connect(port_, &QSerialPort::readyRead, this, &Transport::readyRead);
    connect(port_, &QSerialPort::bytesWritten, this, &Transport::bytesWritten);
    connect(port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // ResourceError is what Qt reports when the device vanishes, for instance an adapter
        // pulled out. Other errors are not taken as a lost link; those of opening come back
        // through open().
        if (e == QSerialPort::ResourceError)
            emit disconnected();
    });
}

SerialTransport::~SerialTransport() = default;

// Ports count from 1: port 3 is COM3 on Windows and /dev/ttyS2 elsewhere.
QString serialDeviceForPort(int port)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

// Qt reports one PermissionError both for missing rights and for a port somebody else holds. If
// the file rights would allow access, the second must be the case.
QString serialRefusalReason(const QString &device, bool accessible, const QString &group)
{
    if (accessible)
        return QStringLiteral("%1 is in use by another program").arg(device);
    if (group.isEmpty())
        return QStringLiteral("permission denied - your user needs access to %1").arg(device);
    return QStringLiteral("permission denied - your user needs access to %1 (group %2)").arg(device, group);
}

// Whatever was open is closed first, even when the new name turns out empty, so after a failure no
// port is open.
int SerialTransport::open(const QString &device)
{
    failureReason_.clear();
    if (port_->isOpen())
        port_->close();
    if (device.isEmpty())
        return code(OpenError::SerialInvalidPort);
    port_->setPortName(device);
    if (!port_->open(QIODevice::ReadWrite)) {
        switch (port_->error()) {
        case QSerialPort::DeviceNotFoundError: return code(OpenError::SerialNoPort);
        case QSerialPort::PermissionError: {
            const QFileInfo info(device);
            failureReason_ = serialRefusalReason(device, info.isReadable() && info.isWritable(), info.group());
            return code(OpenError::SerialCannotOpen);
        }
        case QSerialPort::TimeoutError: return code(OpenError::SerialTimeout);
        case QSerialPort::UnsupportedOperationError:
            failureReason_ = port_->errorString();
            return code(OpenError::SerialUnknownIo);
        default: failureReason_ = port_->errorString(); return code(OpenError::SerialUnknownSystem);
        }
    }
    // The first setting refused ends the chain. The port is then closed again, so isOpen() cannot
    // be true for a port with the wrong line settings.
    const bool ok = port_->setBaudRate(QSerialPort::Baud19200) && port_->setDataBits(QSerialPort::Data8) &&
                    port_->setParity(QSerialPort::NoParity) && port_->setStopBits(QSerialPort::OneStop) &&
                    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        failureReason_ = QStringLiteral("%1 does not take 19200 baud 8N1 without handshake").arg(device);
        port_->close();
        return code(OpenError::SerialUnknownIo);
    }
    // 0 means no limit in Qt: input is kept until it is read, however late that happens.
    port_->setReadBufferSize(0);
    return 0;
}

bool SerialTransport::isOpen() const
{
    return port_->isOpen();
}

void SerialTransport::close()
{
    if (port_->isOpen())
        port_->close();
}

void SerialTransport::flush()
{
    // Unlike QSerialPort::flush(), which sends, this discards: received bytes and unsent output
    // both go, so a late reply cannot be taken for the answer to the next request.
    if (!port_->isOpen())
        return;
    port_->clear(QSerialPort::AllDirections);
    port_->readAll(); // what Qt had already taken in
}

qint64 SerialTransport::write(const char *data, qint64 size)
{
    if (!port_->isOpen())
        return -1;
    // The count says what Qt accepted, not what has left; bytesToWrite() tells how much is still
    // waiting.
    const qint64 n = port_->write(data, size);
    // As over TCP: on the line now, not after the event loop's next pass.
    port_->flush();
    return n;
}

qint64 SerialTransport::bytesAvailable() const
{
    return port_->isOpen() ? port_->bytesAvailable() : 0;
}

qint64 SerialTransport::read(char *data, qint64 maxSize)
{
    // A closed port gives -1, which sets it apart from an open one with nothing to read, where the
    // result is 0.
    return port_->isOpen() ? port_->read(data, maxSize) : -1;
}

qint64 SerialTransport::bytesToWrite() const
{
    return port_->isOpen() ? port_->bytesToWrite() : 0;
}

// ---------------------------------------------------------------- TCP

TcpTransport::TcpTransport(QObject *parent)
    : Transport(parent), socket_(new QTcpSocket(this)), connectTimer_(new QTimer(this))
{
    connectTimer_->setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, which would be 150 ms on a limit of 3000
    // ms.
    connectTimer_->setTimerType(Qt::PreciseTimer);
    connect(connectTimer_, &QTimer::timeout, this, [this] {
        if (connecting_)
            endConnect(true);
    });
    connect(socket_, &QTcpSocket::readyRead, this, &Transport::readyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &Transport::bytesWritten);
    // Only a disconnect not caused by this class is passed on; close(), abortConnect() and a
    // failed attempt set closing_ around their own.
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        if (!closing_)
            emit disconnected();
    });
    connect(socket_, &QTcpSocket::connected, this, [this] {
        if (connecting_)
            endConnect(false);
    });
    // Errors also come on an established connection. connecting_ is false then, and the loss is
    // told through the disconnected signal instead.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        if (connecting_)
            endConnect(false);
    });
}

TcpTransport::~TcpTransport()
{
    closing_ = true;
}

// With timeoutMs = 3000 the attempt ends after 3 s, and the wait would give up after 4.
// connectFinished() is emitted for this attempt as well, from the event loop.
int TcpTransport::connectTo(const QString &host, int port, int timeoutMs)
{
    startConnect(host, port, timeoutMs);
    // The attempt's own timer ends it; the margin only guards the wait.
    WaitUntil([this] { return !connecting_; }, timeoutMs / 1000.0 + 1.0);
    if (connecting_) // the waits were cancelled: the program ends
        endConnect(true);
    return result_;
}

void TcpTransport::startConnect(const QString &host, int port, int timeoutMs)
{
    close();
    // Counted up even if no attempt was under way, so that a report still queued from one already
    // settled is dropped.
    ++attempt_;
    host_ = host.trimmed();
    port_ = port;
    timeoutMs_ = timeoutMs;
    failureReason_.clear();
    // Must be set before connectToHost(), which may signal success or an error while it is still
    // running; the handlers ignore both when this is false.
    connecting_ = true;
    // Checked before the cast to 16 bits below, where 65536 would turn into port 0. The refusal is
    // reported through the event loop like any other result.
    if (host_.isEmpty() || port <= 0 || port > 65535) {
        connecting_ = false;
        result_ = code(OpenError::TcpInvalidParameter);
        tellConnectFinished();
        return;
    }
    connectTimer_->start(std::max(0, timeoutMs));
    socket_->connectToHost(host_, static_cast<quint16>(port));
    // Catches a socket that settled inside connectToHost(). If a handler has already ended the
    // attempt, connecting_ is false and it is not ended twice.
    if (connecting_ &&
        (socket_->state() == QAbstractSocket::ConnectedState || socket_->state() == QAbstractSocket::UnconnectedState))
        endConnect(false);
}

void TcpTransport::abortConnect()
{
    if (!connecting_)
        return;
    // Cleared before abort(), so that signals the socket sends from there cannot settle the
    // attempt. The new number silences a report already queued; no connectFinished() comes for an
    // attempt given up.
    connecting_ = false;
    ++attempt_;
    connectTimer_->stop();
    closing_ = true;
    socket_->abort();
    closing_ = false;
}

// Told from the event loop: Qt's socket code may be on the stack, and
// whoever hears of it may go on to write. An attempt given up or followed
// by another one meanwhile is not told.
void TcpTransport::tellConnectFinished()
{
    // If attempt 4 is settled and startConnect() makes it 5 before the event loop gets here, 4 no
    // longer matches and nothing is emitted. When the numbers do match, result_ still belongs to
    // this attempt.
    const quint64 attempt = attempt_;
    QMetaObject::invokeMethod(
        this,
        [this, attempt] {
            if (attempt == attempt_)
                emit connectFinished(result_);
        },
        Qt::QueuedConnection);
}

void TcpTransport::endConnect(bool timedOut)
{
    // Comes first, because the abort() further down can signal again and must not lead back in
    // here.
    connecting_ = false;
    connectTimer_->stop();
    const auto tell = [this] {
        tellConnectFinished();
        WakeWaits();
    };
    if (!timedOut && socket_->state() == QAbstractSocket::ConnectedState) {
        // Turns off the collecting of small packets, so a short request goes out at once instead
        // of waiting for an acknowledgement of the one before.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        result_ = 0;
        tell();
        return;
    }
    // The error and its text are needed before abort(), since closing the socket resets the text.
    const auto error = socket_->error();
    const QString place = QStringLiteral("%1:%2").arg(host_).arg(port_);
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        failureReason_ = QStringLiteral("connection refused by %1").arg(place);
        break;
    case QAbstractSocket::HostNotFoundError: failureReason_ = QStringLiteral("host not found: %1").arg(host_); break;
    default:
        // A timeoutMs_ of 2500 reads "within 2.5 s". Without a time-out and with an unknown error
        // there is nothing to say, and the reason stays empty.
        if (timedOut)
            failureReason_ = QStringLiteral("no answer from %1 within %2 s").arg(place).arg(timeoutMs_ / 1000.0);
        else if (error != QAbstractSocket::UnknownSocketError)
            failureReason_ = QStringLiteral("%1 (%2)").arg(socket_->errorString(), place);
        break;
    }
    closing_ = true;
    socket_->abort();
    closing_ = false;
    // When the timer ended the attempt, the code is the time-out's, whatever error the socket
    // holds.
    if (timedOut) {
        result_ = code(OpenError::TcpTimeOutError);
    } else {
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError: result_ = code(OpenError::TcpUnableToEstablishConnection); break;
        case QAbstractSocket::HostNotFoundError: result_ = code(OpenError::TcpFailedToConnect); break;
        case QAbstractSocket::SocketTimeoutError: result_ = code(OpenError::TcpTimeOutError); break;
        case QAbstractSocket::NetworkError: result_ = code(OpenError::TcpNetworkSubsystemNotReady); break;
        case QAbstractSocket::RemoteHostClosedError: result_ = code(OpenError::TcpConnectionClosed); break;
        default: result_ = code(OpenError::TcpConnectionFailed); break; // no closer code
        }
    }
    tell();
}

bool TcpTransport::isOpen() const
{
    return socket_->state() == QAbstractSocket::ConnectedState;
}

void TcpTransport::close()
{
    // A pending attempt is given up first, so that its end is not reported as a failed connect.
    abortConnect();
    closing_ = true;
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        socket_->disconnectFromHost();
        // disconnectFromHost() stays in the closing state while output is pending. abort() drops
        // that output, so the socket is unconnected on return and can be used for a new attempt.
        if (socket_->state() != QAbstractSocket::UnconnectedState)
            socket_->abort();
    }
    closing_ = false;
}

qint64 TcpTransport::write(const char *data, qint64 size)
{
    if (!isOpen())
        return -1;
    const qint64 n = socket_->write(data, size);
    // Left to the event loop, the bytes would wait for its next pass, and
    // for whatever that pass finds to do first (a repaint).
    socket_->flush();
    return n;
}

qint64 TcpTransport::bytesAvailable() const
{
    // Not tied to isOpen(): what arrived before the other side hung up can still be read.
    return socket_->bytesAvailable();
}

qint64 TcpTransport::read(char *data, qint64 maxSize)
{
    return socket_->read(data, maxSize);
}

void TcpTransport::setReadLimit(qint64 bytes)
{
    // 0 lifts the limit. With one set, Qt stops reading when its buffer is full, and the rest
    // waits in the system until read() makes room.
    socket_->setReadBufferSize(bytes);
}

qint64 TcpTransport::bytesToWrite() const
{
    return socket_->bytesToWrite();
}
