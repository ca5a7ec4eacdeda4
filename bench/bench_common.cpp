/*
 * Puts a simulated sensor, the program's panels and a set of clocks together so that each
 * benchmark can drive the program and time it. Sensor owns a thread with a simulator in it;
 * replyTimes reaches it over a bare socket, connectProgram and connectProgramPaced through the
 * program's own link, and go then runs the measuring loop and charges the sensor thread's
 * processor time back out. The display side needs buildProgram first, since useMode, useView,
 * useTable and showBigPanels work on loaded panels. synthesiseFrame and teachTable draw on the
 * same belt colours and the same coordinate formula, so live points and taught rows match. Results
 * leave through row as tab-separated lines.
 */
#include "bench_common.h"

#include "app/shell.h"
#include "core/base.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/link.h"
#include "core/measuring.h"
#include "core/sensor.h"
#include "core/table.h"
#include "core/transactions.h"
#include "display/history.h"
#include "link/acquisition.h"
#include "simulator.h"
#include "teach/colourplanes.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_data_panel.h"
#include "ui_para_panel.h"
#include "ui_sidesview_panel.h"
#include "ui_teachtable_panel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLayout>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace bench
{

// Every access to the simulator goes through run, which queues the work to context_ and blocks
// until it is done. That is why references to locals may be captured, and why run must not be
// called from the sensor's own thread, where it would wait for itself.
Sensor::Sensor(std::function<void(sim::Simulator &)> prepare)
{
    // The move comes before any run: context_ decides which thread the queued work executes in.
    context_.moveToThread(&thread_);
    thread_.start();
    run([this, &prepare] {
        // Created inside the thread, so that the simulator belongs to it and handles its events
        // there.
        sim_ = new sim::Simulator(5);
        // A long run would keep every request otherwise.
        sim_->setRecording(false);
        // A given prepare replaces the default set-up entirely: the scene, the calculation mode
        // and the teaching are then its own business.
        if (prepare) {
            prepare(*sim_);
        } else {
            sim_->ram()[frame::GeneralWord::Calcmode] = 2;
            sim_->setScene(sim::Scene::demo());
            sim_->teachScene();
        }
        // Port 0 lets the system choose a free port, so several sensors can exist side by side;
        // the number chosen is read back for port().
        sim_->listenTcp(QHostAddress::LocalHost, 0);
        port_ = sim_->tcpPort();
        // The direct connection counts in the thread that emits the signal, while requests() reads
        // from the program's thread, hence the atomic counter.
        QObject::connect(
            sim_, &sim::Simulator::frameReceived, sim_, [this] { ++requests_; }, Qt::DirectConnection);
    });
}

Sensor::~Sensor()
{
    // The simulator is deleted in its own thread while that event loop still runs. Only then may
    // the loop be ended and waited for, as a QThread must not be destroyed while running.
    run([this] { delete sim_; });
    thread_.quit();
    thread_.wait();
}

void Sensor::readTable(uint16_t (&rows)[31][5])
{
    run([&] {
        for (int r = 0; r < 31; ++r)
            for (int c = 0; c < 5; ++c)
                rows[r][c] = sim_->ram()[static_cast<size_t>(frame::rowWordIndex(r, c))];
    });
}

double Sensor::cpuSeconds()
{
    double seconds = 0;
    // The clock measures the thread that calls it, so the reading has to be taken inside the
    // sensor's thread.
    run([&] { seconds = bench::threadCpuSeconds(); });
    return seconds;
}

// Frames are counted as requests the sensor received during the run, so traffic from another
// connection to the same sensor would count too.
Run go(Sensor &sensor, int ms)
{
    const int before = sensor.requests();
    QTimer stop;
    stop.setSingleShot(true);
    // Clearing poll asks the measuring loop to end; the wait below lasts until the loop reports
    // finished, so the run can be a little longer than ms.
    QObject::connect(&stop, &QTimer::timeout, [] { CurrentLink().poll = 0; });
    stop.start(ms);
    QElapsedTimer wall;
    const double sensor0 = sensor.cpuSeconds(), process0 = processCpuSeconds();
    wall.start();
    // GO runs on the event loop; this waits for its end there.
    QEventLoop ended;
    QObject::connect(&CurrentSensor().measuring(), &MeasuringLoop::finished, &ended, &QEventLoop::quit);
    if (GetData())
        ended.exec();
    Run r{};
    r.seconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
    // Both threads share one process clock. If the process used 3.0 s and the sensor's thread 1.0
    // s of it, the program is charged with 2.0 s.
    r.programCpu = (processCpuSeconds() - process0) - (sensor.cpuSeconds() - sensor0);
    r.frames = sensor.requests() - before;
    return r;
}

void headless()
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

std::vector<double> replyTimes(quint16 port, int roundTrips, int pauseMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000)) {
        std::fprintf(stderr, "bench: no connection to the simulated sensor\n");
        return {};
    }
    // Without this the system may hold back small writes to merge them, and that delay would be
    // measured as reply time.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    frame::Words words{};
    words[0] = frame::kSync;
    words[1] = frame::kDataRequest;
    uint8_t request[frame::kBytes];
    frame::encode(words, request);
    std::vector<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < roundTrips; ++i) {
        // The pause lies before the clock starts, so it spaces the requests without entering the
        // times.
        if (pauseMs > 0)
            QThread::msleep(static_cast<unsigned long>(pauseMs));
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
            // TCP may deliver a reply in pieces; only a whole frame ends the wait.
            if (socket.bytesAvailable() >= frame::kBytes)
                loop.quit();
        });
        clock.start();
        socket.write(reinterpret_cast<const char *>(request), frame::kBytes);
        timeout.start(3000);
        if (socket.bytesAvailable() < frame::kBytes)
            loop.exec();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
        // Takes the reply out of the buffer, or the next pass would find a full frame at once and
        // time nothing.
        socket.read(frame::kBytes);
        QObject::disconnect(&socket, &QTcpSocket::readyRead, &loop, nullptr);
    }
    socket.disconnectFromHost();
    return times;
}

double replyTimeSeconds(quint16 port, int roundTrips, int pauseMs)
{
    const std::vector<double> times = replyTimes(port, roundTrips, pauseMs);
    return times.empty() ? -1 : median(times);
}

bool connectProgram(Sensor &sensor)
{
    CurrentLink().comprotocol = PROTOCOL_TCP;
    CurrentLink().ipBuf = QStringLiteral("127.0.0.1");
    CurrentLink().portNum = sensor.port();
    InitTCP_IP();
    if (CurrentLink().tcpcon != 1)
        std::fprintf(stderr, "bench: the program cannot connect: %s\n", qPrintable(CurrentLink().szStatus));
    return CurrentLink().tcpcon == 1;
}

bool connectProgramPaced(Sensor &sensor)
{
    QString pty;
    // run blocks, so the path is filled in and the pacing is on before the program opens the line.
    sensor.run([&] {
        pty = sensor.simulator()->openPty();
        sensor.simulator()->setPaceAtBaud(true);
    });
    CurrentLink().comprotocol = PROTOCOL_RS232;
    CurrentLink().comportPath = pty;
    InitRS232();
    if (CurrentLink().ret < 0)
        std::fprintf(stderr, "bench: cannot open the sensor's pseudo-terminal %s: %s\n", qPrintable(pty),
                     qPrintable(CurrentLink().szStatus));
    return CurrentLink().ret >= 0;
}

double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        // The second field of statm is the resident size in pages; it is scaled by the page size
        // below. If it cannot be read the result is 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void buildProgram()
{
    // Scripting is switched on before the panels load, so that a popup during loading is already
    // covered by it.
    toolkit::script::enable(true);
    if (LoadAndShowPanels() < 0) {
        std::fprintf(stderr, "bench: the panels cannot be built\n");
        std::exit(1);
    }
    InitDataPanelCharts();
}

void useMode(int calcmode)
{
    // The mode is kept in two places, the panel's control and the sensor's state, and both must
    // agree.
    setRingValue(paraUi().Calcmode, calcmode);
    CurrentSensor().calcmode = static_cast<uint16_t>(calcmode);
    // The fixed ranges the calculation mode gives the colour graphs.
    Ui::DataPanel &ui = dataUi();
    const bool si = calcmode == 1 || calcmode == 3;
    ui.GraphData1->xAxis->setRange(0, si ? 10000 : 4096);
    ui.GraphData1->yAxis->setRange(0, si ? 4000 : 4096);
    ui.StripINT->yAxis->setRange(0, si ? 1200 : 4096);
    ui.GraphINT->xAxis->setRange(0, si ? 1200 : 4096);
    if (calcmode > 1)
        DisplayPanel(p3sidesview);
    else
        HidePanel(p3sidesview);
}

void useView(int view)
{
    // What choosing SOURCE shows and hides.
    Panels().source = static_cast<uint16_t>(view);
    Ui::DataPanel &ui = dataUi();
    const bool rgb = view == 0;
    // The casts give the list one element type; the widgets are of different classes.
    for (QWidget *w : {static_cast<QWidget *>(ui.BarRED), static_cast<QWidget *>(ui.BarGREEN),
                       static_cast<QWidget *>(ui.BarBLUE), static_cast<QWidget *>(ui.GraphRGB)})
        w->setVisible(rgb);
    for (QWidget *w :
         {static_cast<QWidget *>(ui.DispX), static_cast<QWidget *>(ui.DispY), static_cast<QWidget *>(ui.DispINT),
          static_cast<QWidget *>(ui.LabelX), static_cast<QWidget *>(ui.LabelY), static_cast<QWidget *>(ui.LabelINT)})
        w->setVisible(!rgb);
    ui.GraphData1->setVisible(view == 1);
    ui.StripINT->setVisible(view == 2);
    ui.GraphData2->setVisible(view == 3);
    ui.GraphINT->setVisible(view == 3);
    // The window as designed. Built with every chart visible it has grown
    // to hold all of them stacked, and a window never shrinks by itself;
    // the layouts must have let go of the hidden charts first.
    for (int handle : {datapanel, mainpanel})
        if (QLayout *layout = GetPanel(handle)->layout())
            layout->activate();
    GetPanel(mainpanel)->resize(1180, 760);
    QCoreApplication::processEvents();
}

void showBigPanels()
{
    DisplayPanel(colbigpanel);
    DisplayPanel(grpbigpanel);
}

void useTable(const uint16_t (&rows)[31][5])
{
    ::Sensor &cs = CurrentSensor();
    for (int r = 0; r < 31; ++r)
        for (int c = 0; c < 5; ++c) {
            cs.ctt[r][c] = rows[r][c];
            // The grid takes column before row and both are shifted by one, so ctt[0][0] appears
            // in cell (1, 1).
            SetTableCellVal(ttUi().GridCtt, c + 1, r + 1, rows[r][c]);
        }
    ttUi().EditNo->setValue(0);

    InitGraphs();
}

namespace
{

// The belt's colours as R, G, B signals.
constexpr int kBelt[5][3] = {
    {3300, 500, 500}, {500, 2800, 1000}, {500, 1000, 3300}, {3500, 3000, 500}, {3500, 3500, 3500}};
constexpr int kFramesPerColour = 50;

struct Xyi {
    uint16_t x, y, i;
};

// X and Y are the red and green shares of the sum scaled to 4095, and i is the mean of the three,
// all cut to whole numbers. The belt's first colour, 3300, 500, 500, has the sum 4300 and gives x
// 3142, y 476, i 1433. The lower bound of 1 on the sum keeps an all-dark frame from dividing by
// zero.
Xyi coordinates(int r, int g, int b)
{
    const double sum = std::max(1, r + g + b);
    return {static_cast<uint16_t>(4095.0 * r / sum), static_cast<uint16_t>(4095.0 * g / sum),
            static_cast<uint16_t>(sum / 3)};
}

} // namespace

void synthesiseFrame()
{
    ::Sensor &cs = CurrentSensor();
    // The fixed seed and the counter live as long as the process, so each run of a benchmark sees
    // the same sequence of frames.
    static std::mt19937 rng(11);
    static int n = 0;
    std::normal_distribution<double> noise(0.0, 6.0);
    const auto signal = [&](double level) {
        return static_cast<uint16_t>(std::clamp(level + noise(rng), 0.0, 4095.0));
    };
    // Calls 0 to 49 show colour 0, calls 50 to 99 colour 1, and after 250 calls the belt starts
    // again.
    const int k = (n / kFramesPerColour) % 5;
    ++n;
    cs.dataR = signal(kBelt[k][0]);
    cs.dataG = signal(kBelt[k][1]);
    cs.dataB = signal(kBelt[k][2]);
    // Computed from the noisy signals rather than the belt's levels, so the coordinates agree with
    // the R, G and B of the same frame.
    const Xyi c = coordinates(cs.dataR, cs.dataG, cs.dataB);
    cs.dataX = c.x;
    cs.dataY = c.y;
    cs.dataINT = c.i;
    cs.dataCOL = static_cast<uint16_t>(k);
    cs.dataGroup = static_cast<uint16_t>(k % 2);
    cs.dataTemp = 31;
    cs.dataTrigger = static_cast<uint16_t>((n / 25) % 2);
}

void teachTable(uint16_t (&rows)[31][5], int calcmode, bool elsewhere)
{
    constexpr uint16_t tol = 100;
    for (int r = 0; r < 31; ++r) {
        Xyi c{1, 1, 1};
        uint16_t t = 1;
        if (r < 5) {
            c = coordinates(kBelt[r][0], kBelt[r][1], kBelt[r][2]);
            // Coordinates of real signals end at 4095, so X and Y from 6000 upwards cannot meet a
            // live point.
            if (elsewhere)
                c = {static_cast<uint16_t>(6000 + 300 * r), static_cast<uint16_t>(6000 + 200 * r), 3900};
            t = tol;
        }
        // The column order depends on the mode: below 2 a tolerance follows Y and another follows
        // the intensity; from 2 on the intensity is third, with one tolerance and a 1 after it. A
        // reset row is five ones in either layout.
        if (calcmode < 2) {
            const uint16_t row[5] = {c.x, c.y, t, c.i, t};
            std::copy(std::begin(row), std::end(row), rows[r]);
        } else {
            const uint16_t row[5] = {c.x, c.y, c.i, t, 1};
            std::copy(std::begin(row), std::end(row), rows[r]);
        }
    }
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return -1;
    return static_cast<double>(f[11].toLongLong() + f[12].toLongLong()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::optional<DelayedSensors> delayedSensors(int count, double pauseSeconds)
{
    DelayedSensors line;
    for (int i = 0; i < count; ++i) {
        // Sensors are held by pointer because one with a thread and an atomic in it cannot be
        // moved when the vector grows.
        line.sensors.push_back(std::make_unique<Sensor>([i](sim::Simulator &s) {
            s.setScene(sim::Scene::demo());
            sim::Faults f;
            f.delayMs = i;
            s.setFaults(f);
        }));
        const double reply = replyTimeSeconds(line.sensors.back()->port(), 50);
        if (reply < 0)
            return std::nullopt;
        // One frame costs a reply and a pause: 5 ms and 10 ms allow 1 / 0.015, about 66.7 frames a
        // second.
        line.limits.push_back(1.0 / (reply + pauseSeconds));
    }
    return line;
}

// p is a fraction of the count, and the index is held to the last element: 0.5 picks index 2 of 5
// values and index 5 of 10, the upper of the two middle ones, without averaging. The vector is a
// copy, so the reordering leaves the caller's times as they were. No values give 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    const size_t i = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i), values.end());
    return values[i];
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

// Tabs separate the fields, so the texts must not contain one.
void row(const QString &measure, const QString &value, const QString &target, bool met)
{
    std::printf("ROW\t%s\t%s\t%s\t%s\n", qPrintable(measure), qPrintable(value), qPrintable(target),
                met ? "yes" : "NO");
    // Flushed at once, so that a finished row is out even if a later measurement ends the process.
    std::fflush(stdout);
}

void row(const QString &measure, const QString &value)
{
    std::printf("ROW\t%s\t%s\t-\t-\n", qPrintable(measure), qPrintable(value));
    std::fflush(stdout);
}

} // namespace bench
