#include "core/recordexport.h"

#include "core/checkedsave.h"
#include "core/recordfile.h"
#include "core/recordstats.h"

#include <QSaveFile>
#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

namespace recordexport
{

namespace
{

// The columns after the time, as csvHeader() names them in the X/Y/INT
// modes; --columns takes these or the s/i mode's names or the file's own
// labels, in any case.
const char *const kCsvColumns[] = {"R", "G", "B", "X", "Y", "INT", "colour", "group", "temperature", "trigger", "name"};
constexpr int kCsvColumnCount = 11;

// The s/i modes carry s, i and M in the words of X, Y and INT: a file
// whose labels say so keeps them.
int calcmodeOf(const record::Recording &r)
{
    return r.labels[3] == QLatin1String("s") && r.labels[4] == QLatin1String("i") && r.labels[5] == QLatin1String("M")
               ? 1
               : 0;
}

// The index of a name in kCsvColumns, -1 for none.
int columnIndex(const QString &name, const record::Recording &r)
{
    static const char *const siNames[] = {"s", "i", "M"};
    for (int i = 0; i < kCsvColumnCount; ++i)
        if (name.compare(QLatin1String(kCsvColumns[i]), Qt::CaseInsensitive) == 0)
            return i;
    for (int i = 0; i < 3; ++i)
        if (name.compare(QLatin1String(siNames[i]), Qt::CaseInsensitive) == 0)
            return 3 + i;
    for (int i = 0; i < record::kColumns; ++i)
        if (name.compare(r.labels[static_cast<size_t>(i)], Qt::CaseInsensitive) == 0)
            return i == 7 ? 8 : i; // the temperature comes after the group
    if (r.extra) {
        if (name.compare(r.extraLabels[0], Qt::CaseInsensitive) == 0)
            return 7;
        if (name.compare(r.extraLabels[1], Qt::CaseInsensitive) == 0)
            return 9;
    }
    return -1;
}

// Where the CSV goes: piece by piece, and only whole.
class Output
{
  public:
    explicit Output(const QString &fileName) : name_(fileName) {}

    bool open(QString *error)
    {
        QString refusal;
        switch (checkedsave::targetOf(name_, &refusal)) {
        case checkedsave::Target::Refused: *error = refusal; return false;
        case checkedsave::Target::InPlace: inPlace_ = true; return true;
        case checkedsave::Target::Replace: break;
        }
        file_ = std::make_unique<QSaveFile>(name_);
        if (!file_->open(QIODevice::WriteOnly)) {
            *error = file_->errorString();
            return false;
        }
        filtered_ = checkedsave::filterDevice(file_.get());
        return true;
    }

    // Bytes kept until a piece is full, then handed on in one write.
    bool write(const QByteArray &bytes)
    {
        pending_ += bytes;
        return inPlace_ || pending_.size() < record::kReadPiece || flushPending();
    }

    bool commit(QString *error)
    {
        if (inPlace_)
            return saveFileChecked(name_, pending_, error);
        if (!flushPending()) {
            *error = error_;
            return false;
        }
        filtered_.reset();
        // Some file systems tell of a full disk only when the data is forced out.
        if (!file_->flush() || ::fsync(file_->handle()) != 0) {
            *error = file_->errorString();
            file_->cancelWriting();
            file_->commit();
            return false;
        }
        if (!file_->commit()) {
            *error = file_->errorString();
            return false;
        }
        return true;
    }

    QString error() const { return error_; }

  private:
    bool flushPending()
    {
        if (!error_.isEmpty())
            return false;
        QIODevice *out = filtered_ ? filtered_.get() : static_cast<QIODevice *>(file_.get());
        const qint64 written = out->write(pending_);
        if (written != pending_.size()) {
            error_ = written < 0 ? out->errorString()
                                 : QStringLiteral("only %1 of %2 bytes were written").arg(written).arg(pending_.size());
            file_->cancelWriting();
            return false;
        }
        pending_.clear();
        return true;
    }

    QString name_;
    bool inPlace_ = false; // a pipe or a device: kept whole and written as it is
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<QIODevice> filtered_;
    QByteArray pending_;
    QString error_;
};

QByteArray exportTime(const record::RecordLine &line)
{
    return recordstats::isoTimeOf(line);
}

} // namespace

QStringList columnNames()
{
    QStringList names;
    for (const char *n : kCsvColumns)
        names << QLatin1String(n);
    return names;
}

Result exportCsv(const Options &options)
{
    Result o;
    const auto failed = [&](int status, const QString &reason) {
        o.status = status;
        o.reason = reason;
        return o;
    };
    // The labels are known only once the header is read: the header goes
    // out with the first line, or at the end for a window without lines.
    std::unique_ptr<Output> out;
    QString error;
    std::vector<int> chosen;
    bool headerDone = false, writeFailed = false;
    record::Recording r;
    const auto header = [&](const record::Recording &labels) {
        if (options.columns.isEmpty())
            return record::csvHeader(calcmodeOf(labels));
        const QList<QByteArray> names = record::csvHeader(calcmodeOf(labels)).trimmed().split(',');
        QByteArray h = "time";
        for (int i : chosen)
            h += ',' + names[i + 1];
        return h + '\n';
    };
    // Column names are checked against the labels of the file's header,
    // which the reader has taken before the first record line.
    QString unknown;
    const auto choose = [&](const record::Recording &labels) {
        for (const QString &name : options.columns) {
            const int i = columnIndex(name.trimmed(), labels);
            if (i < 0 && unknown.isEmpty())
                unknown = name;
            if (i >= 0 && std::find(chosen.begin(), chosen.end(), i) == chosen.end())
                chosen.push_back(i);
        }
    };
    out = std::make_unique<Output>(options.output);
    if (!out->open(&error))
        return failed(1, QStringLiteral("cannot write %1: %2").arg(options.output, error));
    const record::Recording *live = nullptr;
    qint64 lineIndex = 0;
    const auto sink = [&](const record::RecordLine &line) {
        const qint64 index = lineIndex++;
        if (writeFailed || o.stopped || !unknown.isEmpty())
            return;
        const Take take = options.filter ? options.filter(line, index) : Take::Write;
        o.stopped = take == Take::Stop;
        if (take != Take::Write)
            return;
        if (!headerDone) {
            choose(*live);
            if (!unknown.isEmpty())
                return;
            headerDone = true;
            writeFailed = !out->write(header(*live));
        }
        const record::Values v{line.values[0], line.values[1], line.values[2], line.values[3], line.values[4],
                               line.values[5], line.values[6], line.values[7], line.group,     line.trigger};
        QByteArray text = record::csvLine(exportTime(line), v, line.name);
        if (!options.columns.isEmpty()) {
            const QByteArray time = exportTime(line);
            const uint16_t numbers[] = {v.r, v.g, v.b, v.x, v.y, v.intensity, v.colour, v.group, v.temp, v.trigger};
            text = time;
            for (int i : chosen)
                text += ',' + (i == 10 ? record::csvField(line.name) : QByteArray::number(numbers[i]));
            text += '\n';
        }
        writeFailed = !out->write(text);
        ++o.written;
    };
    live = &r;
    if (!record::readRecordLines(options.file, sink, &r, &error))
        return failed(1, QStringLiteral("cannot read %1: %2").arg(options.file, error));
    if (!r.recognised)
        return failed(
            1,
            QStringLiteral("%1 is no record file: it has neither a record header nor a record line").arg(options.file));
    if (!headerDone && unknown.isEmpty()) {
        choose(r);
        if (unknown.isEmpty())
            writeFailed = !out->write(header(r));
    }
    if (!unknown.isEmpty())
        return failed(
            2,
            QStringLiteral("no column \"%1\"; the columns are %2").arg(unknown, columnNames().join(QLatin1Char(','))));
    o.summary = std::move(r);
    if (o.stopped)
        return failed(1, QStringLiteral("%1 was not written").arg(options.output));
    if (options.check && !writeFailed) {
        const QString refusal = options.check(o.written);
        if (!refusal.isEmpty())
            return failed(1, QStringLiteral("%1 was not written: %2").arg(options.output, refusal));
    }
    if (writeFailed || !out->commit(&error))
        return failed(1, QStringLiteral("cannot write %1: %2; it is left as it was")
                             .arg(options.output, writeFailed ? out->error() : error));
    return o;
}

} // namespace recordexport
