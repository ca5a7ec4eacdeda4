// The transactions with the sensor. Each runs the one frame exchange and
// returns whether it succeeded; what the operator sees of a failure (the
// time-out handling) is the caller's.
#pragma once

#include "core/link.h"

#include <QTime>
#include <cstdint>
#include <functional>

class Sensor;

enum TransferTarget : uint16_t { RAM = 1, EEPROM = 2, DATFILE = 3 };

// How an exchange ended: true when a whole reply came, and otherwise why
// not.
struct ExchangeOutcome {
    ExchangeFailure failure = ExchangeFailure::None;
    explicit operator bool() const { return failure == ExchangeFailure::None; }
    QString reason() const { return exchangeFailureText(failure); }
};

// The frame exchange every transaction uses: flush, arm the wait, send the
// frame in szWriteBuf, wait for the reply. Fails when the frame could not
// be written within `writeTimeoutMs` or no whole reply came within
// `timeoutSeconds`.
ExchangeOutcome ExchangeFrame(double timeoutSeconds = kReplyTimeout, int writeTimeoutMs = kWriteTimeoutMs);
// Compares a reply with the request it answers over words 0 to n-1.
bool EchoMatches(const uint8_t *reply, const uint8_t *request, int n);

// Where a parameter transfer stopped and why, for the operator: the frames
// before that step were confirmed, the one named and those after it not.
struct TransferStop {
    enum Step : uint8_t {
        None,    // the transfer went through
        Load,    // command 8: the EEPROM into the RAM, before a read
        General, // the general parameters (command 1 or 3)
        Row,     // teach-table row `row` (command 2 or 4)
        Store,   // command 6: the RAM into the EEPROM, after a write
        // The other transactions' frames.
        StopSending, // command 50: automatic sending off, before the version request
        Version,     // command 7
        Factors,     // command 30 or 31
        TableStart,  // command 180: the cube-root table's start
        TableBlock,  // command 182: cube-root block `row`
    };
    Step step = None;
    int row = -1;
    QString reason; // "TIMEOUT", "echo differs", ...
    // The stop check ended the transfer before the step named went out;
    // otherwise that step's frame may have reached the sensor.
    bool interrupted = false;
};

// Asked before each frame of WriteParameters and ReadParameters, once the
// events that came meanwhile were handled: true ends the transfer there,
// as a stop at the step that did not go out. None by default.
void SetTransferStopCheck(std::function<bool()> check);
// Whether the stop check asks for the end now and no TransferStopHeld puts
// it off.
bool TransferStopDue();
// While one lives, a stop is put off for up to `limitSeconds`: the RAM's
// write-back after an EEPROM load is what a stop wants done first.
class TransferStopHeld
{
  public:
    explicit TransferStopHeld(double limitSeconds = 10.0);
    ~TransferStopHeld();
    TransferStopHeld(const TransferStopHeld &) = delete;
    TransferStopHeld &operator=(const TransferStopHeld &) = delete;

  private:
    double previousUntil_;
};

// The image pp (general parameters and 31 rows) into the sensor's RAM, and
// with `eeprom` on into its EEPROM, every frame echo-checked; stops at the
// first failure, which goes to *stop when given. Sets comecho.
bool WriteParameters(Sensor &s, bool eeprom, TransferStop *stop = nullptr);
// The whole configuration from the sensor's RAM (or EEPROM) into the
// parameter variables and the tables. Sets comecho; stops after the first
// row that fails. *stop, when given, names the first frame that failed.
bool ReadParameters(Sensor &s, bool eeprom, TransferStop *stop = nullptr);
// One data request: its frame into databuf and the current values.
bool GetDataFrame(Sensor &s);
// Ends the sensor's own sending of frames; no reply is awaited. False when
// the frame did not get out.
bool StopAutoSend(Sensor &s);
// Stops automatic sending, then asks for the identification text into
// `version`.
bool ReadVersion(Sensor &s);
// The same with a reply time-out of its own (and as long for the write),
// for the retries of a lost link and the search, which must not hold the
// operator up on a port where nothing answers.
bool ReadVersion(Sensor &s, double timeoutSeconds);

// The same on CurrentSensor().
bool WriteParameters(bool eeprom, TransferStop *stop = nullptr);
bool ReadParameters(bool eeprom, TransferStop *stop = nullptr);
bool GetDataFrame();
bool StopAutoSend();
bool ReadVersion();
bool ReadVersion(double timeoutSeconds);

// What the measuring loop does with each frame it received: the consumers
// run in the order they were added.
using FrameConsumer = std::function<void()>;
void AddFrameConsumer(FrameConsumer consumer);
void ClearFrameConsumers();
void HandFrameToConsumers();

// What the operator is told after Send (`send`) or Get of the whole
// configuration with the RAM or the EEPROM: "RAM written, every frame
// echoed 14:03:12", "EEPROM read 14:03:15", "Send to RAM stopped at row 12:
// TIMEOUT".
QString transferDoneText(bool send, bool eeprom, const QTime &when);
QString transferStoppedText(bool send, bool eeprom, const TransferStop &stop);
