/*
 * Turns a sensor's configuration into commented text and back, and lists how two configurations
 * differ. wordName gives each parameter word its name in the file, and the table behind wordIndex
 * is built from it, so writing and reading share one vocabulary. parse goes line by line, noting
 * which values it has seen, and judges completeness and ranges after the last line; a Backup comes
 * out whole or not at all. A plain column of numbers has its own way in: isParameterFile
 * recognises it, parseParameterFile reads it.
 */
#include "core/backupfile.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <bitset>
#include <iterator>
#include <vector>

namespace backup
{

namespace
{

constexpr int kMaxcolnoWord = frame::GeneralWord::Maxcolno;
constexpr int kCalcmodeWord = frame::GeneralWord::Calcmode;

// The teach table's column labels in each calculation mode; the fifth
// column carries no meaning in the triple modes.
constexpr const char *kColumnLabels[4][frame::kRowWords] = {
    {"X", "Y", "CTO", "INT", "ITO"},
    {"s", "i", "siTO", "M", "MTO"},
    {"X", "Y", "INT", "TOL", ""},
    {"s", "i", "M", "TOL", ""},
};
constexpr const char *kCalcmodeNames[4] = {"X/Y INT", "s/i M", "X/Y/INT", "s/i/M"};
// In the order of the factors array: a name's position here is its index there.
constexpr const char *kFactorNames[3] = {"red", "green", "blue"};

// The values index kSectionNames and sectionLine, so a new section needs its name at the same
// position. kNone is the stretch before the first section line, kSections the count.
enum Section { kNone, kSensor, kRam, kEeprom, kFactors, kAttributes, kSections };
constexpr const char *kSectionNames[kSections] = {"", "sensor", "ram", "eeprom", "factors", "attributes"};

// Built on the first call by running wordName over every index, so a changed name is written and
// recognised alike without a second list to keep in step.
const QHash<QString, int> &wordIndexes()
{
    static const QHash<QString, int> names = [] {
        QHash<QString, int> h;
        for (int i = 0; i < frame::kParaWords; ++i)
            h.insert(wordName(i), i);
        return h;
    }();
    return names;
}

// What a refused line held, short and printable, for the message.
QString shown(const QString &text)
{
    QString t = text.left(30);
    for (QChar &c : t)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return t + (text.size() > 30 ? QStringLiteral("...") : QString());
}

// A decimal number in lo..hi, nothing else around it.
std::optional<uint32_t> number(const QString &text, uint32_t hi)
{
    // The limit of ten digits keeps the conversion below from overflowing: 9999999999 fits in 64
    // bits and is then refused by the comparison with hi. Signs and inner blanks fail the digit
    // test, while leading zeros pass, so "007" is 7.
    if (text.isEmpty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return std::nullopt;
    const qulonglong v = text.toULongLong();
    if (v > hi)
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

// "<word> N" with N in 0..count-1; -1 otherwise.
int numbered(const QString &name, const char *word, int count)
{
    // With "colour" and 45, "colour 44" gives 44, while "colour 45" and "colour x" give -1, which
    // parse then reports as an unknown name.
    const QString head = QLatin1String(word) + QLatin1Char(' ');
    if (!name.startsWith(head))
        return -1;
    const auto n = number(name.mid(head.size()), static_cast<uint32_t>(count - 1));
    return n ? static_cast<int>(*n) : -1;
}

QString hexColour(int32_t rgb)
{
    // Only the low 24 bits are kept, so 255 becomes 0x0000FF and -1 becomes 0xFFFFFF. The
    // upper-casing covers the digits alone, because parse looks for a small "0x".
    return QStringLiteral("0x") + QString::number(rgb & 0xFFFFFF, 16).toUpper().rightJustified(6, QLatin1Char('0'));
}

void writeImage(QByteArray &out, const char *section, const Image &image)
{
    out += QByteArray("\n[") + section + "]\n# general parameters\n";
    const std::vector<LineFault> faults = parameterImageFaults(image.data());
    auto fault = faults.begin();
    for (int i = 0; i < frame::kGeneralWords; ++i) {
        if (fault != faults.end() && fault->line == i + 1) {
            // The remark is a "#" line, which parse skips; the value itself is written unchanged
            // below it, so the backup shows what the sensor really held.
            out +=
                "# " + fault->reason.toUtf8() + ": kept as the sensor held it; restore writes it only with --force\n";
            ++fault;
        }
        out += wordName(i).toLatin1() + " = " + QByteArray::number(image[static_cast<size_t>(i)]) + '\n';
    }
    const uint16_t mode = image[kCalcmodeWord];
    // What the positions mean in this section's own mode, for the reader.
    out += "# teach table: row R w1 .. w5 are the row's five words";
    // A sensor may hold a mode outside 0..3, which has no labels; the sentence then simply ends.
    // For mode 2 it goes on "w1 X, w2 Y, w3 INT, w4 TOL, w5 unused".
    if (mode < 4) {
        out += QByteArray(", in calcmode ") + QByteArray::number(mode) + " (" + kCalcmodeNames[mode] + "):";
        for (int j = 0; j < frame::kRowWords; ++j) {
            const char *label = kColumnLabels[mode][j];
            out += QByteArray(j == 0 ? " w" : ", w") + QByteArray::number(j + 1) + ' ' + (*label ? label : "unused");
        }
    }
    out += ";\n# group is the row's colour group\n";
    for (int i = frame::kGeneralWords; i < frame::kParaWords; ++i)
        out += wordName(i).toLatin1() + " = " + QByteArray::number(image[static_cast<size_t>(i)]) + '\n';
}

} // namespace

// The word's name as the backup file spells it; changing a spelling makes files already written
// unreadable to parse. After the general words come six words to a row, five values and the group:
// kGeneralWords + 8 is row 1 (8 / 6), position 2 (8 % 6), so "row 1 w3", and kGeneralWords + 11 is
// "row 1 group".
QString wordName(int index)
{
    if (index < frame::kGeneralWords)
        return QLatin1String(generalParameterRange(index).name);
    const int row = (index - frame::kGeneralWords) / 6, j = (index - frame::kGeneralWords) % 6;
    return j < frame::kRowWords ? QStringLiteral("row %1 w%2").arg(row).arg(j + 1)
                                : QStringLiteral("row %1 group").arg(row);
}

int wordIndex(const QString &name)
{
    // simplified() lets "row  3   w2" match "row 3 w2"; case still counts.
    return wordIndexes().value(name.simplified(), -1);
}

// For people, not for the file: the third word of row 3 is "row 3 CTO" in mode 0 and "row 3 INT"
// in mode 2. Where no label applies, as for the fifth word in mode 2, the group or a mode outside
// 0..3, the file's own name is returned, and parse knows only that one.
QString wordLabel(int index, int calcmode)
{
    if (index < frame::kGeneralWords || calcmode < 0 || calcmode > 3)
        return wordName(index);
    const int row = (index - frame::kGeneralWords) / 6, j = (index - frame::kGeneralWords) % 6;
    if (j == frame::kRowWords || *kColumnLabels[calcmode][j] == '\0')
        return wordName(index);
    return QStringLiteral("row %1 %2").arg(row).arg(QLatin1String(kColumnLabels[calcmode][j]));
}

QByteArray write(const Backup &b)
{
    QByteArray out = "# VANTOR-Scope configuration backup\n";
    for (const QString &note : b.notes)
        out += "# " + note.toUtf8() + '\n';
    out += "# vantor-cli restore [--eeprom] [--factors] FILE puts it back into a sensor.\n";
    // Has to stand before the first section, since parse refuses a section line until it has seen
    // the format.
    out += "format = " + QByteArray::number(kFormat) + '\n';
    out += "\n[sensor]\nversion = " + b.version.trimmed().toUtf8() + '\n';
    writeImage(out, "ram", b.ram);
    writeImage(out, "eeprom", b.eeprom);
    out += "\n[factors]\n# calibration factors, 1024 = 1.0; restored only with --factors\n";
    for (int i = 0; i < 3; ++i)
        out += QByteArray(kFactorNames[i]) + " = " + QByteArray::number(b.factors[static_cast<size_t>(i)]) + '\n';
    if (b.attributes) {
        out += "\n[attributes]\n# VANTOR-Scope's row names and indicator colours; they stay on the PC\n";
        for (int i = 0; i < kIndicatorColours; ++i)
            out += "colour " + QByteArray::number(i) + " = " +
                   hexColour(b.attributes->colours[static_cast<size_t>(i)]).toLatin1() + '\n';
        // Names are trimmed because parse trims each value; an unnamed row still gets its line, as
        // parse wants all of them once the section is there.
        for (int i = 0; i < attrfile::kRowNames; ++i)
            out += "name " + QByteArray::number(i) + " = " +
                   b.attributes->names[static_cast<size_t>(i)].trimmed().toUtf8() + '\n';
    }
    return out;
}

std::optional<Backup> parse(const QByteArray &bytes, LineFault *fault)
{
    // The one way out on failure: it records line and reason if the caller asked for them, and
    // returns nothing, so a half-filled Backup never leaves the function.
    const auto refuse = [&](int line, const QString &reason) -> std::optional<Backup> {
        if (fault)
            *fault = {line, reason};
        return std::nullopt;
    };
    Backup b;
    b.attributes.reset();
    // Collected apart from b and handed over at the end, so b.attributes is set only when the
    // section was there and complete.
    attrfile::Attributes attributes;
    // The line where each section began, 0 for not seen yet; lines count from 1, so the number
    // also serves as the flag for a repeated section.
    int sectionLine[kSections] = {};
    Section section = kNone;
    bool formatSeen = false;
    // One bit for each value, set when its line is taken: a set bit on arrival means a duplicate,
    // a clear one at the end a missing value. Zero could not serve as the mark, being a valid
    // value.
    std::bitset<frame::kParaWords> ramSeen, eepromSeen;
    std::bitset<3> factorsSeen;
    std::bitset<kIndicatorColours> coloursSeen;
    std::bitset<attrfile::kRowNames> namesSeen;
    // The file line of each word, so that a value found out of range after the loop can still be
    // pointed to.
    std::vector<int> ramLine(frame::kParaWords), eepromLine(frame::kParaWords);
    bool versionSeen = false;

    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int line = 0;
    bool anything = false;
    for (qsizetype pos = start; pos < bytes.size();) {
        ++line;
        qsizetype end = pos;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const bool ended = end < bytes.size();
        const QByteArray raw = bytes.mid(pos, end - pos);
        // CR LF is stepped over as one line end, or line numbers would run ahead: in "a\r\nb" the
        // first line ends at 1 and the next starts at 3. Without a line end pos lands past the
        // size, which ends the loop.
        pos = end + (ended && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);

        // Runs before comments are skipped, so they are checked too. The cast matters where char
        // is signed: the bytes of an accented letter would be negative and count as control
        // characters.
        for (char c : raw)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                return refuse(line, c == '\0' ? QStringLiteral("a zero byte: this is not a text file")
                                              : QStringLiteral("a control character: this is not a text file"));
        // Only the file's first bytes may be a byte-order mark, taken off above.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        // Decoding takes place here, so hasError can only be asked afterwards.
        const QString text = QString(utf8(raw)).trimmed();
        if (utf8.hasError())
            return refuse(line, QStringLiteral("bytes that are not UTF-8 text"));
        // Comes before the check for a missing line end, so a last comment or blank line without
        // one is accepted: no value can have been lost there.
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        anything = true;
        // A file that stops inside a line may have lost the end of a value.
        if (!ended)
            return refuse(line, QStringLiteral("the last line has no line end; the file may have been cut short"));

        if (text.startsWith(QLatin1Char('['))) {
            if (!text.endsWith(QLatin1Char(']')))
                return refuse(line, QStringLiteral("\"%1\" is not a section line such as [ram]").arg(shown(text)));
            if (!formatSeen)
                return refuse(line, QStringLiteral("not a backup file: no \"format = %1\" line before the first "
                                                   "section")
                                        .arg(kFormat));
            // Blanks inside the brackets are dropped, so "[ ram ]" is [ram].
            const QString name = text.mid(1, text.size() - 2).trimmed();
            // The search starts after the empty name of kNone; otherwise "[]" would match it and
            // lead back to the part before the sections.
            const auto *found = std::find_if(std::begin(kSectionNames) + 1, std::end(kSectionNames),
                                             [&](const char *s) { return name == QLatin1String(s); });
            if (found == std::end(kSectionNames))
                return refuse(
                    line,
                    QStringLiteral("unknown section [%1]; the file may come from a newer program").arg(shown(name)));
            section = static_cast<Section>(found - std::begin(kSectionNames));
            if (sectionLine[section] != 0)
                return refuse(
                    line, QStringLiteral("[%1] a second time (first at line %2)").arg(name).arg(sectionLine[section]));
            sectionLine[section] = line;
            continue;
        }

        // The first "=" splits the line, so a value may hold others: "name 3 = a = b" names row 3
        // "a = b".
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq < 0)
            return refuse(line, QStringLiteral("\"%1\" is not a \"name = value\" line").arg(shown(text)));
        const QString name = text.left(eq).simplified();
        const QString value = text.mid(eq + 1).trimmed();
        const QString where =
            section == kNone ? QString() : QStringLiteral(" in [%1]").arg(QLatin1String(kSectionNames[section]));
        const auto unknown = [&] {
            return refuse(line, QStringLiteral("unknown name \"%1\"%2; the file may come from a newer program")
                                    .arg(shown(name), where));
        };
        const auto twice = [&] { return refuse(line, QStringLiteral("\"%1\"%2 a second time").arg(name, where)); };
        const auto notWord = [&] {
            return refuse(line, QStringLiteral("%1 = \"%2\": not a number in 0..65535").arg(name, shown(value)));
        };

        switch (section) {
        case kNone: {
            if (name != QLatin1String("format"))
                return unknown();
            if (formatSeen)
                return twice();
            // The bound only keeps absurd numbers out; a format from 1 to kFormat is read, and a
            // higher one is reported as newer, not as malformed.
            const auto f = number(value, 1000000);
            if (!f || *f < 1)
                return refuse(line, QStringLiteral("format = \"%1\" is not a format number").arg(shown(value)));
            if (*f > kFormat)
                return refuse(line,
                              QStringLiteral("format %1 is newer than this program reads (%2)").arg(*f).arg(kFormat));
            formatSeen = true;
            break;
        }
        // The sensor section is optional: the checks after the loop do not ask for it, and
        // b.version then stays as it was created.
        case kSensor:
            if (name != QLatin1String("version"))
                return unknown();
            if (versionSeen)
                return twice();
            versionSeen = true;
            b.version = value;
            break;
        case kRam:
        case kEeprom: {
            const int i = wordIndex(name);
            if (i < 0)
                return unknown();
            auto &seen = section == kRam ? ramSeen : eepromSeen;
            if (seen[static_cast<size_t>(i)])
                return twice();
            // Only the 16-bit limit is applied here. A number that fits but lies outside its
            // parameter's own range is stored, and listed in outOfRange after the loop.
            const auto v = number(value, 0xFFFF);
            if (!v)
                return notWord();
            seen[static_cast<size_t>(i)] = true;
            (section == kRam ? b.ram : b.eeprom)[static_cast<size_t>(i)] = static_cast<uint16_t>(*v);
            (section == kRam ? ramLine : eepromLine)[static_cast<size_t>(i)] = line;
            break;
        }
        case kFactors: {
            const auto *f = std::find_if(std::begin(kFactorNames), std::end(kFactorNames),
                                         [&](const char *s) { return name == QLatin1String(s); });
            if (f == std::end(kFactorNames))
                return unknown();
            const auto i = static_cast<size_t>(f - std::begin(kFactorNames));
            if (factorsSeen[i])
                return twice();
            const auto v = number(value, 0xFFFF);
            if (!v)
                return notWord();
            factorsSeen[i] = true;
            b.factors[i] = static_cast<uint16_t>(*v);
            break;
        }
        case kAttributes: {
            // An index out of range gives -1 and falls through to the unknown name. "colour 7" and
            // "colour 07" set the same bit, so the second of them is refused as a repeat.
            if (const int c = numbered(name, "colour", kIndicatorColours); c >= 0) {
                if (coloursSeen[static_cast<size_t>(c)])
                    return twice();
                // The prefix and at most six characters after it keep the result within 0xFFFFFF;
                // "0x1F" is 31, a bare "0x" is refused.
                bool ok = value.startsWith(QLatin1String("0x")) && value.size() <= 8 && value.size() > 2;
                const uint rgb = ok ? value.mid(2).toUInt(&ok, 16) : 0;
                if (!ok)
                    return refuse(
                        line, QStringLiteral("%1 = \"%2\": not a colour 0x000000..0xFFFFFF").arg(name, shown(value)));
                coloursSeen[static_cast<size_t>(c)] = true;
                attributes.colours[static_cast<size_t>(c)] = static_cast<int32_t>(rgb);
            } else if (const int n = numbered(name, "name", attrfile::kRowNames); n >= 0) {
                if (namesSeen[static_cast<size_t>(n)])
                    return twice();
                // Refused, where attrfile::decode would cut it: a backup is taken as it stands or
                // not at all. An empty value is accepted and means no name.
                if (value.size() > attrfile::kNameMax)
                    return refuse(line,
                                  QStringLiteral("%1 is longer than %2 characters").arg(name).arg(attrfile::kNameMax));
                namesSeen[static_cast<size_t>(n)] = true;
                attributes.names[static_cast<size_t>(n)] = value;
            } else {
                return unknown();
            }
            break;
        }
        // No section line leads here, as the name table ends before kSections; the case makes the
        // switch cover the whole enum.
        case kSections: break;
        }
    }

    // Also the answer for a file of nothing but comments and blank lines, since those never set
    // anything.
    if (!anything)
        return refuse(1, QStringLiteral("the file is empty"));
    if (!formatSeen)
        return refuse(1, QStringLiteral("not a backup file: no \"format = %1\" line").arg(kFormat));
    const int last = std::max(line, 1);
    // These three are required whatever the caller means to restore; [sensor] and [attributes] may
    // be absent.
    for (Section s : {kRam, kEeprom, kFactors})
        if (sectionLine[s] == 0)
            return refuse(last, QStringLiteral("the file ends without its [%1] section; it may have been cut short")
                                    .arg(QLatin1String(kSectionNames[s])));

    // Names are listed in the order the sections hold them, so the first
    // one missing is where the reading should have gone on.
    const auto lacking = [&](Section s, const QStringList &missing) {
        // Needs at least one entry in missing, as first() is taken from it. Five missing words
        // read "[ram] lacks row 3 w2 and 4 more", reported at the section's own line because an
        // absent value has none.
        return refuse(
            sectionLine[s],
            QStringLiteral("[%1] lacks %2%3")
                .arg(QLatin1String(kSectionNames[s]), missing.first())
                .arg(missing.size() > 1 ? QStringLiteral(" and %1 more").arg(missing.size() - 1) : QString()));
    };
    // Completeness comes before ranges: a word that was never read must not be judged as if the
    // file had given it.
    for (Section s : {kRam, kEeprom}) {
        const auto &seen = s == kRam ? ramSeen : eepromSeen;
        QStringList missing;
        for (int i = 0; i < frame::kParaWords; ++i)
            if (!seen[static_cast<size_t>(i)])
                missing << wordName(i);
        if (!missing.isEmpty())
            return lacking(s, missing);
        const Image &image = s == kRam ? b.ram : b.eeprom;
        // A range fault does not refuse the file, because the sensor itself may have held such a
        // value. bad.line counts words from 1, so bad.line - 1 finds the file line recorded for
        // that word.
        for (const LineFault &bad : parameterImageFaults(image.data()))
            b.outOfRange.push_back({(s == kRam ? ramLine : eepromLine)[static_cast<size_t>(bad.line - 1)],
                                    QStringLiteral("[%1] %2").arg(QLatin1String(kSectionNames[s]), bad.reason)});
    }
    if (!factorsSeen.all()) {
        QStringList missing;
        for (size_t i = 0; i < 3; ++i)
            if (!factorsSeen[i])
                missing << QLatin1String(kFactorNames[i]);
        return lacking(kFactors, missing);
    }
    // The section may be left out, but once begun it must hold every colour and every name, so
    // restoring it leaves no mixture of old and new entries.
    if (sectionLine[kAttributes] != 0) {
        QStringList missing;
        for (size_t i = 0; i < kIndicatorColours; ++i)
            if (!coloursSeen[i])
                missing << QStringLiteral("colour %1").arg(i);
        for (size_t i = 0; i < attrfile::kRowNames; ++i)
            if (!namesSeen[i])
                missing << QStringLiteral("name %1").arg(i);
        if (!missing.isEmpty())
            return lacking(kAttributes, missing);
        b.attributes = attributes;
    }
    return b;
}

// Stricter than parse: a number outside its parameter's range refuses the whole file here, instead
// of being kept and listed.
std::optional<Image> parseParameterFile(const QByteArray &bytes, LineFault *fault)
{
    const auto refuse = [&](int line, const QString &reason) -> std::optional<Image> {
        if (fault)
            *fault = {line, reason};
        return std::nullopt;
    };
    std::vector<int> lineOf;
    // fault is passed on, so on failure the reader's own line and reason reach the caller. lineOf
    // receives the file line of each number.
    const auto values = readNumberColumn(bytes, frame::kParaWords, fault, &lineOf);
    if (!values)
        return std::nullopt;
    // More than the image is not a file this program wrote: which 202 of
    // its numbers were meant would be a guess.
    QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    // CR LF must be replaced first; turning each CR into a line end beforehand would double those
    // lines and shift the numbers reported below.
    text.replace("\r\n", "\n").replace('\r', '\n');
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = lineOf.back(); i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty())
            return refuse(
                static_cast<int>(i + 1),
                QStringLiteral("the file goes on after the %1 numbers of a parameter file").arg(frame::kParaWords));
    // bad->line is the number's place in the column, from 1; lineOf turns it into the line of the
    // file, which differs as soon as the file has blank lines.
    if (const auto bad = checkParameterImage(values->data()))
        return refuse(lineOf[static_cast<size_t>(bad->line - 1)], bad->reason);
    Image image;
    std::copy(values->begin(), values->end(), image.begin());
    return image;
}

// The same wording as outOfRange but worked out from the images alone, so it also serves a Backup
// that was not read from a file and has no line numbers.
QStringList outOfRangeValues(const Backup &b)
{
    QStringList out;
    for (const auto &[section, image] : {std::pair{"ram", &b.ram}, std::pair{"eeprom", &b.eeprom}})
        for (const LineFault &bad : parameterImageFaults(image->data()))
            out << QStringLiteral("[%1] %2").arg(QLatin1String(section), bad.reason);
    return out;
}

// Decides by the first character that is no blank or line end: a digit means a parameter file,
// while the "#" that write begins with does not. What follows is not looked at, so
// parseParameterFile still has to judge it; an empty file gives false.
bool isParameterFile(const QByteArray &bytes)
{
    for (qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c >= '0' && c <= '9';
    }
    return false;
}

Image asReadBack(Image image)
{
    // Anything above kRows counts as kRows, so images holding 200 and 255 in this word compare as
    // equal; smaller values stay. The image is taken by value, so the caller's copy is untouched.
    image[kMaxcolnoWord] = std::min<uint16_t>(image[kMaxcolnoWord], frame::kRows);
    return image;
}

QStringList diffImages(const Image &a, const Image &b, const QString &prefix)
{
    const Image x = asReadBack(a), y = asReadBack(b);
    // Column labels are used only when both images share a mode, since otherwise a label would be
    // right for one side alone; -1 makes wordLabel fall back to "row 3 w2".
    const int mode = x[kCalcmodeWord] == y[kCalcmodeWord] ? x[kCalcmodeWord] : -1;
    QStringList lines;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i])
            lines << QStringLiteral("%1%2: %3 -> %4")
                         .arg(prefix, wordLabel(static_cast<int>(i), mode))
                         .arg(x[i])
                         .arg(y[i]);
    return lines;
}

QStringList diffFactors(const Factors &a, const Factors &b, const QString &prefix)
{
    QStringList lines;
    // Compares the stored integers, so a step from 1024 to 1025 is already listed.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            lines << QStringLiteral("%1%2: %3 -> %4").arg(prefix, QLatin1String(kFactorNames[i])).arg(a[i]).arg(b[i]);
    return lines;
}

// Sensor version, notes and outOfRange take no part: two backups that differ only there give an
// empty list.
QStringList diffBackups(const Backup &a, const Backup &b)
{
    QStringList lines = diffImages(a.ram, b.ram, QStringLiteral("ram "));
    lines << diffImages(a.eeprom, b.eeprom, QStringLiteral("eeprom "));
    lines << diffFactors(a.factors, b.factors, QStringLiteral("factors "));
    if (a.attributes && b.attributes) {
        // Only the 24 bits the file can hold are compared; otherwise a colour with higher bits set
        // would seem changed after being written and read back.
        for (size_t i = 0; i < kIndicatorColours; ++i)
            if ((a.attributes->colours[i] & 0xFFFFFF) != (b.attributes->colours[i] & 0xFFFFFF))
                lines << QStringLiteral("attributes colour %1: %2 -> %3")
                             .arg(i)
                             .arg(hexColour(a.attributes->colours[i]), hexColour(b.attributes->colours[i]));
        // Trimmed on both sides as the file does it, so outer blanks are no difference. The two
        // names go into one arg call, which leaves a "%3" inside the first name alone; chained
        // calls could replace it.
        for (size_t i = 0; i < attrfile::kRowNames; ++i)
            if (a.attributes->names[i].trimmed() != b.attributes->names[i].trimmed())
                lines << QStringLiteral("attributes name %1: \"%2\" -> \"%3\"")
                             .arg(i)
                             .arg(a.attributes->names[i].trimmed(), b.attributes->names[i].trimmed());
    } else if (a.attributes || b.attributes) {
        // One line stands for the whole section, instead of a difference for each colour and name.
        // With no attributes on either side nothing is listed.
        lines << (a.attributes ? QStringLiteral("attributes: only in the first file")
                               : QStringLiteral("attributes: only in the second file"));
    }
    return lines;
}

} // namespace backup
