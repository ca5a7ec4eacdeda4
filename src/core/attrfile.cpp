#include "core/attrfile.h"

#include "core/inputfile.h"

#include <QList>

namespace attrfile
{

namespace
{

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

// Views into the bytes, not copies: a file holds 76 lines, but what is
// read may hold thousands, and a copy of each cost more than all the rest
// of reading (most of the attribute fuzz target's time went there). The
// bytes are read through a view because indexing a QByteArray that is not
// const detaches it, a copy of the whole file.
QList<QByteArrayView> splitLines(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QList<QByteArrayView> lines;
    lines.reserve(kLines + 1);
    const char *p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] != '\r' && p[i] != '\n')
            continue;
        lines.append(bytes.sliced(start, i - start));
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // The last line counts even without a line end.
    if (start < n)
        lines.append(bytes.sliced(start));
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
    const QList<QByteArrayView> lines = splitLines(bytes);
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
