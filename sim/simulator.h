// A VANTOR colour sensor as the program meets it on the wire: a protocol
// peer over TCP and over a pseudo-terminal, with RAM and EEPROM images, data
// frames from its own colour model, automatic sending on trigger events, and
// faults on demand. Entirely event-driven, so it runs in the same thread as
// the program under test while that program waits in its local event loops.
#pragma once

#include "colour_model.h"
#include "core/frame.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QSocketNotifier;

namespace sim
{

class MicroTimer;

// Misbehaviour on demand. Frame counts run from the last setFaults() call.
struct Faults {
    int silenceAfter = -1;    // answer this many frames, then nothing at all; -1 never
    int delayMs = 0;          // every reply held back this long
    int corruptWord = -1;     // reply word (0..17) whose lowest bit is flipped; -1 off
    int corruptCommand = -1;  // ... only in replies to this command; -1 any
    int startWord = -1;       // written instead of 0x00AA as word 0 of replies; -1 off
    int splitPieces = 1;      // every reply written in this many pieces ...
    int splitGapMs = 5;       // ... this far apart
    int extraBytes = 0;       // bytes appended to every reply
    int disconnectAfter = -1; // answer this many frames, then drop the link; -1 never
    int garbageMs = 0;        // unsolicited bytes this often; 0 off
    int garbageBytes = 3;     // ... this many each time
    int truncateAfter = -1;   // answer this many frames, then cut the next reply short and fall silent; -1 never
    int truncateBytes = 18;   // ... to this many bytes (1..35)
};

// The complete requests at the front of `in`, in order, each found at its
// sync word (0x0055) with the line noise before it dropped. What is left in
// `in` is the start of the next request, if any.
QList<frame::Words> takeRequests(QByteArray &in);

class Simulator : public QObject
{
    Q_OBJECT
  public:
    explicit Simulator(quint32 seed = 1, QObject *parent = nullptr);
    ~Simulator() override;

    // Transports. Both may be open at once; replies go back where the request came from.
    bool listenTcp(const QHostAddress &addr = QHostAddress::LocalHost, quint16 port = 0);
    quint16 tcpPort() const;
    QHostAddress tcpAddress() const;
    bool hasTcpClient() const;
    QString openPty(); // slave device path, empty on failure
    // The pty goes away, as a USB adapter pulled out does: its device path
    // is gone, and the program's end of it fails.
    void closePty();
    QString ptyPath() const { return ptyPath_; }
    // The pty as a 19200-baud line, 10 bits a byte, both ways: a request
    // is whole only once its last byte has crossed the wire, and a reply
    // leaves byte by byte.
    void setPaceAtBaud(bool on) { pace_ = on; }
    bool paceAtBaud() const { return pace_; }

    // Every complete request frame, in order of arrival (unless switched off,
    // as the long-running program does).
    const QList<frame::Words> &received() const { return received_; }
    void clearReceived() { received_.clear(); }
    // Requests that came while a reply to an earlier one had not yet gone
    // out: a peer that does not wait for its replies interleaves two
    // conversations on the wire.
    int overlapped() const { return overlapped_; }
    void resetOverlapped() { overlapped_ = 0; }
    void setRecording(bool on) { recording_ = on; }
    // Every data frame that went out in reply to a data request, in order
    // (while recording), to hold against what a peer made of them.
    const QList<frame::Words> &dataSent() const { return dataSent_; }

    // Sensor memory.
    Image &ram() { return ram_; }
    const Image &ram() const { return ram_; }
    Image &eeprom() { return eeprom_; }
    const Image &eeprom() const { return eeprom_; }
    Factors &factors() { return factors_; } // red, green, blue; 1024 = 1.0
    const Factors &factors() const { return factors_; }
    CubeTable &cubeTable() { return cubeTable_; } // words 0x1700..0x17FF
    const CubeTable &cubeTable() const { return cubeTable_; }
    uint16_t tableAddress() const { return tableAddress_; } // last address of command 180

    // Always sent as exactly 36 bytes: shorter text is padded with blanks, longer cut.
    void setVersionText(const QByteArray &text);
    QByteArray versionText() const { return version_; }

    // What the sensor looks at; restarts the scene clock.
    void setScene(const Scene &scene);
    const Scene &scene() const { return model_.scene(); }
    qint64 sceneTimeMs() const { return sceneClock_.elapsed(); }
    // Teaches the scene's object colours (or its only colour) into rows 0.. of
    // RAM and EEPROM in the current calculation mode and makes them the active rows.
    void teachScene();
    // The data frame command 5 would answer now (draws noise like a real request).
    frame::Words measure();

    // Automatic sending (command 50).
    bool autoSend() const { return autoSend_; }
    // A trigger event as if IN0 had just gone active: sends a frame when
    // automatic sending is on.
    void fireTrigger();
    // Automatic sending at a steady rate instead of on trigger events:
    // while command 50 has it on, `fps` data frames a second (0, the
    // default: on trigger events). The rate is kept on average; a peer that
    // does not take the frames as fast slows the sensor down to what the
    // link carries, and no frame is dropped for it.
    void setAutoRate(double fps);
    double autoRate() const { return autoRate_; }
    // Data frames sent on the sensor's own initiative (trigger events or
    // rate) since the last resetAutoCount().
    qint64 autoFramesSent() const { return autoSent_; }
    void resetAutoCount() { autoSent_ = 0; }

    // What one request does to the sensor's memory and what it answers,
    // without a transport and before any fault: the words of a framed
    // reply, the version text (`version`), or nothing (automatic sending,
    // which the request switches on or off).
    struct Answer {
        std::optional<frame::Words> words;
        bool version = false;
    };
    Answer answer(const frame::Words &request);

    void setFaults(const Faults &faults);
    // The sensor goes away now, as a disconnect fault makes it go after N
    // frames: TCP closes the connection (the server still listens), the
    // pseudo-terminal stops answering until the next setFaults().
    void dropClient();
    const Faults &faults() const { return faults_; }

    // What the sensor holds for one peer and has not yet got out to it:
    // replies waiting for their time, and bytes the peer's side would not
    // take. A peer that never reads costs at most this much; replies that
    // would go beyond it are dropped whole, as an overrun transmit buffer
    // would lose them.
    static constexpr qsizetype kMaxHeldBytes = 64 * 1024;
    qsizetype tcpHeldBytes() const;
    qsizetype ptyHeldBytes() const;

  signals:
    void frameReceived(const frame::Words &request);
    void clientConnected();

  private:
    struct Link;

    void onNewConnection();
    void onPtyReadable();
    void deliverPacedInput();
    void onPtyWritable();
    void feed(Link &link, const QByteArray &bytes);
    void handle(Link &link, const frame::Words &request);
    bool reply(Link &link, QByteArray bytes, bool framed, uint16_t command);
    void enqueue(Link &link, const QByteArray &bytes, qint64 dueUs, bool paced);
    void pump(Link &link);
    void writeNow(Link &link, const QByteArray &bytes);
    void dropLink(Link &link);
    void clearOut(Link &link);
    qsizetype heldBytes(const Link &link) const;
    bool roomFor(Link &link, qsizetype bytes);
    void sendGarbage();
    void armTriggerTimer();
    void onTrigger();
    void onRateTick();
    bool sendAutoFrame(bool triggerInput);
    bool silenced() const;
    qint64 nowUs() const { return clock_.nsecsElapsed() / 1000; }

    SensorModel model_;
    Image ram_{};
    Image eeprom_{};
    Factors factors_{1024, 1024, 1024};
    CubeTable cubeTable_{};
    uint16_t tableAddress_ = frame::kCubeRootBase;
    QByteArray version_;
    QList<frame::Words> received_;
    QList<frame::Words> dataSent_;
    Faults faults_;
    int faultFrames_ = 0;
    int overlapped_ = 0;
    bool disconnectDone_ = false;
    bool truncateDone_ = false;
    bool pace_ = false;
    bool recording_ = true;
    bool autoSend_ = false;
    double autoRate_ = 0;
    qint64 autoSent_ = 0;
    qint64 rateDue_ = 0; // frames the rate has called for since it started
    QElapsedTimer rateClock_;

    QElapsedTimer clock_;
    QElapsedTimer sceneClock_;
    QTimer *triggerTimer_ = nullptr;
    QTimer *garbageTimer_ = nullptr;
    QTimer *rateTimer_ = nullptr;

    QTcpServer *server_ = nullptr;
    QPointer<QTcpSocket> client_;
    std::unique_ptr<Link> tcp_;
    std::unique_ptr<Link> pty_;
    Link *autoLink_ = nullptr; // where automatically sent frames go

    int ptyMaster_ = -1;
    int ptySlave_ = -1;
    QString ptyPath_;
    QSocketNotifier *ptyReadNotifier_ = nullptr;
    QSocketNotifier *ptyWriteNotifier_ = nullptr;
    QByteArray ptyPending_;
    // Bytes read from the pty that are still crossing the wire, each chunk
    // with the time its last byte arrives.
    struct InChunk {
        QByteArray bytes;
        qint64 dueUs;
    };
    std::deque<InChunk> pacedIn_;
    qint64 inWireFreeUs_ = 0;
    MicroTimer *pacedInTimer_ = nullptr;
};

} // namespace sim
