// One sensor's frames and states as `watch` prints them and `publish`
// sends them: the CSV fields and the JSON of a data frame share one list of
// values, so the two cannot drift apart.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

// The words of a data reply that `watch` shows, in its column order.
struct FrameValues {
    uint16_t r = 0, g = 0, b = 0;
    uint16_t x = 0, y = 0, intensity = 0; // X, Y, INT, or s, i, M in the s/i modes
    uint16_t colour = 0, group = 0, temperature = 0, trigger = 0;
};

struct DataValues;

// From the 36 bytes of a reply to the data request.
FrameValues frameValues(const uint8_t *reply);
FrameValues frameValues(const DataValues &decoded);
// Whether the 36 bytes are a reply to the data request at all.
bool isDataReply(const uint8_t *reply);

// Local ISO 8601 with milliseconds and the offset, 2025-03-01T14:05:09.123+01:00,
// the same shape in every zone.
QByteArray isoTimestamp(const QDateTime &when);
// The same for now, at the cost of a clock reading: the local date, time
// and offset are worked out once a second, as asking the system for the
// zone costs file look-ups on every call.
QByteArray isoTimestampNow();

// "R,G,B,X,Y,INT,colour,group,temperature,trigger" as numbers, without a
// line end; `watch` puts the time (and with several sensors the name) in front.
QByteArray csvValues(const FrameValues &v);

// A row of the CSV form `watch` shares with the recorder (core/recordfile.h):
// the time, the values, an empty row name (vantor-cli knows no row names),
// the line end.
QByteArray csvRow(const QByteArray &time, const FrameValues &v);

// The calculation mode from a reply to the read of the general
// parameters; -1 when the bytes are not such a reply.
int calcModeFromGeneralReply(const uint8_t *reply);
// "X/Y INT", "s/i M", "X/Y/INT", "s/i/M"; another value as its number.
QString calcModeName(int calcmode);

// One frame as a JSON object with the fields of the CSV: time, R, G, B,
// then X, Y, INT or s, i, M as the calculation mode makes them, colour,
// group, temperature, trigger.
// With a `seq` of 0 or more, "seq" follows the time: the sensor's frame
// count, in which a reader sees a gap. A `historical` frame (one that
// waited in the queue for the broker) gets "historical":true behind it.
QByteArray frameJson(const QByteArray &time, const FrameValues &v, int calcmode, qint64 seq = -1,
                     bool historical = false);

// The retained status of one sensor.
struct SensorStatus {
    enum Kind { Online, Offline, Lost } kind = Offline;
    QString version;    // Online: the sensor's version text
    int calcmode = -1;  // Online
    QString reason;     // Lost: why
    qint64 dropped = 0; // frames the broker did not get so far
    qint64 stray = 0;   // replies with stray bytes behind them so far
    qint64 queued = -1; // frames waiting in the queue; -1: no queue
    qint64 full = 0;    // of `dropped`: given up by a full queue
    qint64 damaged = 0; // of `dropped`: queue records cut short or damaged
};
// {"state":"online","version":…,"calcmode":…,"dropped":N}, {"state":"lost: REASON","dropped":N},
// {"state":"offline","dropped":N}; "stray":N after "dropped" once a reply
// came with stray bytes; with a queue "queued":N, then "queuefull":N and
// "damaged":N once they are not 0.
QByteArray statusJson(const SensorStatus &status);
// The last will: {"state":"offline"}, the count being unknown to the broker.
QByteArray willJson();
