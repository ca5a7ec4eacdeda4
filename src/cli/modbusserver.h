// The sensors of a line as Modbus TCP units, read only: sensor i (0 = the
// first given) is unit i + 1, with 14 input registers from address 0:
//   0 link state (1 online, 0 not), 1 R, 2 G, 3 B, 4 X (or s), 5 Y (or i),
//   6 INT (or M), 7 colour number, 8 group, 9 temperature, 10 trigger,
//   11 and 12 the frames counted (high word, low word), 13 the age of the
//   last frame in ms (65535 at most, and before the first).
// Only function 4 (read input registers) is served; every other function,
// writes above all, gets exception 1 (illegal function), a unit that is no
// sensor exception 10 (gateway path unavailable), a read past register 13
// exception 2 and a count outside 1..125 exception 3.
//
// Everything runs on the one event loop: the listening socket and each
// client's socket are non-blocking and watched by QSocketNotifiers, a
// request is taken whole from the bytes that came before it is answered,
// and a client that stalls is closed by its time-out; it holds up nobody
// meanwhile.
#pragma once

#include "cli/payloads.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;
struct _modbus;

struct ModbusTimes {
    // A request begun must be whole within this; a client that asks
    // nothing for `idleMs` is closed too, to free its place.
    int requestMs = 2000;
    int idleMs = 60000;
    int maxClients = 16; // the next one is closed as it comes
};

// Unit ids 1..247 are the ones a Modbus unit may have.
constexpr int kMaxModbusUnits = 247;

class ModbusServer : public QObject
{
    Q_OBJECT
  public:
    explicit ModbusServer(int sensors, const ModbusTimes &times = {}, QObject *parent = nullptr);
    ~ModbusServer() override;

    // Listens on "HOST:PORT" ("[V6-ADDRESS]:PORT"; 0.0.0.0 or [::] for
    // every address); empty when it does, else a one-line reason.
    QString listen(const QString &where);
    quint16 port() const { return port_; }
    int clients() const { return static_cast<int>(clients_.size()); }

    void setOnline(int sensor, bool online);
    void setFrame(int sensor, const FrameValues &values, qint64 seq);

  private:
    struct Unit;
    struct Client;

    void onAcceptable();
    void onReadable(Client *c);
    void onTimer(Client *c);
    // False when the reply could not go out whole.
    bool answer(Client *c, const uint8_t *request, int length);
    void close(Client *c);

    std::vector<std::unique_ptr<Unit>> units_;
    std::vector<Client *> clients_;
    ModbusTimes times_;
    int listenFd_ = -1;
    quint16 port_ = 0;
    QElapsedTimer clock_;
    QSocketNotifier *acceptNotifier_ = nullptr;
    QTimer *acceptPause_ = nullptr;
    _modbus *ctx_ = nullptr;
};
