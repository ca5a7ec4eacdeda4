// What the benchmarks share: the program's panels as the operator sees them
// with every view in use, the tolerance figures the teach table would draw,
// clocks, and the one output format scripts/bench turns into a table.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sim
{
class Simulator;
}

namespace bench
{

// Panels loaded and shown, popups scripted, live graphs ready.
void buildProgram();
// The calculation mode as set on the parameter panel; the three-sides view
// is on screen in the triple modes, as the program shows it there.
void useMode(int calcmode);
// The SOURCE view: which charts and displays are on screen.
void useView(int source);
// The big colour-number and group panels on screen too.
void showBigPanels();
// A teach table (rows in the layout of the mode in use, set before) in the
// cells and `ctt`, with the teach table's tolerance figures drawn: three
// circles per row on the zoomed plane, one per row on each side view, the
// intensity band, the border line of the X/Y plane.
void useTable(const uint16_t (&rows)[31][5]);
// A plausible frame with noise, different on every call: a belt of five
// colours passing by, 50 frames each.
void synthesiseFrame();
// A teach table in the layout of `calcmode`: rows 0 to 4 hold the five
// colours of the belt (so the live point lies inside the taught colours,
// as while measuring known colours), or, with `elsewhere`, colours far from
// all of them (as while looking at something not taught yet, when every
// zoomed window follows the live point); the other rows are reset.
void teachTable(uint16_t (&rows)[31][5], int calcmode, bool elsewhere);

// The simulated sensor and the thread it lives in.
class Sensor
{
  public:
    // `prepare` sets the sensor up in its thread; without it, the sensor
    // looks at the demo belt with its colours taught in calcmode 2.
    explicit Sensor(std::function<void(sim::Simulator &)> prepare = {});
    ~Sensor();
    template <class F> void run(F f) { QMetaObject::invokeMethod(&context_, f, Qt::BlockingQueuedConnection); }
    quint16 port() const { return port_; }
    int requests() const { return requests_.load(); }
    // Processor time of the sensor's thread.
    double cpuSeconds();
    // The teach table the sensor holds in its memory, row by row.
    void readTable(uint16_t (&rows)[31][5]);
    sim::Simulator *simulator() { return sim_; }

  private:
    QThread thread_;
    QObject context_;
    sim::Simulator *sim_ = nullptr;
    quint16 port_ = 0;
    std::atomic<int> requests_{0};
};

// `count` simulated sensors looking at the demo belt, the i-th answering
// i ms late, and the frames a second each link allows when every request
// follows its reply by `pauseSeconds`; nothing when one cannot be timed.
struct DelayedSensors {
    std::vector<std::unique_ptr<Sensor>> sensors;
    std::vector<double> limits;
};
std::optional<DelayedSensors> delayedSensors(int count, double pauseSeconds);

struct Run {
    double seconds, programCpu;
    int frames;
};
// Benchmarks run without a display unless one is asked for; call before
// the application object exists.
void headless();
// Runs GO for `ms` (or until the time-out handling ends it). The program's
// processor time is that of the whole process less the sensor's thread.
Run go(Sensor &sensor, int ms);
// The sensor's own reply time: the median over `roundTrips` data requests
// on a bare socket, one at a time; -1 (and why, on stderr) when it cannot
// be reached.
double replyTimeSeconds(quint16 port, int roundTrips, int pauseMs = 0);
// The same round trips one by one, each `pauseMs` after the one before;
// empty (and why, on stderr) when the sensor cannot be reached.
std::vector<double> replyTimes(quint16 port, int roundTrips, int pauseMs = 0);
// The program's link to `sensor` over TCP loopback; false (and why, on
// stderr) when it does not connect.
bool connectProgram(Sensor &sensor);
// The program's link to `sensor` over its pseudo-terminal, which carries
// bytes as a 19200-baud line does, both ways; false (and why, on stderr)
// when it does not open.
bool connectProgramPaced(Sensor &sensor);
// Resident memory of the process.
double residentMegabytes();

double threadCpuSeconds();
double processCpuSeconds();
// Processor seconds another process has used so far (user and system);
// below 0 when it cannot be read.
double processCpuSeconds(qint64 pid);
double median(std::vector<double> values);
double percentile(std::vector<double> values, double p);

// One line of the result table: measure, measured value, target, whether met.
void row(const QString &measure, const QString &value, const QString &target, bool met);
void row(const QString &measure, const QString &value); // information, no target

} // namespace bench
