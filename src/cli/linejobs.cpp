/*
 * Runs one command on several sensors side by side in one event loop. RunLineJob makes a SensorJob
 * for each place, starts them, waits until the last has ended and folds their results into one
 * status. A SensorJob is a chain of callbacks: open the link, ask for the version, then the
 * command's reads and writes, each a Transaction whose end starts the next step. Reading the
 * EEPROM goes through the RAM, so the RAM is read first and written back after. A chain finishes
 * in end(), which closes the link and counts the job off.
 */
#include "cli/linejobs.h"

#include "cli/changes.h"
#include "cli/descriptors.h"
#include "cli/linkfaults.h"
#include "cli/stopsignals.h"
#include "core/base.h"
#include "core/calibration.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/inputfile.h"
#include "core/link.h"
#include "core/scan.h"
#include "core/sensor.h"
#include "core/sensorconfig.h"
#include "core/transaction.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QObject>

#include <algorithm>
#include <memory>
#include <vector>

namespace cli
{

using backup::Image;
using onlyitems::Frames;

bool loadLineConfiguration(const QString &file, LineConfiguration &out, QString *error)
{
    out.shown = file == QLatin1String("-") ? QStringLiteral("<stdin>") : file;
    QFile f;
    QString why;
    const bool opened = file == QLatin1String("-") ? f.open(stdin, QIODevice::ReadOnly) : openInputFile(f, file, &why);
    if (!opened) {
        *error = QStringLiteral("cannot read %1: %2").arg(out.shown, why.isEmpty() ? f.errorString() : why);
        return false;
    }
    // A backup is some ten kilobytes; a wrong name such as a device is not
    // read forever.
    constexpr qint64 kLimit = 1 << 20;
    // One byte more than the limit is asked for, so that size tells the cases apart: 1048576 bytes
    // pass, 1048577 mean that the file is longer than allowed.
    out.bytes = f.read(kLimit + 1);
    if (out.bytes.size() > kLimit) {
        *error = QStringLiteral("%1 is far too large to be a backup or parameter file").arg(out.shown);
        return false;
    }
    LineFault fault;
    // The content decides the format, not the file's name. Either parser fills `fault` when it
    // gives nothing, and both failures meet in the message below.
    if (backup::isParameterFile(out.bytes)) {
        if (const auto image = backup::parseParameterFile(out.bytes, &fault)) {
            out.image = *image;
            return true;
        }
    } else {
        out.backup = backup::parse(out.bytes, &fault);
        if (out.backup)
            return true;
    }
    *error = QStringLiteral("%1:%2: %3").arg(out.shown).arg(fault.line).arg(fault.reason);
    return false;
}

namespace
{

const QString kUnchanged = QStringLiteral("the sensor was not changed");

Frames allFrames()
{
    return onlyitems::framesOf(onlyitems::all());
}

// The words the frames carry: what a partial read or write knows of.
onlyitems::Words wordsOf(const Frames &f)
{
    // A frame carries its words together, so a row is in or out as a whole. The inner loop
    // includes kRowWords itself: a row has kRowWords + 1 words in the image.
    onlyitems::Words w;
    for (int i = 0; i < frame::kGeneralWords; ++i)
        w.set(static_cast<size_t>(i), f.general);
    for (int r = 0; r < frame::kRows; ++r)
        for (int j = 0; j <= frame::kRowWords; ++j)
            w.set(static_cast<size_t>(frame::rowWordIndex(r, j)), f.rows[static_cast<size_t>(r)]);
    return w;
}

// `image` with every word the frames do not carry taken from `rest`.
Image within(const Image &image, const Frames &f, const Image &rest = {})
{
    // With no `rest` the words outside the frames become 0. Two images put through this with the
    // same frames can therefore differ only in words that were really transferred.
    return onlyitems::merge(rest, image, wordsOf(f));
}

QString frameName(const TransferStop &stop)
{
    switch (stop.step) {
    case TransferStop::General: return QStringLiteral("the general parameters");
    case TransferStop::Row: return QStringLiteral("row %1").arg(stop.row);
    case TransferStop::Load: return QStringLiteral("the EEPROM load");
    case TransferStop::Store: return QStringLiteral("the EEPROM store");
    case TransferStop::Factors: return QStringLiteral("the calibration factors");
    case TransferStop::None:
    case TransferStop::StopSending:
    case TransferStop::Version:
    case TransferStop::TableStart:
    case TransferStop::TableBlock: break;
    }
    // The steps not named above share this text; of the exchanges here that is the version
    // request.
    return QStringLiteral("the version request");
}

// What the RAM holds of the file after a write of `frames` that ended at
// `stop`: the frames before it were echoed.
QString heldAfterStop(const Frames &frames, const TransferStop &stop, bool store)
{
    const QString notStored = store ? QStringLiteral("; nothing was stored in the EEPROM") : QString();
    // A stop is honoured before the store is sent, so the EEPROM is untouched. After a failure the
    // store may have been carried out without its echo arriving, so neither content can be
    // promised.
    if (stop.step == TransferStop::Store)
        return stop.interrupted
                   ? QStringLiteral("the sensor's RAM holds the file; nothing was stored in the EEPROM")
                   : QStringLiteral("the sensor's RAM holds the file; the EEPROM may hold it or what it held before");
    // Rows go out in rising order, so the chosen rows below the failed one were echoed. With rows
    // 2, 3 and 5 chosen and a failure at row 5, rows 2 and 3 are confirmed.
    std::array<bool, frame::kRows> confirmed{};
    if (stop.step == TransferStop::Row)
        for (int r = 0; r < stop.row && r < frame::kRows; ++r)
            confirmed[static_cast<size_t>(r)] = frames.rows[static_cast<size_t>(r)];
    const QString rows = onlyitems::rowsText(confirmed);
    // The general frame goes first: a sensor that holds rows of the file
    // holds its general parameters too.
    if (!rows.isEmpty())
        return QStringLiteral("the sensor's RAM holds %1 of the file").arg(rows) + notStored;
    // The first chosen row failed, but the general frame before it was echoed.
    if (stop.step == TransferStop::Row && frames.general)
        return QStringLiteral("the sensor's RAM holds the general parameters of the file") + notStored;
    // Nothing was confirmed and the stop came before the next frame went out, so nothing has
    // reached the sensor.
    if (stop.interrupted)
        return kUnchanged;
    // A frame whose echo failed may still have been taken over by the sensor, hence "may hold".
    return QStringLiteral("the sensor's RAM may hold %1 of the file, and is otherwise as it was").arg(frameName(stop)) +
           notStored;
}

QStringList prefixed(const QString &name, const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        out << name + QStringLiteral(": ") + l;
    return out;
}

QString values(int n)
{
    return QStringLiteral("%1 value%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

// One sensor's run of the job, from opening the link to its summary line. It holds one transaction
// at a time, and each step starts the next from its callback, so the sensors take turns in the
// event loop without waiting for each other. It ends once: the first call of end() fixes result
// and text, and later ones are ignored.
class SensorJob : public QObject
{
  public:
    // Different comes from diff alone. Trouble is a link that did not open or a diff that could
    // not be carried out; RunLineJob counts it with Failed.
    enum Result { Ok, Different, Failed, Trouble, Stopped };

    SensorJob(const SensorPlace &place, const LineJob &job)
        : place_(place), job_(job), sensor_(std::make_unique<Sensor>())
    {
        link().setReportStatus(false);
        // A TCP link answers here, from the event loop; a serial link is opened inside start() and
        // does not use this.
        connect(&link(), &SensorLink::tcpOpened, this, [this](bool ok) {
            if (!ok) {
                fail(cli::WithDescriptorShortage(openProblem(link(), place_, kConnectTimeoutMs)), Trouble);
                return;
            }
            opened();
        });
    }
    ~SensorJob() override
    {
        // The transaction works on the sensor's link, so it goes before the link is closed.
        tx_.reset();
        link().close();
    }

    // May end the job before it returns: a serial device that does not open calls fail(), and with
    // it onDone, from in here. RunLineJob must have counted its jobs and set onDone before calling
    // this.
    void start()
    {
        aimLink(link(), place_);
        if (place_.kind == SensorPlace::Tcp) {
            link().startTCP(kConnectTimeoutMs);
            return;
        }
        link().initRS232();
        if (link().ret < 0) {
            fail(cli::WithDescriptorShortage(openProblem(link(), place_, 0)), Trouble);
            return;
        }
        opened();
    }

    bool done() const { return done_; }
    Result result() const { return result_; }
    const SensorPlace &place() const { return place_; }
    QStringList lines() const { return QStringList{summary_} + details_; }
    // Runs from the first readFrames or writeFrames to the end of the job; opening, the version
    // and the factors request are not in it. It is 0 when no parameters were transferred.
    double transferSeconds() const { return transferStart_ < 0 ? 0 : transferEnd_ - transferStart_; }
    std::function<void()> onDone;

  private:
    using Then = std::function<void(const QByteArray &reply)>;
    using OnFailure = std::function<void(const TransferStop &)>;

    SensorLink &link() { return sensor_->link(); }

    int stopSignal() const { return job_.stopSignal ? job_.stopSignal() : 0; }

    void end(const QString &summary, Result result)
    {
        // The first ending stands; a later one would count the job off twice in RunLineJob.
        if (done_)
            return;
        transferEnd_ = Timer();
        summary_ = place_.name + QStringLiteral(": ") + summary;
        result_ = result;
        done_ = true;
        link().close();
        // Comes last because it may quit the event loop, and the result must be complete by then.
        if (onDone)
            onDone();
    }
    void fail(const QString &why, Result result = Failed) { end(why, result); }

    // Why a step failed, in the words the one-sensor commands use.
    QString why(const TransferStop &stop, bool writing)
    {
        if (stop.interrupted && stopSignal() != 0)
            return QStringLiteral("stopped by %1").arg(StopSignals::name(stopSignal()));
        // These two reasons come from the comparison of a reply, not from the link, so the link's
        // own last failure would not explain them.
        if (stop.reason == QLatin1String("echo differs") || stop.reason == QLatin1String("wrong reply"))
            return stop.reason;
        const bool frameStep = stop.step == TransferStop::General || stop.step == TransferStop::Row;
        const QString what = frameStep
                                 ? (writing ? QStringLiteral("writing ") : QStringLiteral("reading ")) + frameName(stop)
                                 : frameName(stop);
        // A serial adapter pulled out takes its device file with it. Saying so tells more than the
        // failed exchange it caused.
        if (place_.kind == SensorPlace::Serial && !QFile::exists(place_.device))
            return QStringLiteral("the serial device %1 went away during %2").arg(place_.device, what);
        return exchangeProblem(link(), what);
    }
    Result failedResult(const TransferStop &stop) const
    {
        // A stop by signal is kept apart from a failure, because it gives the whole run its own
        // status and does not put the sensor among the failed ones.
        if (stop.interrupted && stopSignal() != 0)
            return Stopped;
        return job_.command == LineCommand::Diff ? Trouble : Failed;
    }
    // A failure before anything was written.
    void failUnchanged(const TransferStop &stop, bool writing = false)
    {
        // For steps that leave the sensor's parameters alone, such as the version request and
        // reads of the RAM. After a load or a write the added words would not be true.
        fail(stoppedOutcome(stop, why(stop, writing)) + QStringLiteral("; ") + kUnchanged, failedResult(stop));
    }

    void transact(std::unique_ptr<Transaction> t, Then then, OnFailure failed)
    {
        // The job owns the running transaction; setting tx_ replaces an earlier one, so the steps
        // are chained and not overlapped.
        tx_ = std::move(t);
        connect(tx_.get(), &Transaction::finished, this,
                [this, then = std::move(then), failed = std::move(failed)](bool ok, const TransferStop &stop) {
                    // It is deleted once its signal has returned.
                    Transaction *ended = tx_.release();
                    // tx_ is already empty here, so `then` or `failed` can put the next
                    // transaction into it. The ended one lives until control is back in the event
                    // loop, which keeps its reply readable below.
                    ended->deleteLater();
                    if (ok)
                        then(ended->reply());
                    else
                        failed(stop);
                });
        if (!tx_->start()) {
            tx_.reset();
            TransferStop busy;
            busy.reason = exchangeFailureText(ExchangeFailure::Busy);
            failed(busy);
        }
    }

    // The frames into the sensor's variables; after `load`, from its EEPROM.
    void readFrames(const Frames &f, bool load, std::function<void(const Image &)> then, OnFailure failed)
    {
        // Set by the first transfer and kept by the later ones, so the time spans the whole chain.
        if (transferStart_ < 0)
            transferStart_ = Timer();
        auto t = std::make_unique<Transaction>(*sensor_);
        // After this step the sensor's RAM holds the EEPROM's values, and the reads that follow
        // fetch those. The caller has to have saved the RAM and must write it back.
        if (load) {
            Transaction::Step st = EchoStep(frame::kLoadEeprom, 0, TransferStop::Load);
            st.stopCheck = true;
            t->add(st);
        }
        if (f.general) {
            Transaction::Step st = ReadStep(frame::kReadGeneral, 0, TransferStop::General);
            st.stopCheck = true;
            t->add(st);
        }
        for (int r = 0; r < frame::kRows; ++r) {
            if (!f.rows[static_cast<size_t>(r)])
                continue;
            Transaction::Step st = ReadStep(frame::kReadRow, static_cast<uint16_t>(r), TransferStop::Row, r);
            st.stopCheck = true;
            t->add(st);
        }
        transact(
            std::move(t),
            [this, then = std::move(then)](const QByteArray &) {
                // The whole parameter block is copied, also words of frames that were not read,
                // which hold whatever the Sensor object had. Callers that read a part mask the
                // image with within().
                CopyVarsToPP(*sensor_);
                Image image{};
                std::copy(sensor_->pp, sensor_->pp + frame::kParaWords, image.begin());
                then(image);
            },
            std::move(failed));
    }

    // The frames of `image`, each echo-checked, and with `store` the RAM
    // stored in the EEPROM after them. A write-back is not stopped.
    void writeFrames(const Image &image, const Frames &f, bool store, bool stoppable, std::function<void()> then,
                     OnFailure failed)
    {
        if (transferStart_ < 0)
            transferStart_ = Timer();
        auto t = std::make_unique<Transaction>(*sensor_);
        // The image is put into the sensor's parameters when the transaction begins, because reads
        // use the same array and would otherwise leave their values to be sent.
        t->setOnBegin([image](Sensor &s) { std::copy(image.begin(), image.end(), s.pp); });
        if (f.general) {
            Transaction::Step st = EchoStep(frame::kWriteGeneral, 0, TransferStop::General);
            st.stopCheck = stoppable;
            t->add(st);
        }
        for (int r = 0; r < frame::kRows; ++r) {
            if (!f.rows[static_cast<size_t>(r)])
                continue;
            Transaction::Step st = EchoStep(frame::kWriteRow, static_cast<uint16_t>(r), TransferStop::Row, r);
            st.stopCheck = stoppable;
            t->add(st);
        }
        if (store) {
            Transaction::Step st = EchoStep(frame::kStoreEeprom, 0, TransferStop::Store);
            st.stopCheck = stoppable;
            // Without this a missing echo would end the transaction before the pause, and the next
            // exchange could reach the sensor while it is still programming.
            st.goOnAfterFailure = true;
            t->add(st);
            // The time the sensor needs to program its EEPROM, whatever the echo was.
            Transaction::Step pause;
            pause.kind = Transaction::Step::Pause;
            pause.seconds = 0.5;
            t->add(pause);
        }
        transact(
            std::move(t), [then = std::move(then)](const QByteArray &) { then(); }, std::move(failed));
    }

    // The RAM, then the EEPROM through a load, then the RAM written back as
    // it was read.
    void readBoth(std::function<void(const Image &ram, const Image &eeprom)> then, const QString &before = kUnchanged)
    {
        // The first read is the only copy of the RAM once the load has run, so the load is not
        // sent until that read has succeeded.
        readFrames(
            allFrames(), false,
            [this, then, before](const Image &ram) {
                readFrames(
                    allFrames(), true,
                    [this, then, ram](const Image &eeprom) {
                        // Both images are handed on only after the RAM is back as it was; if the
                        // write-back fails, the job fails even though both reads went well.
                        writeBack(ram, [then, ram, eeprom] { then(ram, eeprom); }, {});
                    },
                    [this, ram, before](const TransferStop &stop) {
                        // The reason is worked out now: the write-back uses the same link and
                        // would replace its last failure.
                        const QString reason = stoppedOutcome(stop, why(stop, false));
                        const ExchangeFailure f = link().lastFailure();
                        // The load certainly did not reach the sensor when it was interrupted, the
                        // link was not open or the sending failed. The RAM is then as before and
                        // needs no write-back. With a missing or wrong echo the load may have
                        // taken place, so the RAM is written back.
                        const bool unsent =
                            stop.step == TransferStop::Load &&
                            (stop.interrupted || f == ExchangeFailure::NotOpen || f == ExchangeFailure::NotSent);
                        if (unsent) {
                            fail(reason + QStringLiteral("; ") + before, failedResult(stop));
                            return;
                        }
                        // Fixed before the write-back, so the job still ends with the result of
                        // the failed read when the write-back succeeds.
                        const Result r = failedResult(stop);
                        writeBack(
                            ram,
                            [this, reason, r] {
                                fail(reason + QStringLiteral("; the RAM was written back as it was"), r);
                            },
                            reason);
                    });
            },
            [this, before](const TransferStop &stop) {
                fail(stoppedOutcome(stop, why(stop, false)) + QStringLiteral("; ") + before, failedResult(stop));
            });
    }

    void writeBack(const Image &ram, std::function<void()> then, const QString &earlier)
    {
        // All frames, and not stoppable: Ctrl-C in the middle would leave the sensor running
        // partly on its EEPROM's values.
        writeFrames(ram, allFrames(), false, false, std::move(then), [this, earlier](const TransferStop &stop) {
            const QString failed =
                QStringLiteral("writing the RAM back %1; %2")
                    .arg(stoppedOutcome(stop, why(stop, true)), QLatin1String(sensorconfig::kRamHoldsEeprom));
            // When a failed read led here, its reason comes first and the failed write-back after
            // it, so neither is lost.
            fail(earlier.isEmpty() ? failed : earlier + QStringLiteral("; ") + failed, failedResult(stop));
        });
    }

    void opened()
    {
        // The version request stops the sensor's own sending first, which
        // would otherwise answer into the middle of the exchanges.
        transact(
            VersionRead(*sensor_),
            [this](const QByteArray &) {
                // An odd version reply fails only a backup, which records the version in its file.
                // The other commands go on with version_ empty.
                if (versionReplyProblem(link().version, frame::kBytes).isEmpty())
                    version_ = versionLine(link().version, frame::kBytes);
                else if (job_.command == LineCommand::Backup) {
                    fail(versionReplyProblem(link().version, frame::kBytes));
                    return;
                }
                // A signal that came during the version exchange is honoured here, before the
                // command's own first step.
                if (stopSignal() != 0) {
                    fail(QStringLiteral("stopped by %1; %2").arg(StopSignals::name(stopSignal()), kUnchanged), Stopped);
                    return;
                }
                switch (job_.command) {
                case LineCommand::Get: get(); return;
                case LineCommand::Backup: backupAll(); return;
                case LineCommand::Diff: diff(); return;
                case LineCommand::Send:
                case LineCommand::Restore: write(); return;
                }
            },
            [this](const TransferStop &stop) { failUnchanged(stop); });
    }

    void keep(const backup::Backup &b)
    {
        // A file that cannot be written fails this sensor alone; the others go on.
        const LineJob::Kept k = job_.keep ? job_.keep(place_, b) : LineJob::Kept{};
        end(k.text, k.ok ? Ok : Failed);
    }

    void get()
    {
        if (job_.eeprom) {
            readBoth([this](const Image &, const Image &eeprom) {
                backup::Backup b;
                // The keeper writes b.ram, so the EEPROM's values travel in that field.
                b.ram = eeprom;
                keep(b);
            });
            return;
        }
        readFrames(
            allFrames(), false,
            [this](const Image &ram) {
                backup::Backup b;
                b.ram = ram;
                keep(b);
            },
            [this](const TransferStop &stop) { failUnchanged(stop); });
    }

    void backupAll()
    {
        // The factors are read before the EEPROM load, so a failure here can still say that the
        // sensor was not changed. Ram and eeprom are filled in at the end by readBoth, and keep()
        // sees a complete backup.
        transact(
            FactorRead(*sensor_),
            [this](const QByteArray &reply) {
                backup::Backup b;
                // The size is tested first because the decoder reads a whole frame from the raw
                // pointer.
                if (reply.size() < frame::kBytes ||
                    !DecodeFactorReply(reinterpret_cast<const uint8_t *>(reply.constData()), b.factors)) {
                    fail(QStringLiteral("the reply to the calibration factors request is not one; ") + kUnchanged);
                    return;
                }
                b.version = version_;
                b.attributes = job_.attributes;
                b.notes << QStringLiteral("made %1 by vantor-cli from the sensor %2 at %3")
                               .arg(QDateTime::currentDateTime().toString(Qt::ISODate), place_.name, place_.where());
                readBoth([this, b](const Image &ram, const Image &eeprom) mutable {
                    b.ram = ram;
                    b.eeprom = eeprom;
                    keep(b);
                });
            },
            [this](const TransferStop &stop) { failUnchanged(stop); });
    }

    void diff()
    {
        const auto compare = [this](const Image &held, const Frames &f) {
            // The file's section that matches the memory compared: its EEPROM values against the
            // EEPROM, its RAM values against the RAM.
            const Image theirs = job_.diffEeprom ? job_.config.eeprom() : job_.config.ram();
            // Only the chosen words count; the others are taken as equal.
            const Image other = onlyitems::merge(within(held, f), theirs, job_.items);
            // Frames are coarser than the choice. With one word of row 3 chosen the whole row is
            // read; its other words are the sensor's own on both sides, so at most one difference
            // can come of it.
            const Image sensorSide = within(held, f);
            // The side named first on the command line is also first in the differences.
            const QStringList lines =
                job_.sensorFirst ? backup::diffImages(sensorSide, other) : backup::diffImages(other, sensorSide);
            details_ = prefixed(place_.name, lines);
            end(lines.isEmpty() ? QStringLiteral("equal")
                                : QStringLiteral("differs in %1").arg(values(static_cast<int>(lines.size()))),
                lines.isEmpty() ? Ok : Different);
        };
        if (job_.diffEeprom) {
            // A load brings the whole EEPROM, so all frames are read; a choice made with --only
            // still limits the comparison through job_.items.
            readBoth([compare](const Image &, const Image &eeprom) { compare(eeprom, allFrames()); });
            return;
        }
        // Only the frames that carry a chosen word are read, which saves time on a slow line.
        const Frames f = onlyitems::framesOf(job_.items);
        readFrames(
            f, false, [compare, f](const Image &ram) { compare(ram, f); },
            [this](const TransferStop &stop) { failUnchanged(stop); });
    }

    // ------------------------------------------------------------ writes

    bool restoring() const { return job_.command == LineCommand::Restore; }
    QString doneWord() const { return restoring() ? QStringLiteral("restored") : QStringLiteral("sent"); }

    // Called right before the first write, so a sensor that was refused, could not be read or had
    // a dry run leaves no entry.
    void startJournal()
    {
        if (!job_.record)
            return;
        journal_.emplace(job_.changeLog, job_.commandName, job_.sourceIsFile ? job_.source : QString());
        if (!job_.sourceIsFile)
            journal_->setSource(job_.source);
        journal_->setSensor(place_);
        journal_->setVersion(version_);
    }
    qint64 started(const QString &memory, const std::optional<Image> &before, const Image &image)
    {
        // 0 stands for "no entry"; readBackBoth relies on this to tell one entry from two.
        return journal_ ? journal_->started(memory, before, image) : 0;
    }
    void finished(qint64 id, const QString &outcome)
    {
        if (journal_)
            journal_->finished(id, outcome);
    }

    void write()
    {
        written_ = onlyitems::framesOf(job_.items);
        if (job_.eeprom && !job_.dryRun) {
            writeEeprom();
            return;
        }
        // The frames to be written are read first: what they held is the
        // change log's old values, and what the file does not replace in
        // them stays as it was. Rows chosen without the mode need the mode.
        Frames read = written_;
        // The mode is in the general frame. It is read even when just rows are written, and masked
        // out again below.
        read.general = true;
        readFrames(
            read, false,
            [this](const Image &held) {
                // Checked against what this sensor holds now, so one sensor can be refused while
                // the others are written.
                const QString mode = onlyitems::modeProblem(held, job_.config.ram(), job_.items);
                if (!mode.isEmpty()) {
                    const int line = onlyitems::lineOf(job_.config.bytes, frame::GeneralWord::Calcmode);
                    fail(QStringLiteral("refused: %1:%2: %3; nothing was sent")
                             .arg(job_.config.shown)
                             .arg(line)
                             .arg(mode));
                    return;
                }
                // Whole frames are sent, so the unchosen words in them must be the sensor's own.
                // With one word of row 4 chosen, row 4 goes out with that word from the file and
                // the rest as just read; words of frames not sent are 0 here and in `before`.
                const Image wanted = within(onlyitems::merge(held, job_.config.ram(), job_.items), written_);
                const Image before = within(held, written_);
                // The dry run shares everything up to here with a real restore, the mode refusal
                // included, and ends before the journal and the first write.
                if (job_.dryRun) {
                    const QStringList lines = backup::diffImages(before, wanted);
                    details_ = prefixed(place_.name, lines);
                    end(lines.isEmpty()
                            ? QStringLiteral("a restore would change nothing")
                            : QStringLiteral("a restore would change %1").arg(values(static_cast<int>(lines.size()))),
                        Ok);
                    return;
                }
                startJournal();
                const qint64 id = started(QStringLiteral("RAM"), before, wanted);
                writeFrames(
                    wanted, written_, false, true,
                    [this, id, wanted] {
                        // A plain send relies on the echo of each frame. A restore, or a send of
                        // chosen items, is read back as well.
                        if (!restoring() && !job_.only) {
                            finished(id, QString::fromLatin1(kWrittenEchoChecked));
                            end(QStringLiteral("sent, every frame echo-checked"), Ok);
                            return;
                        }
                        readBack(id, wanted);
                    },
                    [this, id](const TransferStop &stop) { stoppedWriting(id, stop, written_, false, {}); });
            },
            [this](const TransferStop &stop) { failUnchanged(stop); });
    }

    // `before` is what an earlier, completed part of the write left behind. It is put ahead of the
    // RAM's state, so the message covers both memories.
    void stoppedWriting(qint64 id, const TransferStop &stop, const Frames &frames, bool store, const QString &before)
    {
        const QString reason = why(stop, true);
        // The log entry is closed before fail() ends the job, so it carries the same reason as the
        // summary line.
        finished(id, stoppedOutcome(stop, reason));
        const QString held = heldAfterStop(frames, stop, store);
        fail(stoppedOutcome(stop, reason) + QStringLiteral("; ") + (before.isEmpty() ? held : before + ", " + held),
             failedResult(stop));
    }

    void readBack(qint64 id, const Image &wanted)
    {
        const QString unread = QStringLiteral("the sensor's RAM holds what was written; it was not read back");
        readFrames(
            written_, false,
            [this, id, wanted](const Image &got) {
                // The expected side goes through asReadBack first, so the comparison is with what
                // a read would give. Both sides are masked to the written frames, because the
                // other words of `got` were not read.
                const QStringList differences =
                    backup::diffImages(within(backup::asReadBack(wanted), written_), within(got, written_));
                finished(id, readBackOutcome(differences));
                details_ = prefixed(place_.name, differences);
                if (differences.isEmpty())
                    end(doneWord() + QStringLiteral(", read back equal"), Ok);
                else
                    end(doneWord() + QStringLiteral(", read back different in %1 (file -> sensor)")
                                         .arg(values(static_cast<int>(differences.size()))),
                        Failed);
            },
            [this, unread, id](const TransferStop &stop) {
                finished(id, QString::fromLatin1(kWrittenNotReadBack));
                fail(stoppedOutcome(stop, why(stop, false)) + QStringLiteral("; ") + unread, failedResult(stop));
            });
    }

    // The EEPROM section written and stored, then a backup's RAM section;
    // both read back. What the EEPROM held is not read: that would load it
    // into the RAM and switch the outputs before the write does.
    void writeEeprom()
    {
        // The order is what makes two sections possible. The EEPROM section goes into the RAM and
        // is stored; then the RAM section overwrites the RAM without a store, and the EEPROM keeps
        // the first. The other way round the RAM would end up with the EEPROM's section.
        const Image stored = job_.config.eeprom();
        const Image ram = job_.config.ram();
        const bool twoSections = job_.config.backup.has_value();
        startJournal();
        // No old values are given, as the EEPROM was not read.
        const qint64 eepromId = started(QStringLiteral("EEPROM"), std::nullopt, stored);
        writeFrames(
            stored, allFrames(), true, true,
            [this, stored, ram, twoSections, eepromId] {
                // A parameter file has one image, so the RAM stays as the store left it and the
                // one log entry covers both memories.
                if (!twoSections) {
                    if (!restoring()) {
                        finished(eepromId, QString::fromLatin1(kWrittenEchoChecked));
                        end(QStringLiteral("sent and stored, every frame echo-checked"), Ok);
                        return;
                    }
                    readBackBoth(eepromId, 0, ram, stored);
                    return;
                }
                // The old RAM values need no reading: the RAM still holds the section that was
                // just stored.
                const qint64 ramId = started(QStringLiteral("RAM"), backup::asReadBack(stored), ram);
                writeFrames(
                    ram, allFrames(), false, true,
                    [this, eepromId, ramId, ram, stored] { readBackBoth(eepromId, ramId, ram, stored); },
                    [this, eepromId, ramId](const TransferStop &stop) {
                        // The store was echoed, so the EEPROM's entry is closed as written. The
                        // stop itself belongs to the RAM's entry.
                        finished(eepromId, QString::fromLatin1(kWrittenNotReadBack));
                        stoppedWriting(ramId, stop, allFrames(), false,
                                       QStringLiteral("the EEPROM holds the file's EEPROM section"));
                    });
            },
            [this, eepromId](const TransferStop &stop) { stoppedWriting(eepromId, stop, allFrames(), true, {}); });
    }

    void readBackBoth(qint64 eepromId, qint64 ramId, const Image &ram, const Image &stored)
    {
        readBoth(
            [this, eepromId, ramId, ram, stored](const Image &gotRam, const Image &gotEeprom) {
                // The prefixes keep the two memories apart in the joined list. A word that is
                // wrong in both appears twice and counts as 2 values.
                const QStringList ramDiff = backup::diffImages(backup::asReadBack(ram), gotRam, QStringLiteral("ram "));
                const QStringList eepromDiff =
                    backup::diffImages(backup::asReadBack(stored), gotEeprom, QStringLiteral("eeprom "));
                // With two entries each gets the outcome of its own memory; with one, that entry
                // gets both.
                if (ramId != 0) {
                    finished(eepromId, readBackOutcome(eepromDiff));
                    finished(ramId, readBackOutcome(ramDiff));
                } else {
                    finished(eepromId, readBackOutcome(ramDiff + eepromDiff));
                }
                const QStringList differences = ramDiff + eepromDiff;
                details_ = prefixed(place_.name, differences);
                if (differences.isEmpty())
                    end(QStringLiteral("restored, read back equal"), Ok);
                else
                    end(QStringLiteral("restored, read back different in %1 (file -> sensor)")
                            .arg(values(static_cast<int>(differences.size()))),
                        Failed);
            },
            QStringLiteral("the RAM and the EEPROM hold what was written; it was not read back"));
    }

    SensorPlace place_;
    // A reference, not a copy: RunLineJob's caller keeps the job alive for the whole run.
    const LineJob &job_;
    // Declared before tx_, which works on it, so that it is destroyed after it.
    std::unique_ptr<Sensor> sensor_;
    std::unique_ptr<Transaction> tx_;
    std::optional<ChangeJournal> journal_;
    QString version_;
    Frames written_;
    bool done_ = false;
    Result result_ = Failed;
    QString summary_;
    QStringList details_;
    // -1 until the first transfer starts, which tells "not begun" from a time.
    double transferStart_ = -1, transferEnd_ = -1;
};

} // namespace

LineRun RunLineJob(const QList<SensorPlace> &places, const LineJob &job)
{
    std::vector<std::unique_ptr<SensorJob>> jobs;
    QEventLoop loop;
    int running = 0;
    for (const SensorPlace &p : places) {
        jobs.push_back(std::make_unique<SensorJob>(p, job));
        // The count is taken down once per job, because end() runs its body once. The last job to
        // end quits the loop.
        jobs.back()->onDone = [&] {
            if (--running == 0)
                loop.quit();
        };
        // All jobs are counted before the first is started. Counted as they start, a job failing
        // at once would bring the count to 0 while others were still to come.
        ++running;
    }
    // Every sensor starts now; each goes on from the event loop as its own
    // link answers.
    for (auto &j : jobs)
        j->start();
    // When every job failed inside start() the quit has already happened and would not be
    // remembered, so entering the loop now would wait forever.
    if (running > 0)
        loop.exec();

    LineRun run;
    QStringList lines, failed;
    int stopped = 0, different = 0;
    for (const auto &j : jobs) {
        // The lines follow the order of the places on the command line, not the order in which the
        // sensors finished.
        lines << j->lines();
        run.transferSeconds << j->transferSeconds();
        switch (j->result()) {
        case SensorJob::Ok: break;
        case SensorJob::Different: ++different; break;
        case SensorJob::Stopped: ++stopped; break;
        case SensorJob::Trouble:
        case SensorJob::Failed: failed << j->place().name; break;
        }
    }
    Outcome &o = run.outcome;
    o.out = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    const int signal = job.stopSignal ? job.stopSignal() : 0;
    // A signal that came too late to interrupt a sensor leaves the run its ordinary status.
    if (stopped > 0 && signal != 0) {
        o.status = kStoppedStatus + signal;
        o.reason =
            QStringLiteral("stopped by %1; each sensor's line says what it holds").arg(StopSignals::name(signal));
    } else if (job.command == LineCommand::Diff) {
        // A failure outweighs a difference: with one sensor equal, one different and one out of
        // reach the status is 2, not 1.
        o.status = !failed.isEmpty() ? 2 : different > 0 ? 1 : 0;
    } else {
        o.status = failed.isEmpty() ? 0 : 1;
    }
    // A stop's reason is kept when sensors failed too. Otherwise the failed ones are counted and
    // named, as in "1 of 3 sensors failed: left".
    if (!failed.isEmpty() && o.reason.isEmpty())
        o.reason = QStringLiteral("%1 of %2 sensors failed: %3")
                       .arg(failed.size())
                       .arg(jobs.size())
                       .arg(failed.join(QStringLiteral(", ")));
    return run;
}

} // namespace cli
