/*
 * Bytes arriving over TCP or a pseudo-terminal become requests in feed(). handle() counts each
 * request, lets answer() work on the memory images, and passes the result to reply(), which
 * applies the faults and queues bytes with due times. pump() writes whatever is due and sets the
 * link's timer for the rest. Each transport has its own Link, while sensor memory, scene clock,
 * automatic sending and fault counters are shared by both. Automatic frames take the same way out
 * through reply(); garbage bytes skip it and go straight to the queue.
 */
#include "simulator.h"

#include "microtimer.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace sim
{

namespace
{

// A partial request older than this is a leftover, not the start of the next frame.
constexpr qint64 kStaleInputUs = 500'000;
// Wire time of one byte at 19200 baud with start and stop bit, in tenths of a microsecond.
constexpr qint64 kByteTenthUs = 10 * 10'000'000 / 19200;

QByteArray encodeWords(const frame::Words &w)
{
    // Sized to a full frame beforehand, because encode() writes into the storage through a bare
    // pointer.
    QByteArray out(frame::kBytes, '\0');
    frame::encode(w, reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

} // namespace

// State of one transport. Entries in `out` stand in order of dueUs, so pump() needs to look only
// at the front. `queued` must follow every push and pop, since heldBytes() relies on it for the
// memory limit.
struct Simulator::Link {
    enum Kind { Tcp, Pty };
    struct Out {
        QByteArray bytes;
        qint64 dueUs;
        // Set on an entry without bytes: pump() drops the link on reaching it, after everything
        // queued earlier has been written.
        bool close;
    };

    explicit Link(Kind k) : kind(k) {}

    Kind kind;
    QByteArray in;
    qint64 lastInUs = 0;
    std::deque<Out> out;
    qsizetype queued = 0; // bytes in `out`
    qint64 lastDueUs = 0; // nothing is queued to leave before this, so output stays in order
    MicroTimer *timer = nullptr;
    bool down = false; // pty: the sensor stopped answering (disconnect fault)
};

Simulator::Simulator(quint32 seed, QObject *parent)
    : QObject(parent), model_(seed), ram_(defaultImage()), cubeTable_(defaultCubeTable()),
      tcp_(std::make_unique<Link>(Link::Tcp)), pty_(std::make_unique<Link>(Link::Pty))
{
    clock_.start();
    sceneClock_.start();
    setVersionText("VANTOR-SIM  V6.3  SIMULATED SENSOR  ");

    // The lambda keeps a bare Link pointer, which stays valid because both links are created once
    // and not replaced.
    for (Link *link : {tcp_.get(), pty_.get()}) {
        link->timer = new MicroTimer(this);
        connect(link->timer, &MicroTimer::timeout, this, [this, link] { pump(*link); });
    }
    triggerTimer_ = new QTimer(this);
    triggerTimer_->setSingleShot(true);
    triggerTimer_->setTimerType(Qt::PreciseTimer);
    connect(triggerTimer_, &QTimer::timeout, this, &Simulator::onTrigger);
    garbageTimer_ = new QTimer(this);
    connect(garbageTimer_, &QTimer::timeout, this, &Simulator::sendGarbage);
    rateTimer_ = new QTimer(this);
    rateTimer_->setTimerType(Qt::PreciseTimer);
    connect(rateTimer_, &QTimer::timeout, this, &Simulator::onRateTick);

    // Needs the default image in ram_, as the calculation mode is read from there.
    teachScene();
    // teachScene() writes only the taught rows and their count to both images; this makes the
    // remaining words equal too, so a load before any store changes nothing.
    eeprom_ = ram_;
}

Simulator::~Simulator()
{
    // Deleted by hand so they go before their descriptor is closed; as children they would
    // otherwise live until the base class destructor.
    delete ptyReadNotifier_;
    delete ptyWriteNotifier_;
    if (ptyMaster_ >= 0)
        ::close(ptyMaster_);
    if (ptySlave_ >= 0)
        ::close(ptySlave_);
}

// ---- transports -----------------------------------------------------------

bool Simulator::listenTcp(const QHostAddress &addr, quint16 port)
{
    if (!server_) {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, &Simulator::onNewConnection);
    }
    // A server that is already listening refuses listen(), so a repeated call has to close it
    // first.
    server_->close();
    // With port 0 the system picks a free port, which tcpPort() then reports.
    return server_->listen(addr, port);
}

quint16 Simulator::tcpPort() const
{
    return server_ ? server_->serverPort() : 0;
}

QHostAddress Simulator::tcpAddress() const
{
    return server_ ? server_->serverAddress() : QHostAddress();
}

bool Simulator::hasTcpClient() const
{
    // A closing socket stays in client_ until it is deleted, so a non-null pointer alone does not
    // mean connected.
    return client_ && client_->state() == QAbstractSocket::ConnectedState;
}

void Simulator::onNewConnection()
{
    while (QTcpSocket *s = server_->nextPendingConnection()) {
        // One conversation at a time, as the sensor's network adapter allows:
        // the newcomer wins.
        if (client_) {
            // Cutting the connections first keeps abort() from running the disconnected handler
            // below, so the cleanup and deleteLater() are done here instead.
            client_->disconnect(this);
            client_->abort();
            client_->deleteLater();
        }
        // Half a request or a waiting reply from the old conversation must not leak into the new
        // one.
        tcp_->in.clear();
        clearOut(*tcp_);
        tcp_->timer->stop();
        client_ = s;
        // Pieces of a split reply must leave as separate segments.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            if (s == client_)
                feed(*tcp_, s->readAll());
        });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            if (s == client_) {
                tcp_->in.clear();
                clearOut(*tcp_);
                tcp_->timer->stop();
            }
            s->deleteLater();
        });
        emit clientConnected();
    }
}

QString Simulator::openPty()
{
    // A second call while the pty is open returns the same path.
    if (ptyMaster_ >= 0)
        return ptyPath_;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return {};
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return {};
    }
    // Holding the slave open ourselves keeps the master from reporting a hang-up
    // (and the settings from being reset) whenever the program closes its port.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    termios tio{};
    // Each failure closes what was opened so far and leaves ptyMaster_ at -1, so openPty() can be
    // tried again.
    if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return {};
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    ptyMaster_ = master;
    ptySlave_ = slave;
    ptyPath_ = QString::fromLocal8Bit(name);
    ptyReadNotifier_ = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(ptyReadNotifier_, &QSocketNotifier::activated, this, &Simulator::onPtyReadable);
    ptyWriteNotifier_ = new QSocketNotifier(master, QSocketNotifier::Write, this);
    // A pty with room in its buffer counts as writable, so this notifier would fire without pause.
    // onPtyWritable() enables it only while bytes are left over.
    ptyWriteNotifier_->setEnabled(false);
    connect(ptyWriteNotifier_, &QSocketNotifier::activated, this, &Simulator::onPtyWritable);
    return ptyPath_;
}

void Simulator::closePty()
{
    if (ptyMaster_ < 0)
        return;
    // The notifiers go before the descriptor they watch, and the pointers are reset because the
    // destructor deletes them as well.
    delete ptyReadNotifier_;
    ptyReadNotifier_ = nullptr;
    delete ptyWriteNotifier_;
    ptyWriteNotifier_ = nullptr;
    pty_->in.clear();
    clearOut(*pty_);
    pty_->timer->stop();
    ptyPending_.clear();
    ::close(ptySlave_);
    ::close(ptyMaster_);
    ptySlave_ = ptyMaster_ = -1;
}

void Simulator::onPtyReadable()
{
    char buf[4096];
    for (;;) {
        // Reads until the master, made non-blocking in openPty(), has nothing more to give; that
        // last read fails with EAGAIN and leaves through the return below.
        const ssize_t n = ::read(ptyMaster_, buf, sizeof buf);
        if (n > 0) {
            if (!pace_) {
                feed(*pty_, QByteArray(buf, static_cast<qsizetype>(n)));
                continue;
            }
            // The bytes are on the wire one after the other, each for ten
            // bit times; the sensor sees them when they have crossed it.
            inWireFreeUs_ = std::max(inWireFreeUs_, nowUs()) + n * kByteTenthUs / 10;
            // 36 bytes read at once on an idle line need 36 * 5208 / 10 = 18748 us, so they are
            // fed about 18.7 ms later. A chunk read before that time is up is added behind them,
            // while idle time earns no credit.
            pacedIn_.push_back({QByteArray(buf, static_cast<qsizetype>(n)), inWireFreeUs_});
            deliverPacedInput();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // Cannot happen while we hold the slave; never spin on a dead descriptor.
            qWarning("vantor-sim: pty read failed: %s", strerror(errno));
            ptyReadNotifier_->setEnabled(false);
        }
        return;
    }
}

void Simulator::deliverPacedInput()
{
    if (!pacedInTimer_) {
        pacedInTimer_ = new MicroTimer(this);
        connect(pacedInTimer_, &MicroTimer::timeout, this, &Simulator::deliverPacedInput);
    }
    const qint64 now = nowUs();
    while (!pacedIn_.empty() && pacedIn_.front().dueUs <= now) {
        // Copied and taken off the queue before feed() runs, so that nothing reached from there
        // meets the chunk again.
        const QByteArray bytes = pacedIn_.front().bytes;
        pacedIn_.pop_front();
        feed(*pty_, bytes);
    }
    // The loop stopped at a chunk due after `now`, so the wait is above zero.
    if (!pacedIn_.empty())
        pacedInTimer_->start(pacedIn_.front().dueUs - now);
}

void Simulator::onPtyWritable()
{
    while (!ptyPending_.isEmpty()) {
        // The kernel may take only part of the bytes; that part is removed from the front and the
        // rest tried again.
        const ssize_t n = ::write(ptyMaster_, ptyPending_.constData(), static_cast<size_t>(ptyPending_.size()));
        if (n > 0) {
            ptyPending_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full kernel buffer ends up here, as does any other error. The remaining bytes keep
        // their order and wait for the write notifier.
        break;
    }
    ptyWriteNotifier_->setEnabled(!ptyPending_.isEmpty());
}

void Simulator::writeNow(Link &link, const QByteArray &bytes)
{
    if (link.kind == Link::Tcp) {
        // Without a client the bytes are lost, as pump() has already taken them off the queue.
        if (client_)
            client_->write(bytes);
        return;
    }
    if (ptyMaster_ < 0)
        return;
    // Appended even when older bytes are still waiting, so nothing overtakes them.
    ptyPending_ += bytes;
    onPtyWritable();
}

// ---- framing --------------------------------------------------------------

void Simulator::feed(Link &link, const QByteArray &bytes)
{
    if (link.down)
        return;
    const qint64 now = nowUs();
    // The gap counts from the latest bytes, not the first. With 20 bytes in the buffer, the
    // missing 16 still complete the frame after 400 ms; after 600 ms the 20 are thrown away.
    if (!link.in.isEmpty() && now - link.lastInUs > kStaleInputUs)
        link.in.clear();
    link.lastInUs = now;
    link.in += bytes;
    for (const frame::Words &request : takeRequests(link.in)) {
        handle(link, request);
        // Requests from the same read that stand behind the one that took the pty down are not
        // acted on.
        if (link.down)
            return;
    }
}

QList<frame::Words> takeRequests(QByteArray &in)
{
    // The length is given because the first byte is zero and would end a plain C string.
    static const QByteArray syncBytes("\x00\x55", 2);
    QList<frame::Words> requests;
    while (!in.isEmpty()) {
        // Every request starts with the sync word; anything before it is line noise.
        const qsizetype start = in.indexOf(syncBytes);
        // A zero at the very end may be the first half of a sync word: 7F 00 leaves 00, and a 55
        // arriving next completes it.
        if (start < 0) {
            in = in.endsWith('\0') ? QByteArray(1, '\0') : QByteArray();
            break;
        }
        in.remove(0, start);
        if (in.size() < frame::kBytes)
            break;
        requests << frame::decode(reinterpret_cast<const uint8_t *>(in.constData()));
        // Removed whole, so a 00 55 among the frame's data words is not mistaken for another
        // start.
        in.remove(0, frame::kBytes);
    }
    return requests;
}

Simulator::Answer Simulator::answer(const frame::Words &w)
{
    bool version = false;
    const uint16_t cmd = w[1];
    frame::Words echo = w;
    echo[0] = frame::kReplyStart;
    frame::Words answer{};
    answer[0] = frame::kReplyStart;
    answer[1] = cmd;
    // The echo is the default: a case that leaves `r` alone is answered with the request itself
    // under the reply start word. Read commands put `answer` in its place, whose unset words stay
    // zero.
    std::optional<frame::Words> r = echo;

    switch (cmd) {
    // Words 2 to 17 go to the start of RAM. EEPROM changes only with the store command.
    case frame::kWriteGeneral: std::copy(w.begin() + 2, w.end(), ram_.begin()); break;
    case frame::kWriteRow:
        // Rows beyond the table do not exist; the frame is echoed all the same.
        if (w[frame::RowWord::Row] < frame::kRows)
            for (int j = 0; j <= frame::kRowWords; ++j)
                ram_[static_cast<size_t>(frame::rowWordIndex(w[frame::RowWord::Row], j))] =
                    w[static_cast<size_t>(frame::RowWord::First + j)];
        break;
    case frame::kReadGeneral:
        std::copy(ram_.begin(), ram_.begin() + frame::kGeneralWords, answer.begin() + frame::GeneralWord::kReplyOffset);
        r = answer;
        break;
    case frame::kReadRow:
        // For a row beyond the table the reply carries the row number and zeros.
        answer[frame::RowWord::Row] = w[frame::RowWord::Row];
        if (w[frame::RowWord::Row] < frame::kRows)
            for (int j = 0; j <= frame::kRowWords; ++j)
                answer[static_cast<size_t>(frame::RowWord::First + j)] =
                    ram_[static_cast<size_t>(frame::rowWordIndex(w[frame::RowWord::Row], j))];
        r = answer;
        break;
    case frame::kDataRequest: r = measure(); break;
    case frame::kStoreEeprom: eeprom_ = ram_; break;
    case frame::kVersion:
        // The text is no word frame. handle() sends it as unframed, which exempts it from the
        // start word and corrupt word faults.
        r.reset();
        version = true;
        break;
    case frame::kLoadEeprom: ram_ = eeprom_; break;
    // The factors lie outside both images, so storing or loading EEPROM does not touch them.
    case frame::kWriteCalib: std::copy(w.begin() + 2, w.begin() + 5, factors_.begin()); break;
    case frame::kReadCalib:
        std::copy(factors_.begin(), factors_.end(), answer.begin() + 2);
        r = answer;
        break;
    case frame::kAutoSend:
        r.reset(); // never answered
        // Only the flag changes here; handle() picks the link and arms the timers, so calling
        // answer() directly does not start them.
        autoSend_ = w[2] != 0;
        break;
    case frame::kCubeRootStart: tableAddress_ = w[2]; break;
    case frame::kCubeRootBlock: {
        // At most 14 words follow the four leading ones (18 - 4), so a count of 200 is cut to 14
        // and the read stays inside the frame.
        const int count = std::min<int>(w[3], frame::kWords - 4);
        for (int j = 0; j < count; ++j) {
            const int addr = w[2] + j;
            // Checked word by word: a block that begins two addresses below the table still stores
            // from its third word on.
            if (addr >= frame::kCubeRootBase && addr < frame::kCubeRootBase + frame::kCubeRootEntries)
                cubeTable_[static_cast<size_t>(addr - frame::kCubeRootBase)] = w[static_cast<size_t>(4 + j)];
        }
        break;
    }
    default: // unknown commands are echoed
        break;
    }
    return {r, version};
}

void Simulator::handle(Link &link, const frame::Words &w)
{
    // Frames sent on the sensor's own initiative and line noise are no
    // replies anyone waits for.
    if (!autoSend_ && faults_.garbageMs == 0 && !link.out.empty())
        ++overlapped_;
    if (recording_)
        received_.append(w);
    emit frameReceived(w);
    const int n = ++faultFrames_;
    // With disconnectAfter = 0 the first request is dropped here unanswered. With 2, the second
    // request is still answered and the close is queued at the end of this method.
    if (faults_.disconnectAfter >= 0 && !disconnectDone_ && n > faults_.disconnectAfter) {
        disconnectDone_ = true;
        dropLink(link);
        return;
    }

    const uint16_t cmd = w[1];
    const Answer a = answer(w);
    if (cmd == frame::kAutoSend) {
        // Must follow answer(), which has just set autoSend_; armTriggerTimer() decides by that
        // flag.
        autoLink_ = &link;
        armTriggerTimer();
    }
    if (a.version)
        reply(link, version_, false, cmd);
    const std::optional<frame::Words> &r = a.words;
    // Recorded only if reply() accepted the frame, and with the words as they were before any
    // fault altered the bytes.
    if (r && reply(link, encodeWords(*r), true, cmd) && cmd == frame::kDataRequest && recording_)
        dataSent_.append(*r);

    if (faults_.disconnectAfter >= 0 && !disconnectDone_ && n == faults_.disconnectAfter) {
        disconnectDone_ = true;
        // Dropped once the reply (with any delay or split) has left.
        link.out.push_back({{}, std::max(nowUs(), link.lastDueUs), true});
        pump(link);
    }
}

// ---- output ---------------------------------------------------------------

bool Simulator::silenced() const
{
    // faultFrames_ already includes the request being answered: with silenceAfter = 3, requests 1
    // to 3 get replies and the fourth does not. The count spans both transports.
    return truncateDone_ || (faults_.silenceAfter >= 0 && faultFrames_ > faults_.silenceAfter);
}

qsizetype Simulator::heldBytes(const Link &link) const
{
    const qsizetype untaken = link.kind == Link::Tcp ? (client_ ? client_->bytesToWrite() : 0) : ptyPending_.size();
    // pump() takes bytes out of `queued` as it hands them on, so each byte is counted once.
    return link.queued + untaken;
}

qsizetype Simulator::tcpHeldBytes() const
{
    return heldBytes(*tcp_);
}
qsizetype Simulator::ptyHeldBytes() const
{
    return heldBytes(*pty_);
}

// One rule for both transports, so a peer that stops reading costs the same
// bounded memory whichever way it is connected.
bool Simulator::roomFor(Link &link, qsizetype bytes)
{
    if (heldBytes(link) + bytes <= kMaxHeldBytes)
        return true;
    // What the peer's side still takes is not ours to hold: hand it over
    // before deciding, so a burst of requests from a peer that does read
    // loses nothing.
    if (link.kind == Link::Tcp && client_)
        client_->flush();
    else if (link.kind == Link::Pty && ptyMaster_ >= 0)
        onPtyWritable();
    return heldBytes(link) + bytes <= kMaxHeldBytes;
}

bool Simulator::reply(Link &link, QByteArray bytes, bool framed, uint16_t command)
{
    // A silent sensor still acts on what it hears; its transmit line is dead.
    if (silenced())
        return false;
    // `bytes` is this method's own copy, so faults leave version_ intact. The pointer must not be
    // used after the append below, which may move the storage.
    auto *data = reinterpret_cast<uint8_t *>(bytes.data());
    if (framed && faults_.startWord >= 0)
        frame::putWord(data, 0, static_cast<uint16_t>(faults_.startWord));
    if (framed && faults_.corruptWord >= 0 && faults_.corruptWord < frame::kWords &&
        (faults_.corruptCommand < 0 || faults_.corruptCommand == command))
        frame::putWord(data, faults_.corruptWord, frame::getWord(data, faults_.corruptWord) ^ 0x0001);
    for (int i = 0; i < faults_.extraBytes; ++i)
        bytes.append(static_cast<char>(model_.rng()() & 0xFF));
    if (faults_.truncateAfter >= 0 && faultFrames_ > faults_.truncateAfter) {
        // The transmit line dies partway through this reply; what it got
        // out still reaches the peer, nothing after it does.
        bytes.truncate(std::clamp(faults_.truncateBytes, 1, frame::kBytes - 1));
        // From now on silenced() holds, for garbage as well; this reply has already passed that
        // check. An automatic frame can be the one cut, since it comes through here without
        // raising faultFrames_.
        truncateDone_ = true;
    }
    // Comes after the faults have settled the length, so a reply is queued whole or not at all.
    if (!roomFor(link, bytes.size()))
        return false;

    const qint64 due = nowUs() + qint64(std::max(faults_.delayMs, 0)) * 1000;
    // No more pieces than bytes, so none is empty.
    const auto pieces = std::clamp<qsizetype>(faults_.splitPieces, 1, bytes.size());
    const bool paced = pace_ && link.kind == Link::Pty;
    qsizetype from = 0;
    for (qsizetype i = 0; i < pieces; ++i) {
        // Computed from the total, so rounding does not add up: 36 bytes in 5 pieces end at 7, 14,
        // 21, 28 and 36.
        const qsizetype to = bytes.size() * (i + 1) / pieces;
        enqueue(link, bytes.mid(from, to - from), due + i * qint64(faults_.splitGapMs) * 1000, paced);
        from = to;
    }
    pump(link);
    // True means queued, not yet written; handle() and sendAutoFrame() record or count frames by
    // it.
    return true;
}

void Simulator::enqueue(Link &link, const QByteArray &bytes, qint64 dueUs, bool paced)
{
    // A reply without delay that follows one held back for 100 ms waits behind it instead of
    // overtaking.
    const qint64 base = std::max(dueUs, link.lastDueUs);
    link.queued += bytes.size();
    if (!paced) {
        link.out.push_back({bytes, base, false});
        link.lastDueUs = base;
        return;
    }
    // Each byte leaves when its ten bits have crossed the wire after the one before.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Multiplying before dividing keeps the tenths: the first bytes leave 520, 1041 and 1562
        // us after `base`.
        const qint64 due = base + (i + 1) * kByteTenthUs / 10;
        link.out.push_back({bytes.mid(i, 1), due, false});
        link.lastDueUs = due;
    }
}

void Simulator::pump(Link &link)
{
    const qint64 now = nowUs();
    QByteArray batch;
    bool close = false;
    while (!link.out.empty() && link.out.front().dueUs <= now) {
        close = link.out.front().close;
        // Everything due by now goes out in a single write; pieces stay separate only through
        // their different due times.
        batch += link.out.front().bytes;
        link.queued -= link.out.front().bytes.size();
        link.out.pop_front();
        if (close)
            break;
    }
    if (!batch.isEmpty())
        writeNow(link, batch);
    if (close) {
        dropLink(link);
        return;
    }
    if (!link.out.empty()) {
        const qint64 waitUs = link.out.front().dueUs - now;
        // Above zero, as the loop ended at an entry due after `now`.
        link.timer->start(waitUs);
    }
}

void Simulator::clearOut(Link &link)
{
    link.out.clear();
    link.queued = 0;
}

void Simulator::dropLink(Link &link)
{
    link.in.clear();
    clearOut(link);
    link.timer->stop();
    if (link.kind == Link::Pty) {
        // The descriptors stay open; feed() just ignores input until setFaults() clears the flag.
        link.down = true;
        return;
    }
    if (client_)
        client_->disconnectFromHost(); // what was written still leaves first
}

void Simulator::sendGarbage()
{
    if (silenced())
        return;
    QByteArray bytes;
    for (int i = 0; i < std::max(faults_.garbageBytes, 1); ++i)
        bytes.append(static_cast<char>(model_.rng()() & 0xFF));
    if (client_ && roomFor(*tcp_, bytes.size())) {
        // Queued without reply(), so delay, split and the other reply faults do not apply. Both
        // transports get the same bytes.
        enqueue(*tcp_, bytes, nowUs(), false);
        pump(*tcp_);
    }
    if (ptyMaster_ >= 0 && !pty_->down && roomFor(*pty_, bytes.size())) {
        enqueue(*pty_, bytes, nowUs(), pace_);
        pump(*pty_);
    }
}

void Simulator::dropClient()
{
    if (client_)
        dropLink(*tcp_);
    if (ptyMaster_ >= 0)
        dropLink(*pty_);
}

void Simulator::setFaults(const Faults &faults)
{
    faults_ = faults;
    // The count and the once-only flags start over, so setting the same faults again makes them
    // strike again.
    faultFrames_ = 0;
    disconnectDone_ = false;
    truncateDone_ = false;
    pty_->down = false;
    if (faults_.garbageMs > 0)
        garbageTimer_->start(faults_.garbageMs);
    else
        garbageTimer_->stop();
}

// ---- sensor ---------------------------------------------------------------

void Simulator::setVersionText(const QByteArray &text)
{
    // Cut first, so the padding length below cannot be negative.
    version_ = text.left(frame::kBytes);
    version_.append(QByteArray(frame::kBytes - version_.size(), ' '));
}

void Simulator::setScene(const Scene &scene)
{
    model_.setScene(scene);
    // Must precede arming, which works out the wait from this clock. The taught rows stay as they
    // are until teachScene() is called.
    sceneClock_.restart();
    armTriggerTimer();
}

void Simulator::teachScene()
{
    const Scene &scene = model_.scene();
    QList<uint32_t> colours;
    const bool anyTrigger =
        std::any_of(scene.steps.begin(), scene.steps.end(), [](const SceneStep &s) { return s.trigger; });
    // If any step has the trigger active, only the colours of such steps count; otherwise all do.
    // Repeated colours are skipped, so row numbers need not match step numbers, and colours beyond
    // kRows are left out.
    for (const SceneStep &st : scene.steps)
        if ((st.trigger || !anyTrigger) && !colours.contains(st.rgb) && colours.size() < frame::kRows)
            colours.append(st.rgb);

    // The calculation mode decides the order of the row words: below 2, Int is the fourth word,
    // otherwise the third.
    const bool pair = ram_[frame::GeneralWord::Calcmode] < 2;
    for (qsizetype row = 0; row < colours.size(); ++row) {
        const uint32_t c = colours[row];
        // Scales each channel to 0..1: 0xFF8000 gives 1.0, about 0.502 and 0.
        const Scene::Sample s{((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, true};
        // Uses the RAM, factors and table of this moment, so set them before teaching; rows
        // already taught do not follow later changes.
        const frame::Words m = model_.ideal(s, ram_, factors_, cubeTable_);
        const std::array<uint16_t, 5> words =
            pair ? std::array<uint16_t, 5>{m[frame::DataWord::X], m[frame::DataWord::Y], 100, m[frame::DataWord::Int],
                                           100}
                 : std::array<uint16_t, 5>{m[frame::DataWord::X], m[frame::DataWord::Y], m[frame::DataWord::Int], 100,
                                           1};
        for (Image *im : {&ram_, &eeprom_})
            for (int j = 0; j < frame::kRowWords; ++j)
                (*im)[static_cast<size_t>(frame::rowWordIndex(static_cast<int>(row), j))] =
                    words[static_cast<size_t>(j)];
    }
    ram_[frame::GeneralWord::Maxcolno] = eeprom_[frame::GeneralWord::Maxcolno] = static_cast<uint16_t>(colours.size());
}

frame::Words Simulator::measure()
{
    return model_.measure(sceneClock_.elapsed(), ram_, factors_, cubeTable_);
}

void Simulator::fireTrigger()
{
    // autoLink_ is null until a first automatic sending command has arrived.
    if (!autoSend_ || !autoLink_)
        return;
    sendAutoFrame(true);
}

bool Simulator::sendAutoFrame(bool triggerInput)
{
    frame::Words w = measure();
    // Frames sent at a rate keep the trigger word that measure() gave them.
    if (triggerInput)
        w[frame::DataWord::Trigger] = 1;
    if (!reply(*autoLink_, encodeWords(w), true, frame::kDataRequest))
        return false;
    ++autoSent_;
    return true;
}

void Simulator::setAutoRate(double fps)
{
    autoRate_ = std::max(0.0, fps);
    armTriggerTimer();
}

void Simulator::onRateTick()
{
    if (!autoSend_ || !autoLink_ || autoRate_ <= 0) {
        rateTimer_->stop();
        return;
    }
    // Frames the peer has not taken yet are all the sensor keeps in hand: a
    // slower peer slows the sending down instead of losing frames.
    constexpr qsizetype kBacklog = 16 * 1024;
    // The total owed since the start, not per tick, so late ticks are made up for: at 30 a second,
    // 2.05 s call for 61 frames, and with 58 done three go out now.
    const qint64 due = static_cast<qint64>(static_cast<double>(rateClock_.nsecsElapsed()) * 1e-9 * autoRate_);
    while (rateDue_ < due) {
        // 16 KiB holds 455 frames of 36 bytes, well below kMaxHeldBytes, which leaves room for
        // replies to requests.
        if (silenced() || heldBytes(*autoLink_) + frame::kBytes > kBacklog) {
            rateDue_ = due; // what the link could not carry is not owed later
            break;
        }
        // Raised whether or not the frame is accepted, so the loop ends even when reply() refuses.
        ++rateDue_;
        sendAutoFrame(false);
    }
}

void Simulator::armTriggerTimer()
{
    if (autoRate_ > 0) {
        triggerTimer_->stop();
        if (!autoSend_) {
            rateTimer_->stop();
            return;
        }
        // A running timer is left alone, so a new scene or a repeated command does not restart the
        // count.
        if (!rateTimer_->isActive()) {
            rateClock_.start();
            rateDue_ = 0;
            // 30 a second gives a 33 ms tick. At 2000 the tick stays at 1 ms and carries about two
            // frames; at 5 it is 50 ms and most ticks send nothing.
            rateTimer_->start(std::clamp(static_cast<int>(1000.0 / autoRate_), 1, 50));
        }
        return;
    }
    rateTimer_->stop();
    // With automatic sending off, -1 takes the branch that stops the timer.
    const qint64 next = autoSend_ ? model_.scene().nextTriggerRise(sceneClock_.elapsed()) : -1;
    if (next < 0) {
        triggerTimer_->stop();
        return;
    }
    triggerTimer_->start(static_cast<int>(next - sceneClock_.elapsed()));
}

void Simulator::onTrigger()
{
    // The timer may come a hair early; the input must really be active.
    if (model_.scene().at(sceneClock_.elapsed()).trigger)
        fireTrigger();
    // Re-armed even when no frame was sent, since the timer is single-shot and the chain would end
    // here.
    armTriggerTimer();
}

} // namespace sim
