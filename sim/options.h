// The command line of vantor-sim, parsed apart from main() so it can be tested.
#pragma once

#include "colour_model.h"
#include "simulator.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

namespace sim
{

struct Options {
    bool tcp = false;
    QHostAddress tcpAddress = QHostAddress::LocalHost;
    quint16 tcpPort = 5000;
    bool pty = false;
    bool pace = false;
    quint32 seed = 1;
    std::optional<Scene> scene; // nullopt: the demo scene as taught at power-on
    std::optional<QByteArray> versionText;
    Faults faults;
    double autoRate = 0; // frames a second of automatic sending; 0 on trigger events
};

struct ParsedOptions {
    Options options;
    bool help = false;
    bool version = false;
    QString error; // empty when the command line was good
    QString usage;
};

// arguments[0] is the program name, as in QCoreApplication::arguments().
ParsedOptions parseOptions(const QStringList &arguments);

} // namespace sim
