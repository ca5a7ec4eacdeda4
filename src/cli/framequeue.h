// One sensor's frames on disk while the broker has not acknowledged them:
// every frame is appended before it is sent, so neither a broker that is
// away nor a publisher killed in the middle loses one.
//
// The queue is a folder of segment files, each a run of records with a
// checksum each. A frame record holds the frame as plain values (not as the
// message it goes out as), so that any encoder can send it later with its
// own time. Acknowledgements are appended as records too, now and then;
// a segment all of whose frames were acknowledged is deleted. Nothing is
// ever rewritten in place, so a record cut short by a kill or a power loss
// is the last one of its file, and is skipped and counted on opening.
#pragma once

#include "cli/payloads.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

struct QueuedFrame {
    QByteArray time;    // ISO 8601 with its offset, as the reply came
    qint64 epochMs = 0; // the same instant in ms since 1970 UTC
    FrameValues values;
    qint64 seq = 0;
    int calcmode = -1;
};

// The instant of an ISO 8601 time as isoTimestamp() writes it; 0 when the
// text is no such time.
qint64 epochMsOf(const QByteArray &isoTime);

// "1G", "512M", "64K", "1GiB", "1048576": bytes, in powers of 1024; -1 when
// the text is no size.
qint64 parseQueueSize(const QString &text);

// $XDG_STATE_HOME/VANTOR-Scope/queue (~/.local/state/VANTOR-Scope/queue
// without it).
QString defaultQueueDir();

class FrameQueue
{
  public:
    struct Position {
        qint64 segment = 0; // the number in the segment's file name
        qint64 offset = 0;
    };

    // The queue of the sensor `name` under the topic prefix `prefix`, in a
    // folder of its own inside `dir` (both made when missing), holding at
    // most about `limitBytes`. Null with *problem set when the folder cannot
    // be made or written, or another publisher holds this queue.
    static std::unique_ptr<FrameQueue> open(const QString &dir, const QString &prefix, const QString &name,
                                            qint64 limitBytes, QString *problem);
    ~FrameQueue();
    FrameQueue(const FrameQueue &) = delete;
    FrameQueue &operator=(const FrameQueue &) = delete;

    // Stores the frame behind all others. When the queue would grow past
    // its limit, its oldest segment goes first, its frames counted in
    // overflowed(). False when the write failed (problem() says why); the
    // frame is not stored then.
    bool append(const QueuedFrame &frame);
    // The oldest stored frame not handed out yet, now handed out.
    bool next(QueuedFrame *out);
    // The last frame next() handed out is to be handed out again first.
    void unhandLast();
    // The oldest `count` frames handed out reached the broker.
    void acknowledge(qint64 count);
    // Every frame handed out and not acknowledged is to be handed out
    // again, in order (the connection they went out on was lost).
    void rewind();
    // Writes down how far the frames were acknowledged, if that moved since
    // the last time; a kill before it only sends those frames again.
    bool writeAcknowledged();

    // Frames stored and not acknowledged.
    qint64 pending() const { return pending_; }
    // Frames handed out and not acknowledged: inFlight() all of them, as
    // the broker connection counts them; handedOut() those still stored.
    qint64 inFlight() const { return static_cast<qint64>(handed_.size()); }
    qint64 handedOut() const { return inFlight() - handedGone_; }
    bool hasUnsent() const { return pending_ > handedOut(); }
    // The highest seq ever stored, also of frames acknowledged and gone.
    qint64 lastSeq() const { return lastSeq_; }
    // Frames given up because the queue was full.
    qint64 overflowed() const { return overflowed_; }
    // Records skipped on opening: cut short at the end of a file, or
    // damaged (then the rest of that file is set aside).
    qint64 damaged() const { return damaged_; }
    qint64 bytes() const;
    qint64 limitBytes() const { return limit_; }
    QString folder() const { return folder_; }
    QString problem() const { return problem_; }
    // What opening found that the operator should hear of.
    QStringList notes() const { return notes_; }

  private:
    struct Segment {
        qint64 number = 0;
        qint64 size = 0;     // bytes of whole records
        qint64 firstSeq = 0; // of its frames; 0: none
        qint64 lastSeq = 0;
        bool appendable = true;
    };
    struct Handed {
        qint64 seq;
        Position at;
    };

    FrameQueue() = default;
    bool scan(QString *problem);
    void scanSegment(Segment &s);
    QString segmentPath(qint64 number) const;
    bool startSegment();
    bool writeRecord(const QByteArray &record);
    void dropOldest();
    void removeSegment(size_t index);
    void deleteAcknowledged();
    Segment *segment(qint64 number);
    qint64 unacknowledgedIn(const Segment &s) const;
    bool readAt(const Position &at, QByteArray *record);

    QString folder_;
    int lockFd_ = -1;
    int writeFd_ = -1;
    qint64 limit_ = 0;
    qint64 segmentLimit_ = 0;
    std::vector<Segment> segments_;
    Position cursor_;
    std::deque<Handed> handed_;
    qint64 handedGone_ = 0; // of handed_: in segments dropped meanwhile
    qint64 pending_ = 0;
    qint64 lastSeq_ = 0;
    qint64 ackedSeq_ = 0;
    qint64 writtenAckedSeq_ = 0;
    qint64 overflowed_ = 0;
    qint64 damaged_ = 0;
    QString problem_;
    QStringList notes_;
    // What next() reads through: a window of one segment's bytes.
    qint64 readSegment_ = -1;
    qint64 readStart_ = 0;
    QByteArray readBuf_;
    // The frame append() stored last, so that sending it at once needs no
    // read back.
    Position lastAt_{-1, -1};
    qint64 lastLength_ = 0;
    QueuedFrame last_;
};
