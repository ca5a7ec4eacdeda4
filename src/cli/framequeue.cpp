/*
 * Keeps frames on disk until their receipt is acknowledged, in a locked folder of numbered segment
 * files made of checksummed records. open() takes the lock and scans the segments to rebuild the
 * counters; append() writes to the newest segment, next() hands frames out from a cursor, and
 * acknowledge() confirms them in the order they were handed out. rewind() moves the cursor back to
 * the oldest unconfirmed frame. Segments go as a whole, once acknowledged or when the size limit
 * forces out the oldest. The acknowledged seq is itself stored as a record, so a restart knows
 * where to go on.
 */
#include "cli/framequeue.h"

#include "core/checkedsave.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <unistd.h>

namespace
{

// A record: 'V' 'Q', its type, 0, the payload's length and its CRC-32
// (little-endian), the payload.
constexpr int kHeaderBytes = 12;
constexpr char kFrameRecord = 1;
constexpr char kAckRecord = 2;
// Longer than any frame record (its time is some 30 bytes).
constexpr quint32 kMaxPayload = 1024;
// One read serves many records: a frame with a 29-character time takes 12 + 41 + 29 = 82 bytes, so
// a window holds some 799 of them.
constexpr qint64 kReadWindow = 64 * 1024;
constexpr qint64 kMinSegment = 4096;
constexpr qint64 kMaxSegment = 16 * 1024 * 1024;

// The table for the common reflected CRC-32, the one zlib computes. It is built once, on first
// use; each entry is the remainder of one byte value after eight shifts.
const std::array<quint32, 256> &crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

quint32 crc32(const char *data, qsizetype n)
{
    const auto &t = crcTable();
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < n; ++i)
        c = t[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Writes the low `bytes` bytes of v, lowest first, whatever the machine's own order: 0x1234 in two
// bytes becomes 34 12. get() is its counterpart.
void put(QByteArray &out, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

quint64 get(const char *p, int bytes)
{
    quint64 v = 0;
    // The step through unsigned char matters: where char is signed, a byte of 0x80 or more would
    // otherwise spread its sign over the higher bytes.
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<quint64>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

QByteArray record(char type, const QByteArray &payload)
{
    QByteArray out;
    out.reserve(kHeaderBytes + payload.size());
    out += 'V';
    out += 'Q';
    out += type;
    out += '\0';
    put(out, static_cast<quint64>(payload.size()), 4);
    put(out, crc32(payload.constData(), payload.size()), 4);
    return out + payload;
}

// The payload's layout, which parse() reads by fixed offsets: seq at 0, epochMs at 8, calcmode at
// 16, ten 16-bit values from 20, the time's length at 40 and the time from 41. A change here needs
// the same change there, and files already on disk keep the old layout.
QByteArray frameRecord(const QueuedFrame &f)
{
    QByteArray p;
    p.reserve(64);
    put(p, static_cast<quint64>(f.seq), 8);
    put(p, static_cast<quint64>(f.epochMs), 8);
    put(p, static_cast<quint64>(static_cast<qint64>(f.calcmode)), 4);
    const FrameValues &v = f.values;
    for (uint16_t w : {v.r, v.g, v.b, v.x, v.y, v.intensity, v.colour, v.group, v.temperature, v.trigger})
        put(p, w, 2);
    // The length has to fit its one byte. With 255 characters the payload is 41 + 255 = 296 bytes,
    // well below kMaxPayload.
    const QByteArray time = f.time.left(255);
    p += static_cast<char>(time.size());
    p += time;
    return record(kFrameRecord, p);
}

// Holds the highest acknowledged seq and the highest seq stored. The second keeps the numbering
// known when the segments that held those frames are deleted.
QByteArray ackRecord(qint64 acked, qint64 last)
{
    QByteArray p;
    put(p, static_cast<quint64>(acked), 8);
    put(p, static_cast<quint64>(last), 8);
    return record(kAckRecord, p);
}

// Short means the bytes so far could begin a record whose end is missing; Damaged means they
// cannot be a valid record. scanSegment() cuts a short tail off but sets a damaged one aside.
enum class Parse { Whole, Short, Damaged };

struct Parsed {
    char type = 0;
    qint64 length = 0; // of the whole record
    QueuedFrame frame;
    qint64 acked = 0, last = 0;
};

// Reads one record at p without looking beyond `available`. What is in *out counts only when the
// result is Whole, as some fields are filled before the last checks.
Parse parse(const char *p, qint64 available, Parsed *out)
{
    if (available < kHeaderBytes)
        return available > 0 && std::memcmp(p, "VQ", std::min<qint64>(available, 2)) != 0 ? Parse::Damaged
                                                                                          : Parse::Short;
    if (p[0] != 'V' || p[1] != 'Q' || (p[2] != kFrameRecord && p[2] != kAckRecord) || p[3] != 0)
        return Parse::Damaged;
    const auto len = static_cast<quint32>(get(p + 4, 4));
    // Checked before the length is used, so a garbled length of millions is damage and not a
    // record still waiting for its end.
    if (len > kMaxPayload)
        return Parse::Damaged;
    if (available < kHeaderBytes + len)
        return Parse::Short;
    const char *d = p + kHeaderBytes;
    if (static_cast<quint32>(get(p + 8, 4)) != crc32(d, len))
        return Parse::Damaged;
    out->type = p[2];
    out->length = kHeaderBytes + len;
    if (out->type == kAckRecord) {
        if (len != 16)
            return Parse::Damaged;
        out->acked = static_cast<qint64>(get(d, 8));
        out->last = static_cast<qint64>(get(d + 8, 8));
        return Parse::Whole;
    }
    // The time's own length must account for the payload exactly: a 29-character time needs 41 +
    // 29 = 70 bytes. The test for 41 comes first because d[40] is read next.
    if (len < 41 || len != 41u + static_cast<unsigned char>(d[40]))
        return Parse::Damaged;
    QueuedFrame &f = out->frame;
    f.seq = static_cast<qint64>(get(d, 8));
    f.epochMs = static_cast<qint64>(get(d + 8, 8));
    // Going through 32 bits brings the sign back: -1 was stored as four FF bytes and is -1 again
    // here.
    f.calcmode = static_cast<qint32>(static_cast<quint32>(get(d + 16, 4)));
    uint16_t w[10];
    for (int i = 0; i < 10; ++i)
        w[i] = static_cast<uint16_t>(get(d + 20 + 2 * i, 2));
    f.values = FrameValues{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]};
    f.time = QByteArray(d + 41, static_cast<unsigned char>(d[40]));
    return Parse::Whole;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// write() may take just a part, so the loop goes on from where it stopped and repeats after an
// interruption. On false some bytes may already be in the file; the callers undo that by cutting
// or removing it.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the year before.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The day within that shifted year, from 0 on 1 March. For 2025-03-01 era is 5, yoe 25, doy 0
    // and doe 9131, which makes 730485 + 9131 - 719468 = 20148 days.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

} // namespace

// Milliseconds since 1970 in UTC, or 0 when the text has another shape. The time in the example
// below is day 20148 and local second 1740837909; less 3600 for its offset, the result is
// 1740834309123.
qint64 epochMsOf(const QByteArray &t)
{
    // 2025-03-01T14:05:09.123+01:00, read by hand: it is done for every frame.
    const auto digits = [&t](int at, int n, int *out) {
        int v = 0;
        for (int i = at; i < at + n; ++i) {
            if (i >= t.size() || t[i] < '0' || t[i] > '9')
                return false;
            v = v * 10 + (t[i] - '0');
        }
        *out = v;
        return true;
    };
    int y, mo, d, h, mi, s, ms, oh = 0, om = 0;
    if (t.size() < 24 || !digits(0, 4, &y) || t[4] != '-' || !digits(5, 2, &mo) || t[7] != '-' || !digits(8, 2, &d) ||
        t[10] != 'T' || !digits(11, 2, &h) || t[13] != ':' || !digits(14, 2, &mi) || t[16] != ':' ||
        !digits(17, 2, &s) || t[19] != '.' || !digits(20, 3, &ms) || mo < 1 || mo > 12 || d < 1 || d > 31)
        return 0;
    int sign = 0;
    if (t[23] == 'Z' && t.size() == 24) {
        sign = 1;
    } else if ((t[23] == '+' || t[23] == '-') && t.size() == 29 && digits(24, 2, &oh) && t[26] == ':' &&
               digits(27, 2, &om)) {
        // The offset is subtracted later, so a zone ahead of UTC gives the earlier instant. For Z
        // the sign does not matter, since oh and om are still 0.
        sign = t[23] == '+' ? 1 : -1;
    } else {
        return 0;
    }
    const qint64 days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    const qint64 local = ((days * 24 + h) * 60 + mi) * 60 + s;
    return (local - sign * (oh * 3600 + om * 60)) * 1000 + ms;
}

// Gives the size in bytes, or -1 for text that is no size, for zero and for overflow. Units are
// powers of 1024 with or without the i: "64M", "64MB" and "64MiB" are each 64 << 20 = 67108864.
qint64 parseQueueSize(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^\\s*(\\d{1,19})\\s*([KMGT]?)(I?B)?\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return -1;
    // "B" alone after a number is bytes; "iB" wants a unit before it.
    const QString unit = m.captured(2).toUpper();
    if (unit.isEmpty() && m.captured(3).compare(QLatin1String("iB"), Qt::CaseInsensitive) == 0)
        return -1;
    bool ok = false;
    const qint64 n = m.captured(1).toLongLong(&ok);
    if (!ok || n <= 0)
        return -1;
    const int shift = unit.isEmpty() ? 0 : 10 * (static_cast<int>(QStringLiteral("KMGT").indexOf(unit)) + 1);
    // Tested before shifting, as the shift itself could overflow: with G the largest number
    // accepted is 8589934591.
    if (n > (std::numeric_limits<qint64>::max() >> shift))
        return -1;
    return n << shift;
}

QString defaultQueueDir()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as the XDG rules ask; the queue would otherwise move
    // with the directory the program is started in.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/VANTOR-Scope/queue");
}

std::unique_ptr<FrameQueue> FrameQueue::open(const QString &dir, const QString &prefix, const QString &name,
                                             qint64 limitBytes, QString *problem)
{
    // One folder per prefix and sensor, its name safe for any of them: the
    // escapes are written with '~' (itself escaped), as a '%' in a path
    // would be taken for a placeholder by many a message.
    QByteArray key = QUrl::toPercentEncoding(prefix + QLatin1Char('/') + name, {}, "~").replace('%', '~');
    // A long key shrinks to 160 + 1 + 32 = 193 characters, below the usual limit of 255 for a file
    // name. The hash is taken of the whole key, so names that share their first 160 characters
    // still get different folders.
    if (key.size() > 200)
        key = key.left(160) + '-' + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    std::unique_ptr<FrameQueue> q(new FrameQueue);
    q->folder_ = QDir(dir).absoluteFilePath(QString::fromLatin1(key));
    q->limit_ = limitBytes;
    // Space is freed by whole segments, so a segment is an eighth of the limit: 64 MiB gives 8
    // MiB. The bounds hold for extremes, 4096 bytes for a 16 KiB limit and 16 MiB for 1 GiB.
    q->segmentLimit_ = std::clamp(limitBytes / 8, kMinSegment, kMaxSegment);
    if (!QDir().mkpath(q->folder_)) {
        *problem = QStringLiteral("cannot make the queue folder %1").arg(q->folder_);
        return nullptr;
    }
    const QByteArray folder = QFile::encodeName(q->folder_);
    // mkpath() also succeeds for a folder that exists already, which may not be writable.
    if (::access(folder.constData(), W_OK | X_OK) != 0) {
        *problem = QStringLiteral("cannot write in the queue folder %1: %2").arg(q->folder_, systemError());
        return nullptr;
    }
    q->lockFd_ = ::open((folder + "/lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (q->lockFd_ < 0) {
        *problem = QStringLiteral("cannot write in the queue folder %1: %2").arg(q->folder_, systemError());
        return nullptr;
    }
    // The lock has to be held before scan(), which cuts and deletes files. LOCK_NB makes a second
    // publisher fail at once instead of waiting.
    if (::flock(q->lockFd_, LOCK_EX | LOCK_NB) != 0) {
        *problem = errno == EWOULDBLOCK ? QStringLiteral("the queue %1 is in use by another publisher").arg(q->folder_)
                                        : QStringLiteral("cannot lock the queue %1: %2").arg(q->folder_, systemError());
        return nullptr;
    }
    if (!q->scan(problem))
        return nullptr;
    return q;
}

FrameQueue::~FrameQueue()
{
    // The acknowledged seq is written while the lock is still held, so the next owner of the
    // folder finds it when it scans.
    if (writeFd_ >= 0) {
        writeAcknowledged();
        ::close(writeFd_);
    }
    if (lockFd_ >= 0)
        ::close(lockFd_); // and with it the lock
}

QString FrameQueue::segmentPath(qint64 number) const
{
    // Ten digits with leading zeros, such as 0000000012.seg, make the order by name in scan() the
    // order by number as well.
    return folder_ + QStringLiteral("/%1.seg").arg(number, 10, 10, QLatin1Char('0'));
}

bool FrameQueue::scan(QString *problem)
{
    static const QRegularExpression segmentName(QStringLiteral("^(\\d{10})\\.seg$"));
    const QStringList names = QDir(folder_).entryList({QStringLiteral("*.seg")}, QDir::Files, QDir::Name);
    for (const QString &n : names) {
        const QRegularExpressionMatch m = segmentName.match(n);
        if (m.hasMatch())
            segments_.push_back(Segment{m.captured(1).toLongLong(), 0, 0, 0, true});
    }
    for (Segment &s : segments_)
        scanSegment(s);
    // Counted in a second pass, since an acknowledgement in a later segment can cover frames of an
    // earlier one.
    for (const Segment &s : segments_)
        pending_ += unacknowledgedIn(s);
    writtenAckedSeq_ = ackedSeq_;
    // Set before the deletion below, because removeSegment() moves the cursor on when its segment
    // goes.
    if (!segments_.empty())
        cursor_ = {segments_.front().number, 0};
    // Left over by a run that ended before it could delete them.
    deleteAcknowledged();
    if (!segments_.empty() && segments_.back().appendable) {
        writeFd_ = ::open(QFile::encodeName(segmentPath(segments_.back().number)).constData(),
                          O_WRONLY | O_APPEND | O_CLOEXEC);
        if (writeFd_ >= 0)
            return true;
    }
    if (!startSegment()) {
        *problem = problem_;
        return false;
    }
    return true;
}

// Walks the records from the start and stops at the first that is not whole. The segment's size
// then covers just the readable part, and next() does not read past it. Acknowledged and last seqs
// are taken as maxima over all segments.
void FrameQueue::scanSegment(Segment &s)
{
    const QString path = segmentPath(s.number);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        notes_
            << QStringLiteral("cannot read the queue file %1: %2; it is left as it is").arg(path, file.errorString());
        s.appendable = false;
        return;
    }
    const QByteArray data = file.readAll();
    file.close();
    qint64 pos = 0;
    Parse outcome = Parse::Whole;
    while (pos < data.size()) {
        Parsed r;
        outcome = parse(data.constData() + pos, data.size() - pos, &r);
        // A checksum that fails on the very last record is a write cut short
        // in its middle.
        if (outcome == Parse::Damaged && data.size() - pos >= kHeaderBytes) {
            // For example, a last record whose header gives 70 bytes of payload and whose 82 bytes
            // end exactly at the end of the file counts as cut short, even though its checksum
            // fails.
            const qint64 len = kHeaderBytes + static_cast<qint64>(get(data.constData() + pos + 4, 4));
            if (pos + len == data.size() && data[pos] == 'V' && data[pos + 1] == 'Q')
                outcome = Parse::Short;
        }
        if (outcome != Parse::Whole)
            break;
        if (r.type == kAckRecord) {
            ackedSeq_ = std::max(ackedSeq_, r.acked);
            lastSeq_ = std::max(lastSeq_, r.last);
        } else {
            // firstSeq 0 stands for a segment without frames, so seqs have to start above 0.
            if (s.firstSeq == 0)
                s.firstSeq = r.frame.seq;
            s.lastSeq = std::max(s.lastSeq, r.frame.seq);
            lastSeq_ = std::max(lastSeq_, r.frame.seq);
        }
        pos += r.length;
    }
    s.size = pos;
    if (pos == data.size())
        return;
    ++damaged_;
    QFile cut(path);
    if (outcome == Parse::Short) {
        if (cut.resize(pos)) {
            notes_ << QStringLiteral("the queue file %1 ends in a record cut short (%2 bytes); it was skipped")
                          .arg(path, QString::number(data.size() - pos));
        } else {
            // A record appended behind the remnant would be lost to the next scan, which stops
            // there. New frames go to a new segment instead.
            s.appendable = false;
            notes_ << QStringLiteral("the queue file %1 ends in a record cut short; it was skipped").arg(path);
        }
        return;
    }
    // The frames before the damage are good; what follows cannot be told
    // apart from junk, and is kept aside for whoever wants to look.
    QString aside = path + QStringLiteral(".damaged");
    for (int i = 2; QFileInfo::exists(aside); ++i)
        aside = path + QStringLiteral(".damaged-%1").arg(i);
    QString error;
    // The order matters: the tail is cut off only after its copy has been saved.
    if (saveFileChecked(aside, data.mid(pos), &error) && cut.resize(pos)) {
        notes_ << QStringLiteral("the queue file %1 is damaged at byte %2: the frames before it are sent, the %3 "
                                 "bytes from there on were set aside in %4")
                      .arg(path, QString::number(pos), QString::number(data.size() - pos), aside);
    } else {
        s.appendable = false;
        notes_ << QStringLiteral("the queue file %1 is damaged at byte %2: the frames before it are sent, the rest "
                                 "is left in place (%3)")
                      .arg(path, QString::number(pos), error.isEmpty() ? cut.errorString() : error);
    }
}

qint64 FrameQueue::unacknowledgedIn(const Segment &s) const
{
    // A segment's frames have consecutive seqs: every frame is stored, and
    // a run after a restart goes on from the last seq stored.
    if (s.firstSeq == 0 || s.lastSeq <= ackedSeq_)
        return 0;
    // With frames 1 to 100 and 40 acknowledged this gives 60; with nothing acknowledged firstSeq -
    // 1 is 0, and all 100 count.
    return s.lastSeq - std::max(ackedSeq_, s.firstSeq - 1);
}

bool FrameQueue::startSegment()
{
    const qint64 number = segments_.empty() ? 1 : segments_.back().number + 1;
    const QString path = segmentPath(number);
    // O_EXCL refuses a file that already has this number, so records of unknown content are not
    // added to.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem_ = QStringLiteral("cannot write the queue file %1: %2").arg(path, systemError());
        return false;
    }
    // The first record tells what the deleted segments before it knew.
    const QByteArray first = ackRecord(ackedSeq_, lastSeq_);
    if (!writeAll(fd, first)) {
        problem_ = QStringLiteral("cannot write the queue file %1: %2").arg(path, systemError());
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
        return false;
    }
    // The old descriptor is given up only when the new segment has its first record; a failure
    // above leaves the queue's state as it was, apart from problem_.
    if (writeFd_ >= 0)
        ::close(writeFd_);
    writeFd_ = fd;
    segments_.push_back(Segment{number, first.size(), 0, 0, true});
    writtenAckedSeq_ = ackedSeq_;
    if (segments_.size() == 1)
        cursor_ = {number, 0};
    return true;
}

bool FrameQueue::writeRecord(const QByteArray &rec)
{
    Segment &s = segments_.back();
    if (!writeAll(writeFd_, rec)) {
        // s.size still gives the end of the last good record here. If the cut below fails too, the
        // segment takes no more records and append() moves to a new one.
        problem_ = QStringLiteral("cannot write the queue file %1: %2").arg(segmentPath(s.number), systemError());
        // What part of it went in is taken back, so the next record starts
        // where a reader expects one.
        if (::ftruncate(writeFd_, s.size) != 0)
            s.appendable = false;
        return false;
    }
    s.size += rec.size();
    return true;
}

qint64 FrameQueue::bytes() const
{
    qint64 n = 0;
    for (const Segment &s : segments_)
        n += s.size;
    return n;
}

bool FrameQueue::append(const QueuedFrame &frame)
{
    const QByteArray rec = frameRecord(frame);
    // The test of firstSeq lets a segment holding nothing but acknowledgements take a frame
    // whatever its size, so each segment started for space gets at least one before the next.
    if (writeFd_ < 0 || !segments_.back().appendable ||
        (segments_.back().size + rec.size() > segmentLimit_ && segments_.back().firstSeq != 0)) {
        if (!startSegment())
            return false;
    }
    // Room is made before the write. The newest segment is not dropped, so the limit can be
    // exceeded when that one alone is too large.
    while (bytes() + rec.size() > limit_ && segments_.size() > 1)
        dropOldest();
    const qint64 at = segments_.back().size;
    if (!writeRecord(rec))
        return false;
    Segment &s = segments_.back();
    if (s.firstSeq == 0)
        s.firstSeq = frame.seq;
    s.lastSeq = std::max(s.lastSeq, frame.seq);
    lastSeq_ = std::max(lastSeq_, frame.seq);
    ++pending_;
    // Remembers the frame and its place, so that next() can hand it out from memory when the
    // reader keeps up with the writer.
    lastAt_ = {s.number, at};
    lastLength_ = rec.size();
    last_ = frame;
    return true;
}

// Takes the oldest segment away, with frames that were not yet acknowledged. With frames 1 to 100,
// 40 acknowledged and 41 to 50 handed out, 60 leave pending_; 50 count as overflowed and 10 go to
// handedGone_ until their fate is known.
void FrameQueue::dropOldest()
{
    const Segment &s = segments_.front();
    qint64 handedHere = 0;
    for (const Handed &h : handed_)
        handedHere += h.at.segment == s.number;
    const qint64 unacknowledged = unacknowledgedIn(s);
    // Those on their way may still arrive; if their connection is lost,
    // rewind() counts them.
    overflowed_ += unacknowledged - handedHere;
    pending_ -= unacknowledged;
    handedGone_ += handedHere;
    removeSegment(0);
}

// Erasing shifts the segments, so pointers and references to them no longer hold after this call.
void FrameQueue::removeSegment(size_t index)
{
    const qint64 number = segments_[index].number;
    if (readSegment_ == number) {
        readSegment_ = -1;
        readBuf_.clear();
    }
    ::unlink(QFile::encodeName(segmentPath(number)).constData());
    segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(index));
    if (cursor_.segment == number && !segments_.empty())
        cursor_ = {segments_.front().number, 0};
}

FrameQueue::Segment *FrameQueue::segment(qint64 number)
{
    for (Segment &s : segments_)
        if (s.number == number)
            return &s;
    return nullptr;
}

bool FrameQueue::readAt(const Position &at, QByteArray *rec)
{
    const auto covered = [&](qint64 n) {
        // The window must hold all n bytes from the offset. A record that crosses its end, or was
        // appended since the read, causes a new read that starts at that record.
        return readSegment_ == at.segment && at.offset >= readStart_ && at.offset + n <= readStart_ + readBuf_.size();
    };
    const auto fill = [&](qint64 n) {
        QFile f(segmentPath(at.segment));
        if (!f.open(QIODevice::ReadOnly) || !f.seek(at.offset))
            return false;
        readBuf_ = f.read(std::max(n, kReadWindow));
        readSegment_ = at.segment;
        readStart_ = at.offset;
        return true;
    };
    // The header is fetched first because it holds the length; then the same check is made for the
    // whole record.
    if (!covered(kHeaderBytes) && !fill(kHeaderBytes))
        return false;
    if (!covered(kHeaderBytes))
        return false;
    const char *p = readBuf_.constData() + (at.offset - readStart_);
    const qint64 len = kHeaderBytes + static_cast<qint64>(get(p + 4, 4));
    if (len > kHeaderBytes + kMaxPayload)
        return false;
    if (!covered(len) && (!fill(len) || !covered(len)))
        return false;
    *rec = readBuf_.mid(at.offset - readStart_, len);
    return true;
}

// Hands out the next unacknowledged frame and moves the cursor past it; false means there is none
// for now. A handed frame stays in pending_ until acknowledge().
bool FrameQueue::next(QueuedFrame *out)
{
    while (!segments_.empty()) {
        Segment *s = segment(cursor_.segment);
        if (!s) {
            if (cursor_.segment > segments_.back().number)
                return false;
            cursor_ = {segments_.front().number, 0};
            continue;
        }
        // Compared with the size of the checked records, not with the file's end, so a remnant of
        // a failed write is not read.
        if (cursor_.offset >= s->size) {
            if (s == &segments_.back())
                return false;
            cursor_ = {(s + 1)->number, 0};
            continue;
        }
        const Position at = cursor_;
        Parsed r;
        if (at.segment == lastAt_.segment && at.offset == lastAt_.offset) {
            r.type = kFrameRecord;
            r.frame = last_;
            r.length = lastLength_;
        } else {
            QByteArray rec;
            if (!readAt(at, &rec) || parse(rec.constData(), rec.size(), &r) != Parse::Whole) {
                // Written by this program and checked on opening: the disk
                // itself gave way. The rest of the segment is skipped.
                ++damaged_;
                qint64 handedHere = 0, lastHanded = s->firstSeq - 1;
                for (const Handed &h : handed_) {
                    if (h.at.segment == s->number) {
                        ++handedHere;
                        lastHanded = std::max(lastHanded, h.seq);
                    }
                }
                // Frames already handed out can still be acknowledged, so just the others leave
                // pending_. With 101 to 200 stored, 101 to 130 handed out and 131 unreadable, 100
                // - 30 = 70 are given up.
                pending_ -= unacknowledgedIn(*s) - handedHere;
                // Ends the segment at the last frame handed out, 130 in that case, so that
                // unacknowledgedIn() agrees with pending_ from here on. With the size cut to the
                // cursor, the next pass leaves this segment.
                s->lastSeq = std::max(lastHanded, ackedSeq_);
                s->size = at.offset;
                s->appendable = false;
                problem_ = QStringLiteral("cannot read the queue file %1 at byte %2")
                               .arg(segmentPath(at.segment), QString::number(at.offset));
                continue;
            }
        }
        cursor_.offset += r.length;
        // Acknowledgement records lie between the frames, and after a restart the cursor starts at
        // a segment's beginning, where frames may be acknowledged already.
        if (r.type != kFrameRecord || r.frame.seq <= ackedSeq_)
            continue;
        handed_.push_back({r.frame.seq, at});
        *out = r.frame;
        return true;
    }
    return false;
}

// Takes back the latest next(), for a frame that was not sent after all: the cursor returns to it
// and it no longer waits for an acknowledgement.
void FrameQueue::unhandLast()
{
    if (handed_.empty())
        return;
    cursor_ = handed_.back().at;
    if (cursor_.segment < segments_.front().number) {
        --handedGone_;
        cursor_ = {segments_.front().number, 0};
    }
    handed_.pop_back();
}

// `count` is a number of frames, not a seq, and applies to the oldest handed out: with 7, 8 and 9
// on their way, a count of 2 confirms 7 and 8. Any excess is ignored.
void FrameQueue::acknowledge(qint64 count)
{
    const qint64 first = segments_.empty() ? 0 : segments_.front().number;
    for (; count > 0 && !handed_.empty(); --count) {
        const Handed h = handed_.front();
        handed_.pop_front();
        // dropOldest() has already taken the frames of a deleted segment out of pending_;
        // subtracting them again would make it too low.
        if (h.at.segment < first)
            --handedGone_;
        else
            --pending_;
        ackedSeq_ = std::max(ackedSeq_, h.seq);
    }
    deleteAcknowledged();
}

void FrameQueue::deleteAcknowledged()
{
    // The newest segment stays: appends go there.
    while (segments_.size() > 1 && segments_.front().lastSeq <= ackedSeq_ &&
           (handed_.empty() || handed_.front().at.segment != segments_.front().number))
        removeSegment(0);
}

// Forgets what was handed out and starts again at the oldest such frame: with 7, 8 and 9
// unconfirmed, next() gives 7 again. A receiver may therefore get a frame twice.
void FrameQueue::rewind()
{
    if (handed_.empty())
        return;
    Position back = handed_.front().at;
    // Frames whose segment has been dropped cannot be handed out again, so they now count as lost.
    overflowed_ += handedGone_;
    handedGone_ = 0;
    handed_.clear();
    if (!segments_.empty() && back.segment < segments_.front().number)
        back = {segments_.front().number, 0};
    cursor_ = back;
}

// Stores the acknowledged seq if it has changed. After a crash, frames acknowledged since the last
// such record and still on disk are handed out once more. True also covers the case where there is
// no segment to write to.
bool FrameQueue::writeAcknowledged()
{
    if (ackedSeq_ == writtenAckedSeq_ || writeFd_ < 0 || segments_.empty() || !segments_.back().appendable)
        return true;
    if (!writeRecord(ackRecord(ackedSeq_, lastSeq_)))
        return false;
    writtenAckedSeq_ = ackedSeq_;
    return true;
}
