// Reading a record file back, for the viewer: the exact .dat form and the
// CSV form the recorder writes (core/recordfile.h). A line that is not
// exactly one of them is skipped and counted, never guessed at; a file
// that ends inside a line has lost the end of that line, so its last line
// counts as damaged too.
#pragma once

#include "core/paramformat.h"
#include "core/recordfile.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace record
{

inline constexpr int kColumns = 8; // R, G, B, X/s, Y/i, INT/M, colour number, temperature
// The damaged lines kept with their reasons; the rest are only counted.
inline constexpr int kDamageShown = 20;

struct Recording {
    Format format = Format::Dat;
    // Seconds since 1970 of the date and time written on each line, taken
    // as UTC so that they read back as written, whatever the zone.
    std::vector<double> time;
    std::array<std::vector<uint16_t>, kColumns> values;
    std::array<QString, kColumns> labels; // from the header, or the recorder's own
    // A CSV header that ends with NAME: every line carries the matched
    // row's name after its values (read over, not kept).
    bool named = false;
    // The CSV of vantor-cli watch: its lines also carry the group and the
    // trigger, and these are their labels.
    bool extra = false;
    std::array<QString, 2> extraLabels = {QStringLiteral("group"), QStringLiteral("trigger")};
    // Their values, one per sample when `extra`, otherwise empty.
    std::vector<uint16_t> group, trigger;
    // A header or a record line told what the file is; not so, it is no
    // record file at all.
    bool recognised = false;
    qint64 lines = 0;              // lines in the file, headers and blank lines included
    qint64 damaged = 0;            // lines skipped
    std::vector<LineFault> damage; // the first kDamageShown of them, in file order
    // The file was cut or replaced while it was read: what was read may be
    // a part of it, or parts of two files.
    bool changed = false;
    qint64 sizeAtOpen = 0, bytesRead = 0, sizeAtEnd = 0;
    size_t size() const { return time.size(); }
};

// The recorder's column labels, as its header writes them.
const std::array<QString, kColumns> &defaultLabels();

// Parses a whole file's bytes. The form is that of the first header or
// record line; lines of the other form are damaged.
Recording parseRecording(const char *data, qint64 size);
// Reads a file in pieces and parses it as it comes; false and *error when
// it cannot be read at all. A file that shrinks meanwhile is read as far
// as it goes and marked `changed`.
inline constexpr qint64 kReadPiece = 1 << 20;
bool readRecording(const QString &fileName, Recording *out, QString *error);
// The same in pieces of `pieceBytes`, calling `afterPiece` with the bytes
// read so far after each piece (tests change the file there).
bool readRecording(const QString &fileName, Recording *out, QString *error, qint64 pieceBytes,
                   const std::function<void(qint64)> &afterPiece);

// One record line as it is written, for a pass over a file that keeps
// nothing: the date and time as written (local, taken as UTC like
// Recording::time), to the second, and the milliseconds and the offset
// from UTC where the line has them.
struct RecordLine {
    qint64 seconds = 0;
    int msec = -1; // -1: the line has none
    bool hasOffset = false;
    int offsetSeconds = 0;
    std::array<uint16_t, kColumns> values{};
    bool extra = false; // group and trigger are the line's own
    uint16_t group = 0, trigger = 0;
    bool named = false;
    QString name; // the row's name, its CSV quoting undone
    double time() const { return static_cast<double>(seconds) + (msec > 0 ? msec / 1000.0 : 0.0); }
};
using LineSink = std::function<void(const RecordLine &)>;
// Reads a file in pieces and hands each good record line to `sink` as it
// comes; *summary gets all but the columns, which stay empty.
bool readRecordLines(const QString &fileName, const LineSink &sink, Recording *summary, QString *error,
                     qint64 pieceBytes = kReadPiece);

// One line of damage for a person: "3 damaged lines skipped (line 17: ...)".
QString damageSummary(const Recording &r);
// "the file changed while it was read (...)", or empty when it did not.
QString changeSummary(const Recording &r);

} // namespace record
