// The two ways to reach a sensor behind one small interface. Both deliver
// bytes through readyRead() from the event loop and never block.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QSerialPort;
class QTcpSocket;
class QTimer;

class Transport : public QObject
{
    Q_OBJECT
  public:
    // Every transport wakes the waits that may be waiting for it.
    explicit Transport(QObject *parent = nullptr);
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual void flush() = 0; // discard everything queued in both directions
    virtual qint64 write(const char *data, qint64 size) = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual qint64 read(char *data, qint64 maxSize) = 0;
    virtual qint64 bytesToWrite() const = 0; // written but not yet sent

  signals:
    void readyRead();
    void disconnected();
    void bytesWritten();
};

// Serial port, 19200 baud 8N1, no handshake. open() returns 0 or one of the
// negative codes of the serial error table.
class SerialTransport : public Transport
{
    Q_OBJECT
  public:
    explicit SerialTransport(QObject *parent = nullptr);
    ~SerialTransport() override;
    int open(const QString &device);
    bool isOpen() const override;
    void close() override;
    void flush() override;
    qint64 write(const char *data, qint64 size) override;
    qint64 bytesAvailable() const override;
    qint64 read(char *data, qint64 maxSize) override;
    qint64 bytesToWrite() const override;
    // Why the last open failed, in the operator's words; empty when the
    // error code's own text says it all.
    QString failureReason() const { return failureReason_; }

  private:
    QSerialPort *port_;
    QString failureReason_;
};

// The reason behind a serial open refused for lack of rights or because
// the device is held: `accessible` tells whether this user may read and
// write the device at all.
QString serialRefusalReason(const QString &device, bool accessible, const QString &group);

// TCP client. startConnect() returns at once and tells the outcome by
// connectFinished(); connectTo() waits for it in a local event loop, so the
// window stays alive while a server is slow to answer. Both give 0 or one
// of the negative codes of the TCP error table.
class TcpTransport : public Transport
{
    Q_OBJECT
  public:
    explicit TcpTransport(QObject *parent = nullptr);
    ~TcpTransport() override;
    int connectTo(const QString &host, int port, int timeoutMs);
    // connectFinished() follows from the event loop, once, unless
    // abortConnect() or close() comes first.
    void startConnect(const QString &host, int port, int timeoutMs);
    bool connecting() const { return connecting_; }
    void abortConnect();
    bool isOpen() const override;
    void close() override;
    void flush() override {}
    qint64 write(const char *data, qint64 size) override;
    qint64 bytesAvailable() const override;
    qint64 read(char *data, qint64 maxSize) override;
    qint64 bytesToWrite() const override;
    // At most this much received data is held; beyond it nothing more is
    // taken from the system, whose window then stops the sender (TCP flow
    // control). 0: no bound.
    void setReadLimit(qint64 bytes);
    // What the system said when the last connection failed, with the place.
    QString failureReason() const { return failureReason_; }

  signals:
    void connectFinished(int code);

  private:
    void endConnect(bool timedOut);
    void tellConnectFinished();

    QTcpSocket *socket_;
    QTimer *connectTimer_;
    QString failureReason_;
    QString host_;
    int port_ = 0;
    int timeoutMs_ = 0;
    int result_ = 0;
    quint64 attempt_ = 0; // a late word of an abandoned attempt is ignored
    bool connecting_ = false;
    bool closing_ = false;
};

// Device name of serial port number n (1 = first port) on this platform.
QString serialDeviceForPort(int port);
