#include "core/attrfile.h"

#include "core/inputfile.h"

#include <QList>

namespace attrfile {

namespace {

QString cleanName(const QString &name)
{
    QString out;
    out.reserve(std::min<qsizetype>(name.size(), kNameMax));
    for (QChar c : name) {
        // A cut between the halves of a surrogate pair would leave half a
        // character, which no file can hold.
        if (out.size() == kNameMax || (out.size() == kNameMax - 1 && c.isHighSurrogate()))
            break;
        out.append(c.category() == QChar::Other_Control ? QChar(u' ') : c);
    }
    return out;
}

QList<QByteArray> splitLines(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        lines.append(bytes.mid(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // The last line counts even without a line end.
    if (start < bytes.size())
        lines.append(bytes.mid(start));
    return lines;
}

} // namespace

QByteArray encode(const Attributes &a)
{
    QByteArray out;
    for (int32_t c : a.colours)
        out += QByteArray::number(c).rightJustified(10, ' ') + "\r\n";
    for (const QString &name : a.names)
        out += cleanName(name).toUtf8() + "\r\n";
    return out;
}

ReadReport decode(const QByteArray &bytes, Attributes *a)
{
    ReadReport report;
    const QList<QByteArray> lines = splitLines(bytes);
    const int colourLines = std::min<int>(static_cast<int>(lines.size()), kIndicatorColours);
    for (int i = 0; i < colourLines; ++i) {
        bool ok = false;
        const int32_t value = lines[i].trimmed().toInt(&ok);
        if (!ok) {
            report.damaged = true;
            continue;
        }
        a->colours[static_cast<size_t>(i)] = value;
        ++report.colours;
    }
    for (int k = 0; k < kRowNames && kIndicatorColours + k < lines.size(); ++k) {
        a->names[static_cast<size_t>(k)] = cleanName(decodeTextLine(lines[kIndicatorColours + k]));
        ++report.names;
    }
    for (qsizetype i = kLines; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty())
            report.damaged = true;
    return report;
}

} // namespace attrfile
