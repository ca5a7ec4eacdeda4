/*
 * Lets a restore touch only chosen parts of a sensor's parameters. parse turns the text of --only
 * into a set of word indexes, the same indexes that number the words of an image. merge then takes
 * those words from the file's image and the others from the held one, framesOf tells which frames
 * the choice touches, and modeProblem objects to rows that would change meaning. rowsText and
 * lineOf serve messages: one names rows, the other finds a word's line in a backup.
 */
#include "core/onlyitems.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace onlyitems
{

namespace
{

constexpr int kCalcmodeWord = frame::GeneralWord::Calcmode;

// The bound is <=, one index more than anyRowCell tests, so a row chosen whole takes in a word
// beyond its cells.
void chooseRow(Words &w, int row)
{
    for (int j = 0; j <= frame::kRowWords; ++j)
        w.set(static_cast<size_t>(frame::rowWordIndex(row, j)));
}

// toInt would accept "+3", so a leading plus is refused separately; "-1", "abc" and numbers from
// kRows up give nothing as well.
std::optional<int> rowNumber(const QString &text)
{
    bool ok = false;
    const int r = text.toInt(&ok);
    if (!ok || r < 0 || r >= frame::kRows || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return r;
}

bool anyRowCell(const Words &items)
{
    for (int r = 0; r < frame::kRows; ++r)
        for (int j = 0; j < frame::kRowWords; ++j)
            if (items.test(static_cast<size_t>(frame::rowWordIndex(r, j))))
                return true;
    return false;
}

} // namespace

// Success is an empty reason. The first bad item ends the parse, and words then still holds the
// items before it, so a caller must look at the reason first. Repeated or overlapping items do no
// harm, as they set the same bits again.
Parse parse(const QString &text)
{
    static const QRegularExpression oneRow(QStringLiteral("^row (\\S+)$"));
    // The first group is lazy but takes at least one character, so "rows -1-3" splits into "-1"
    // and "3" and is refused as a range, not misread.
    static const QRegularExpression someRows(QStringLiteral("^rows (\\S+?) ?- ?(\\S+)$"));
    Parse p;
    const QString kinds = QStringLiteral("general parameter names (power ... frei16), row N, rows N-M (N, M 0..%1), "
                                         "groups, or a cell as a backup names it (row 5 w1)")
                              .arg(frame::kRows - 1);
    if (text.trimmed().isEmpty()) {
        p.reason = QStringLiteral("--only wants items: %1").arg(kinds);
        return p;
    }
    for (const QString &raw : text.split(QLatin1Char(','))) {
        // Runs of blanks become one, which the patterns count on. The split keeps empty parts, so
        // "row 1,,row 2" or a trailing comma ends in the refusal below.
        const QString item = raw.simplified();
        const auto refuse = [&](const QString &why) {
            p.reason = QStringLiteral("--only: %1; items are %2").arg(why, kinds);
        };
        if (item.isEmpty()) {
            refuse(QStringLiteral("an empty item"));
            return p;
        }
        if (item == QLatin1String("groups")) {
            for (int r = 0; r < frame::kRows; ++r)
                p.words.set(static_cast<size_t>(frame::groupWordIndex(r)));
            continue;
        }
        if (const QRegularExpressionMatch m = someRows.match(item); m.hasMatch()) {
            const auto first = rowNumber(m.captured(1)), last = rowNumber(m.captured(2));
            // A reversed range such as 7-3 is refused, while 4-4 is one row. The empty results
            // must be tested before they are dereferenced.
            if (!first || !last || *first > *last) {
                refuse(QStringLiteral("\"%1\" is no range of rows").arg(item));
                return p;
            }
            for (int r = *first; r <= *last; ++r)
                chooseRow(p.words, r);
            continue;
        }
        // "row 5 w1" does not match, since the pattern allows no blank after the number; it goes
        // on to backup::wordIndex as a single cell.
        if (const QRegularExpressionMatch m = oneRow.match(item); m.hasMatch()) {
            const auto r = rowNumber(m.captured(1));
            if (!r) {
                refuse(QStringLiteral("there is no \"%1\"").arg(item));
                return p;
            }
            chooseRow(p.words, *r);
            continue;
        }
        const int word = backup::wordIndex(item);
        if (word < 0) {
            refuse(QStringLiteral("there is no item \"%1\"").arg(item));
            return p;
        }
        p.words.set(static_cast<size_t>(word));
    }
    return p;
}

Words all()
{
    Words w;
    w.set();
    return w;
}

// With all() the result equals the file, with nothing chosen it equals the held image.
Image merge(const Image &held, const Image &file, const Words &items)
{
    Image out = held;
    for (size_t i = 0; i < out.size(); ++i)
        if (items.test(i))
            out[i] = file[i];
    return out;
}

int Frames::count() const
{
    int n = general ? 1 : 0;
    for (const bool r : rows)
        n += r ? 1 : 0;
    return n;
}

// One chosen word is enough to mark its frame. The row loop uses the same <= bound as chooseRow,
// so a row's extra word marks that row too.
Frames framesOf(const Words &items)
{
    Frames f;
    for (int i = 0; i < frame::kGeneralWords; ++i)
        f.general = f.general || items.test(static_cast<size_t>(i));
    for (int r = 0; r < frame::kRows; ++r)
        for (int j = 0; j <= frame::kRowWords; ++j)
            f.rows[static_cast<size_t>(r)] =
                f.rows[static_cast<size_t>(r)] || items.test(static_cast<size_t>(frame::rowWordIndex(r, j)));
    return f;
}

// Neighbouring rows fold into runs: 1, 2, 3 and 7 become "rows 1-3, 7", a single row 7 becomes
// "row 7", and no rows give an empty string.
QString rowsText(const std::array<bool, frame::kRows> &rows)
{
    QStringList runs;
    int count = 0;
    for (int r = 0; r < frame::kRows; ++r) {
        if (!rows[static_cast<size_t>(r)])
            continue;
        int end = r;
        while (end + 1 < frame::kRows && rows[static_cast<size_t>(end + 1)])
            ++end;
        runs << (end == r ? QString::number(r) : QStringLiteral("%1-%2").arg(r).arg(end));
        count += end - r + 1;
        // Continues from the end of the run, so that its rows are not listed again.
        r = end;
    }
    if (count == 0)
        return {};
    return (count == 1 ? QStringLiteral("row ") : QStringLiteral("rows ")) + runs.join(QStringLiteral(", "));
}

// An empty result means no objection: no row cell is chosen, calcmode is taken from the file along
// with the rows, or both images have the same mode already.
QString modeProblem(const Image &held, const Image &file, const Words &items)
{
    if (!anyRowCell(items) || items.test(kCalcmodeWord) || held[kCalcmodeWord] == file[kCalcmodeWord])
        return {};
    return QStringLiteral("the rows chosen are taught in calculation mode %1 and the sensor runs in mode %2; "
                          "they would mean other colours there (choose calcmode with them)")
        .arg(file[kCalcmodeWord])
        .arg(held[kCalcmodeWord]);
}

// Lines count from 1, and 0 means the word has no line here.
int lineOf(const QByteArray &bytes, int word, const QString &section)
{
    if (word < 0 || word >= frame::kParaWords)
        return 0;
    const QList<QByteArray> lines = bytes.split('\n');
    if (backup::isParameterFile(bytes)) {
        // The numbers, one a line, after any blank lines before them.
        int first = 0;
        while (first < lines.size() && lines[first].trimmed().isEmpty())
            ++first;
        return first + word + 1 <= lines.size() ? first + word + 1 : 0;
    }
    const QByteArray header = '[' + section.toLatin1() + ']';
    const QByteArray name = backup::wordName(word).toLatin1();
    bool inside = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith('[')) {
            // Any other header ends the section, so the same name under a different section is not
            // taken.
            inside = line == header;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // The name is simplified before comparing, so extra blanks inside it or before the equals
        // sign do not hide it; the first match wins.
        if (inside && equals > 0 && line.left(equals).simplified() == name)
            return i + 1;
    }
    return 0;
}

} // namespace onlyitems
