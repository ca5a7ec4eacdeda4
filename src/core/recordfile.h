// The record file of the data recorder: its header line, one line per
// recorded frame, and the writer that appends them. The classic format is
// fixed to the byte (zero bytes after every label and in the date and time
// fields, CR LF on every platform); a name ending in ".csv" gets plain CSV
// instead, for spreadsheets and scripts.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>

class QFile;
class QIODevice;

namespace record
{

enum class Format { Dat, Csv };

// The values a line carries, in column order; the group and the trigger
// go into CSV only.
struct Values {
    uint16_t r = 0, g = 0, b = 0, x = 0, y = 0, intensity = 0, colour = 0, temp = 0;
    uint16_t group = 0, trigger = 0;
};

Format formatFor(const QString &fileName);
// `calcmode` names the CSV's X, Y, INT columns (s, i, M in modes 1 and 3);
// the .dat header is always the same.
QByteArray header(Format format, int calcmode = 0);
// A CSV line ends with the name of the row the colour number stands for
// (quoted where CSV needs it, empty for none); a .dat line has no name.
QByteArray line(const Values &values, const QDateTime &when, Format format, const QString &rowName = {});

// The one CSV form, of the recorder's .csv files and of `vantor-cli watch`:
// UTF-8, LF line ends, one header line
//   time,R,G,B,X,Y,INT,colour,group,temperature,trigger,name
// (s,i,M for X,Y,INT in the s/i modes), then one line per frame with the
// local time in ISO 8601 with milliseconds and the offset from UTC, ten
// numbers, and the matched row's name as one CSV field.
QByteArray csvHeader(int calcmode);
QByteArray csvLine(const QByteArray &isoTime, const Values &values, const QString &rowName);
// 2026-03-01T06:00:00.123+01:00: the same shape in every zone (no "Z").
QByteArray isoTime(const QDateTime &when);
// One CSV field: as it is, or quoted with its quotes doubled when it holds
// a comma, a quote or a line end.
QByteArray csvField(const QString &text);

// Appends lines to one record file. The file is opened once per recording
// and every line is handed to the operating system as it is written, so a
// program that is killed loses no line it completed. A line counts only
// when all its bytes went out and the file is still where it was opened;
// after the first failure nothing more is written.
class Writer
{
  public:
    Writer();
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    bool open(const QString &fileName);
    bool append(const QByteArray &bytes);
    void close();

    bool failed() const { return !error_.isEmpty(); }
    QString error() const { return error_; } // the system's reason, empty while all is well
    qint64 linesWritten() const { return lines_; }

  private:
    bool fail(const QString &reason);

    QString fileName_;
    std::unique_ptr<QFile> file_;
    std::unique_ptr<QIODevice> filtered_;
    QString error_;
    qint64 lines_ = 0;
    qint64 committedSize_ = 0; // bytes of the file up to its last whole line
};

} // namespace record
