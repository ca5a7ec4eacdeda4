// `watch` over several sensors and `publish`: a line of sensors polled side
// by side in one event loop until each has given its frames or Ctrl-C or
// SIGTERM comes. A sensor that is lost is said so on standard error (and,
// publishing, in its status) and tried again while the others go on.
#pragma once

#include "cli/backup.h"
#include "cli/multipoll.h"
#include "cli/sensors.h"
#include "cli/sparkplug.h"
#include "mqtt/client.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class ModbusServer;

namespace cli
{

struct LineOptions {
    QList<SensorPlace> places;
    int frames = 0; // from each sensor; 0 until stopped
    PollTimes times;
};

// Rows of CSV with the sensor's name first, each handed to `write` as it
// comes; a false from `write` ends the run with status 1. The header is
// "sensor," and that of the recorder's CSV with X, Y, INT; a sensor in an
// s/i mode is said so on standard error (each time it answers).
Outcome WatchLine(const LineOptions &line, const std::function<bool(const QByteArray &)> &write);

struct PublishOptions {
    MqttOptions broker; // the client id, the will and the topics are the publisher's
    QString prefix = QStringLiteral("vantor");
    int finishTimeoutMs = 3000; // for the last status and a clean disconnect
    // Serves every sensor's registers besides, or alone without a broker;
    // then the sensors are polled from the start, broker or not.
    ModbusServer *modbus = nullptr;
    bool toBroker = true;
    // Enabled: the line as one Sparkplug B edge node instead, its
    // sensors its devices.
    sparkplug::NodeOptions sparkplug;
    // Store and forward: each sensor's frames wait here for the broker.
    QString queueDir;
    qint64 queueLimit = qint64(1) << 30; // all sensors together, shared evenly
};

// Every frame of every sensor to the broker; a sensor is polled once its
// broker connection is up, or with a queue once the broker is found away.
// A broker that refuses the client for good (user name, password, TLS) ends
// the run with EX_CONFIG and its reason. A queue that cannot be opened ends
// it with status 1 before anything starts. With `frames`, a sensor is done
// once that many of its frames reached the broker. With `sparkplug`
// enabled, one broker connection for the whole line.
Outcome PublishLine(const LineOptions &line, const PublishOptions &publish);

// One line on standard error: "vantor-cli: TEXT".
void note(const QString &text);

} // namespace cli
