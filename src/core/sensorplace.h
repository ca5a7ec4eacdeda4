// The sensors one command talks to: each place given on the command line
// and the name it goes by, in the first column of `watch` and in the
// topics of `publish`, and the sensors of the window program's line.
#pragma once

#include <QList>
#include <QString>

struct SensorPlace {
    enum Kind { Tcp, Serial } kind = Tcp;
    QString host;   // Tcp, without the brackets of an IPv6 address
    int port = 0;   // Tcp
    QString device; // Serial
    QString name;

    // "host:port", "[v6-address]:port" or the device, as the operator reads it.
    QString where() const;
};

struct PlaceParse {
    SensorPlace place;
    QString reason; // empty when the text named a place; else one line
    bool ok() const { return reason.isEmpty(); }
};

// "HOST:PORT" or "[V6-ADDRESS]:PORT", optionally followed by "=NAME".
PlaceParse parseTcpPlace(const QString &text);
// A serial device; its name comes from the device. With `named`,
// "DEVICE=NAME" names it as --tcp does (the window program's line).
PlaceParse parseSerialPlace(const QString &device, bool named = false);

// The name a place goes by unless it is given one: the place with its
// separators replaced, "127.0.0.1_5000" or "ttyUSB0".
QString defaultSensorName(const SensorPlace &place);
// Why `name` cannot be one level of a topic and one CSV field; empty when
// it can.
QString sensorNameProblem(const QString &name);
// Why `prefix` cannot start every topic; empty when it can.
QString topicPrefixProblem(const QString &prefix);
// Two sensors with one name would share their topics and rows.
QString duplicateNameProblem(const QList<SensorPlace> &places);
