#include "core/recordfile.h"

#include "core/checkedsave.h"
#include "core/inputfile.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace record
{

namespace
{

void appendField(QByteArray &out, const QByteArray &text, int width)
{
    out += text;
    out += QByteArray(width - text.size(), '\0');
}

} // namespace

Format formatFor(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? Format::Csv : Format::Dat;
}

QByteArray header(Format format, int calcmode)
{
    if (format == Format::Csv)
        return csvHeader(calcmode);
    // Each label goes out with its terminating zero byte.
    static const char *const labels[] = {"DATE\t", "TIME\t", "RED\t",   "GREEN\t", "BLUE\t",
                                         "X s\t",  "Y i\t",  "INT M\t", "COLOR\t", "TEMP\t"};
    QByteArray out;
    for (const char *l : labels) {
        out += l;
        out += '\0';
    }
    out += "\r\n";
    return out;
}

QByteArray csvHeader(int calcmode)
{
    // The s/i modes carry s, i and M in the words of X, Y and INT.
    return calcmode == 1 || calcmode == 3
               ? QByteArrayLiteral("time,R,G,B,s,i,M,colour,group,temperature,trigger,name\n")
               : QByteArrayLiteral("time,R,G,B,X,Y,INT,colour,group,temperature,trigger,name\n");
}

QByteArray csvLine(const QByteArray &isoTime, const Values &v, const QString &rowName)
{
    char numbers[96];
    const int n = std::snprintf(numbers, sizeof numbers, ",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,", v.r, v.g, v.b, v.x, v.y,
                                v.intensity, v.colour, v.group, v.temp, v.trigger);
    QByteArray out;
    out.reserve(isoTime.size() + n + 24);
    out += isoTime;
    out.append(numbers, n);
    out += csvField(rowName);
    out += '\n';
    return out;
}

QByteArray isoTime(const QDateTime &when)
{
    const int offset = when.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1() + zone;
}

QByteArray csvField(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r'))
        return bytes;
    QByteArray quoted = bytes;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

QByteArray line(const Values &v, const QDateTime &when, Format format, const QString &rowName)
{
    if (format == Format::Csv)
        return csvLine(isoTime(when), v, rowName);
    const uint16_t numbers[] = {v.r, v.g, v.b, v.x, v.y, v.intensity, v.colour, v.temp};
    QByteArray out;
    out.reserve(80);
    appendField(out, when.date().toString(QStringLiteral("MM-dd-yyyy")).toLatin1(), 12);
    out += '\t';
    appendField(out, when.time().toString(QStringLiteral("HH:mm:ss")).toLatin1(), 12);
    for (uint16_t n : numbers) {
        out += '\t';
        out += QByteArray::number(n);
    }
    out += "\r\n";
    return out;
}

// ------------------------------------------------------------------ writer

Writer::Writer() = default;
Writer::~Writer()
{
    close();
}

bool Writer::fail(const QString &reason)
{
    // The part of a line that got out is taken back, so the file ends with
    // its last whole line; on a full disk that makes room rather than needing it.
    if (file_ && file_->isOpen()) {
        filtered_.reset();
        file_->resize(committedSize_);
    }
    error_ = reason.isEmpty() ? QStringLiteral("The file system did not take all the bytes.") : reason;
    return false;
}

bool Writer::open(const QString &fileName)
{
    close();
    error_.clear();
    lines_ = 0;
    fileName_ = fileName;
    if (fileName.isEmpty())
        return fail(QStringLiteral("No record file has been chosen."));
    // Lines are appended and a line cut short is taken back off the end,
    // which only a regular file allows; opening a named pipe would also
    // wait for a reader.
    if (const QString special = notRegularFileReason(fileName); !special.isEmpty())
        return fail(special);
    file_ = std::make_unique<QFile>(fileName);
    // Unbuffered: each line goes to the system in one write, and a line that
    // failed halfway leaves nothing behind in a buffer to come out later.
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return fail(file_->errorString());
    filtered_ = checkedsave::filterDevice(file_.get());
    committedSize_ = file_->size();
    return true;
}

bool Writer::append(const QByteArray &bytes)
{
    if (failed())
        return false;
    if (!file_ || !file_->isOpen())
        return fail(QStringLiteral("The record file is not open."));
    QIODevice *out = filtered_ ? filtered_.get() : static_cast<QIODevice *>(file_.get());
    const qint64 written = out->write(bytes);
    if (written < 0)
        return fail(out->errorString());
    if (written != bytes.size())
        return fail(QStringLiteral("Only %1 of %2 bytes of a line were written.").arg(written).arg(bytes.size()));
    // Out of this program's buffer, into the system's: a line written
    // survives the program.
    if (!file_->flush() || file_->error() != QFileDevice::NoError)
        return fail(file_->errorString());
    // On some systems a file can be removed or renamed while it is open;
    // the lines written to it after that are lost to the operator.
    if (!QFileInfo::exists(fileName_))
        return fail(QStringLiteral("The file has been removed or renamed while it was being written."));
    ++lines_;
    committedSize_ += bytes.size();
    return true;
}

void Writer::close()
{
    filtered_.reset();
    if (file_) {
        if (file_->isOpen()) {
            if (!file_->flush() && !failed())
                fail(file_->errorString());
            file_->close();
        }
        file_.reset();
    }
}

} // namespace record
