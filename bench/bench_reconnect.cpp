// Reconnecting by itself while the sensor is away: the processor share of
// the program over 20 s of retries against a port where nobody listens.
// Each retry opens a connection that is refused at once, so what is measured
// is the cost of the retrying itself, between attempts and during them.
#include "bench_common.h"

#include "core/link.h"
#include "link/connection.h"
#include "link/reconnect.h"
#include "simulator.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_interface_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

constexpr int kMeasureMs = 20000;
constexpr double kTargetPercent = 1.0;

} // namespace

int main(int argc, char **argv)
{
    bench::headless();
    // The switch is a per-user setting: not the real user's here.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    bench::buildProgram();
    UseProgramDirectory(config.path());
    SetProgramFiles();

    auto sensor = std::make_unique<sim::Simulator>(1);
    if (!sensor->listenTcp()) {
        std::fprintf(stderr, "bench: the simulated sensor cannot listen\n");
        return 1;
    }
    Ui::InterfacePanel &ui = interfaceUi();
    setRingValue(ui.EditCommunicationProtocol, PROTOCOL_TCP);
    InitConnectPanel();
    ui.StringIpAdress->setEditText(QStringLiteral("127.0.0.1"));
    ui.StringPortNumber->setText(QString::number(sensor->tcpPort()));
    TryToConnect();
    if (CurrentLink().tcpcon != 1) {
        std::fprintf(stderr, "bench: the program cannot connect: %s\n", qPrintable(CurrentLink().szStatus));
        return 1;
    }
    SetReconnectEnabled(true);

    // The sensor goes away; its port stays closed.
    sensor.reset();
    QElapsedTimer lost;
    lost.start();
    while (CurrentLink().tcpcon != 0 && lost.elapsed() < 3000)
        PauseProcessingEvents(0.05);
    if (!Reconnecting()) {
        std::fprintf(stderr, "bench: the lost link is not being retried\n");
        return 1;
    }

    QEventLoop loop;
    QTimer::singleShot(kMeasureMs, &loop, &QEventLoop::quit);
    const int attempts0 = ReconnectAttempts();
    const double cpu0 = bench::processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    loop.exec();
    const double cpu = bench::processCpuSeconds() - cpu0;
    const double seconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
    const int attempts = ReconnectAttempts() - attempts0;
    const double percent = 100.0 * cpu / seconds;
    // Every attempt must have been made: a retry that silently stopped
    // would cost nothing.
    const bool retried = attempts >= static_cast<int>(seconds * 1000 / kReconnectIntervalMs) - 1 && Reconnecting();
    bench::row(QStringLiteral("retries while the sensor is away: processor share over %1 s (%2 attempts, port closed)")
                   .arg(seconds, 0, 'f', 0)
                   .arg(attempts),
               QStringLiteral("%1 % of a core").arg(percent, 0, 'f', 3),
               QStringLiteral("<= %1 %").arg(kTargetPercent, 0, 'f', 0), retried && percent <= kTargetPercent);
    StopReconnect();
    return 0;
}
