// Every fault the simulated sensor can show, in the middle of every
// transaction, over TCP and over the pseudo-terminal. Whatever the fault,
// the program returns within its time-outs, gives the controls back, puts
// nothing into the sensor or the record file that was not meant to go
// there, and one TRY TO CONNECT brings it back once the sensor is well.
#include "core/link.h"
#include "core/sensor.h"
#include "params/unsentloss.h"
#include "recorder/recorder_fixture.h"
#include "sensor_images.h"
#include "transfer_controls.h"

#include "app/wiring.h"
#include "calib/calibration.h"
#include "core/calibration.h"
#include "core/cuberoot.h"
#include "core/factors.h"
#include "core/frame.h"
#include "core/image.h"
#include "link/connection.h"
#include "params/binding.h"

#include "ui_calib_panel.h"
#include "ui_data_panel.h"
#include "ui_interface_panel.h"
#include "ui_main_panel.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <tuple>

namespace
{

enum class Fault { Silence, Delay, Truncate, CorruptEcho, StartWord, Split, ExtraBytes, Disconnect, Garbage };
enum class Txn { LineCheck, SendRam, SendEeprom, Get, Go, Triggered, CalibMeasure, CubeRoot };

const char *name(Fault f)
{
    static const char *names[] = {"Silence", "Delay",      "Truncate",   "CorruptEcho", "StartWord",
                                  "Split",   "ExtraBytes", "Disconnect", "Garbage"};
    return names[static_cast<int>(f)];
}
const char *name(Txn t)
{
    static const char *names[] = {"LineCheck", "SendRam",   "SendEeprom",   "Get",
                                  "Go",        "Triggered", "CalibMeasure", "CubeRoot"};
    return names[static_cast<int>(t)];
}

// Reply waits are cut to this share of their time-outs, so that the table's
// many time-outs take seconds rather than minutes; what happens at a
// time-out does not depend on its length.
constexpr double kWaitScale = 0.15;
// Longer than any reply wait, the version's over TCP included.
constexpr int kLateMs = static_cast<int>(1500 * kVersionTimeoutTcp * kWaitScale);
// A transaction that does not fail is ended by the operator after this.
constexpr int kStopAfterMs = 400;

// The request at which a transaction's fault begins: in its middle, where a
// half-done transaction can leave something behind.
bool faultStartsAt(Txn t, const frame::Words &w, int seenOfCommand)
{
    switch (t) {
    case Txn::LineCheck: return w[1] == frame::kVersion;
    case Txn::SendRam: return w[1] == frame::kWriteRow && seenOfCommand == 10;
    case Txn::SendEeprom: return w[1] == frame::kStoreEeprom;
    case Txn::Get: return w[1] == frame::kReadRow && seenOfCommand == 10;
    case Txn::Go: return w[1] == frame::kDataRequest && seenOfCommand == 5;
    case Txn::Triggered: return w[1] == frame::kAutoSend && w[2] == 1;
    case Txn::CalibMeasure: return w[1] == frame::kDataRequest && seenOfCommand == 40;
    case Txn::CubeRoot: return w[1] == frame::kCubeRootBlock && seenOfCommand == 10;
    }
    return false;
}

sim::Faults faultsFor(Fault f)
{
    sim::Faults x;
    switch (f) {
    case Fault::Silence: x.silenceAfter = 0; break;
    case Fault::Delay: x.delayMs = kLateMs; break;
    case Fault::Truncate: x.truncateAfter = 0; break;
    // The command word: every echo repeats it, and every read reply names it.
    case Fault::CorruptEcho: x.corruptWord = 1; break;
    case Fault::StartWord: x.startWord = 0x01AA; break;
    case Fault::Split:
        x.splitPieces = 3;
        x.splitGapMs = 2;
        break;
    case Fault::ExtraBytes: x.extraBytes = 5; break;
    case Fault::Disconnect: x.disconnectAfter = 0; break;
    case Fault::Garbage:
        x.garbageMs = 15;
        x.garbageBytes = 5;
        break;
    }
    return x;
}

// How a transaction must end under a fault. Extra bytes and line noise
// may fail a frame or pass it untouched, depending on when they come.
enum class Ends { Fails, Succeeds, Either };

Ends expectedEnd(Fault f, Txn t)
{
    // Triggered recording waits for no reply: it records what comes whole.
    if (t == Txn::Triggered)
        return Ends::Either;
    switch (f) {
    case Fault::Split: return Ends::Succeeds;
    case Fault::ExtraBytes:
    case Fault::Garbage: return Ends::Either;
    // A data frame has no echo: a flipped command word cannot be told.
    case Fault::CorruptEcho: return t == Txn::Go || t == Txn::CalibMeasure ? Ends::Either : Ends::Fails;
    default: return Ends::Fails;
    }
}

using Cell = std::tuple<Fault, Txn, bool>;

std::string CellName(const ::testing::TestParamInfo<Cell> &info)
{
    return std::string(name(std::get<1>(info.param))) + "_" + name(std::get<0>(info.param)) + "_" +
           (std::get<2>(info.param) ? "Tcp" : "Pty");
}

// The image the program holds: its variables as a write would send them.
sim::Image programImage()
{
    Sensor &cs = CurrentSensor();
    CopyVarsToPP();
    sim::Image img{};
    std::copy_n(cs.pp, img.size(), img.begin());
    return img;
}

// Every word of `now` is that of `before` or that of `after`.
template <class Words> std::string mixOf(const Words &now, const Words &before, const Words &after)
{
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i] != before[i] && now[i] != after[i])
            return "word " + std::to_string(i) + " is " + std::to_string(now[i]) + ", neither " +
                   std::to_string(before[i]) + " nor " + std::to_string(after[i]);
    return {};
}

class FaultTable : public RecorderTest, public ::testing::WithParamInterface<Cell>
{
  protected:
    void SetUp() override
    {
        RecorderTest::SetUp();
        std::tie(fault, txn, tcp) = GetParam();
        SetReplyWaitScale(kWaitScale);
        if (tcp) {
            ASSERT_TRUE(sensor.listenTcp());
            connectTcp(sensor);
        } else {
            connectPty(sensor);
        }
        // A white target without noise: calibration passes, and every
        // frame of a recording carries the same values.
        sim::Scene white = sim::Scene::fixed(0xFFFFFF);
        white.noise = 0;
        sensor.setScene(white);

        // The program holds one configuration, the sensor's RAM another
        // and its EEPROM a third.
        sensor.ram() = image(0);
        Panels().target = RAM;
        GetPara();
        ASSERT_EQ(CurrentLink().comecho, 1);
        programBefore = programImage();
        ramBefore = sensor.ram() = image(1);
        eepromBefore = sensor.eeprom() = image(2);
        sensor.factors() = factorsBefore;
        sensor.cubeTable().fill(0);
        cubeBefore = sensor.cubeTable();
        sensor.clearReceived();

        QObject::connect(&sensor, &sim::Simulator::frameReceived, &sensor, [this](const frame::Words &w) {
            const int seen = ++seenOf[w[1]];
            if (!armed && faultStartsAt(txn, w, seen)) {
                armed = true;
                sensor.setFaults(faultsFor(fault));
            }
        });
    }
    void TearDown() override
    {
        SetReplyWaitScale(1.0);
        RegisterFrameConsumers();
        SetButtonsDimmed(0);
        RecorderTest::TearDown();
    }

    void prepareCalibration()
    {
        Sensor &cs = CurrentSensor();
        const frame::Words w = sensor.measure();
        const uint16_t r = w[9], g = w[10], b = w[11];
        Ui::CalibPanel &c = calibUi();
        c.EditCFR->setValue(factorsBefore[0]);
        c.EditCFG->setValue(factorsBefore[1]);
        c.EditCFB->setValue(factorsBefore[2]);
        cs.cfrot = factorsBefore[0];
        cs.cfgruen = factorsBefore[1];
        cs.cfblau = factorsBefore[2];
        const uint16_t set = static_cast<uint16_t>((r + g + b) / 3);
        c.EditSetValue->setValue(set);
        c.EditMaxDelta->setValue(ChannelSpread(r, g, b));
        factorsAfter = {static_cast<uint16_t>(CalibrationFactor(set, r)),
                        static_cast<uint16_t>(CalibrationFactor(set, g)),
                        static_cast<uint16_t>(CalibrationFactor(set, b))};
        // The panel's own measuring loop, after a calculation, ends at its
        // first frame.
        AddFrameConsumer([] { CurrentLink().poll = 0; });
        ShowChildPanel(NAV_CALIB);
    }

    // A target toggle that is on already stays on when clicked.
    static void select(QAbstractButton *toggle)
    {
        if (!toggle->isChecked())
            QTest::mouseClick(toggle, Qt::LeftButton);
    }

    // Starts the transaction as the operator does and returns once it ended.
    void run()
    {
        switch (txn) {
        case Txn::LineCheck: reconnect(); break;
        case Txn::SendRam:
        case Txn::SendEeprom:
            ShowChildPanel(NAV_PARA);
            select(mainUi().SelectRAM);
            if (txn == Txn::SendEeprom)
                select(mainUi().SelectEEPROM);
            QTest::mouseClick(mainUi().ButtonSend, Qt::LeftButton);
            break;
        case Txn::Get:
            ShowChildPanel(NAV_PARA);
            select(mainUi().SelectRAM);
            QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
            break;
        case Txn::Go:
            later(kStopAfterMs, [] { QTest::mouseClick(mainUi().ButtonStop, Qt::LeftButton); });
            QTest::mouseClick(mainUi().ButtonGo, Qt::LeftButton);
            EXPECT_TRUE(WaitUntilLinkFree());
            break;
        case Txn::Triggered:
            recordFile = dir.filePath(QStringLiteral("trig.csv"));
            ShowChildPanel(NAV_RECORDER);
            choose(recordFile);
            setMode(recorder::kTriggered);
            sensor.setAutoRate(200);
            later(kStopAfterMs, [] { QTest::mouseClick(recUi().ButtonStopTrigRec, Qt::LeftButton); });
            toolkit::script::confirmAnswers().push_back(1);
            QTest::mouseClick(recUi().ButtonStartTrigRec, Qt::LeftButton);
            EXPECT_TRUE(WaitUntilLinkFree());
            break;
        case Txn::CalibMeasure:
        case Txn::CubeRoot:
            prepareCalibration();
            toolkit::script::confirmAnswers().assign({1, 1});
            QTest::mouseClick(calibUi().ButtonCalcCF, Qt::LeftButton);
            EXPECT_TRUE(WaitUntilLinkFree());
            break;
        }
    }

    bool shown(const char *title) const
    {
        for (const auto &p : toolkit::script::shown())
            if (p.title == QLatin1String(title))
                return true;
        return false;
    }

    // Did the transaction do all it set out to do?
    bool succeeded() const
    {
        switch (txn) {
        case Txn::LineCheck: return CurrentLink().comecho == 1 && interfaceUi().ButtonAccept->isEnabled();
        case Txn::SendRam:
        case Txn::SendEeprom:
        case Txn::Get: return CurrentLink().comecho == 1;
        case Txn::Go: return seenOf.value(frame::kDataRequest) > 5 && dataUi().DispStatus->text() != "TIMEOUT";
        case Txn::Triggered: return true;
        case Txn::CalibMeasure:
        case Txn::CubeRoot: return shown("CALIBRATION PASSED!");
        }
        return false;
    }

    void expectSensorKeptOrGotWhatWasMeant()
    {
        const bool writes = txn == Txn::SendRam || txn == Txn::SendEeprom;
        const sim::Image sent = programImage();
        if (writes) {
            EXPECT_EQ(mixOf(sensor.ram(), ramBefore, sent), "") << "RAM";
            EXPECT_TRUE(sensor.eeprom() == eepromBefore || (txn == Txn::SendEeprom && sensor.eeprom() == sent))
                << "EEPROM: " << mixOf(sensor.eeprom(), eepromBefore, sent);
        } else {
            EXPECT_TRUE(sensor.ram() == ramBefore) << "RAM: " << mixOf(sensor.ram(), ramBefore, ramBefore);
            EXPECT_TRUE(sensor.eeprom() == eepromBefore);
        }
        const bool calibrates = txn == Txn::CalibMeasure || txn == Txn::CubeRoot;
        const sim::Factors f = sensor.factors();
        EXPECT_TRUE(f == factorsBefore || (calibrates && f == factorsAfter))
            << "factors " << f[0] << " " << f[1] << " " << f[2];
        if (calibrates) {
            const auto table = CubeRootTable();
            sim::CubeTable meant{};
            std::copy(table.begin(), table.end(), meant.begin());
            EXPECT_EQ(mixOf(sensor.cubeTable(), cubeBefore, meant), "") << "cube-root table";
        } else {
            EXPECT_TRUE(sensor.cubeTable() == cubeBefore);
        }
    }

    // What the program read is the sensor's or what it had before.
    void expectProgramKeptOrRead()
    {
        if (txn == Txn::Get || txn == Txn::LineCheck) {
            EXPECT_EQ(mixOf(programImage(), programBefore, ramBefore), "") << "the program's configuration";
        } else if (txn != Txn::SendRam && txn != Txn::SendEeprom) {
            EXPECT_TRUE(programImage() == programBefore);
        }
    }

    std::string commandsSent() const
    {
        std::string out;
        for (const frame::Words &w : sensor.received())
            out += std::to_string(w[1]) + " ";
        return out;
    }

    void reconnect()
    {
        Ui::InterfacePanel &ui = interfaceUi();
        ShowChildPanel(NAV_INTERFACE);
        setRingValue(ui.EditCommunicationProtocol, tcp ? PROTOCOL_TCP : PROTOCOL_RS232);
        InitConnectPanel();
        if (tcp) {
            ui.StringIpAdress->setEditText(QStringLiteral("127.0.0.1"));
            ui.StringPortNumber->setText(QString::number(sensor.tcpPort()));
        } else {
            ui.EditSelectComPort->setEditText(sensor.ptyPath());
        }
        // A stopped Get leaves values the sensor does not hold on the
        // panels; the attempt reads over them, and the operator agrees.
        if (UnsentLossCount() > 0)
            toolkit::script::confirmAnswers().push_back(1);
        QTest::mouseClick(ui.ButtonTryToConnect, Qt::LeftButton);
    }

    Fault fault{};
    Txn txn{};
    bool tcp = true;
    bool armed = false;
    QHash<uint16_t, int> seenOf;
    sim::Image programBefore{}, ramBefore{}, eepromBefore{};
    const sim::Factors factorsBefore{1000, 1000, 1000};
    sim::Factors factorsAfter{};
    sim::CubeTable cubeBefore{};
    QString recordFile;
};

TEST_P(FaultTable, EndsCleanlyAndOneTryToConnectBringsTheProgramBack)
{
    QElapsedTimer clock;
    clock.start();
    run();
    const qint64 tookMs = clock.elapsed();
    // A loop that ended by itself still has the operator's STOP coming.
    if (txn == Txn::Go || txn == Txn::Triggered)
        QTest::qWait(static_cast<int>(std::max<qint64>(0, kStopAfterMs + 50 - clock.elapsed())));
    ASSERT_TRUE(armed) << "the transaction never reached the frame where the fault starts; it sent " << commandsSent();

    // No hang: every wait ends at its time-out, loops at the operator's STOP.
    EXPECT_LT(tookMs, 8000);
    for (QWidget *w : transferControls())
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString() << " still dimmed";
    EXPECT_EQ(CurrentLink().poll, 0);

    const bool ok = succeeded();
    switch (expectedEnd(fault, txn)) {
    case Ends::Fails:
        EXPECT_FALSE(ok) << "a fault went unnoticed";
        EXPECT_EQ(CurrentLink().comecho, 0);
        EXPECT_FALSE(shown("CALIBRATION PASSED!"));
        break;
    case Ends::Succeeds: EXPECT_TRUE(ok) << "status " << dataUi().DispStatus->text().toStdString(); break;
    case Ends::Either: break;
    }
    expectSensorKeptOrGotWhatWasMeant();
    expectProgramKeptOrRead();
    if (txn == Txn::Triggered) {
        // Healthy frames from the same white target carry these values.
        const frame::Words w = sensor.measure();
        QList<QByteArray> expectedFields;
        for (int i : {2, 3, 4})
            expectedFields << QByteArray::number(w[i]);
        const QList<QByteArray> recorded = lines(recordFile);
        EXPECT_EQ(recorded.size(), recUi().DispFrameCounter->value());
        if (fault == Fault::Split) {
            EXPECT_GT(recorded.size(), 10);
        }
        for (const QByteArray &line : recorded)
            EXPECT_EQ(line.trimmed().split(',').mid(1, 3), expectedFields) << line.toStdString();
    }

    // The sensor is well again, and what it held back has come and gone.
    sensor.setFaults({});
    sensor.setAutoRate(0);
    QTest::qWait(fault == Fault::Delay ? kLateMs + 100 : 50);
    toolkit::script::reset();
    reconnect();
    EXPECT_EQ(interfaceUi().DispStatus->text(), QString::fromLatin1(sensor.versionText()));
    EXPECT_EQ(CurrentLink().comecho, 1);
    EXPECT_TRUE(interfaceUi().ButtonAccept->isEnabled());
    EXPECT_TRUE(GetDataFrame()) << "no measurement after reconnecting";
}

INSTANTIATE_TEST_SUITE_P(, FaultTable,
                         ::testing::Combine(::testing::Values(Fault::Silence, Fault::Delay, Fault::Truncate,
                                                              Fault::CorruptEcho, Fault::StartWord, Fault::Split,
                                                              Fault::ExtraBytes, Fault::Disconnect, Fault::Garbage),
                                            ::testing::Values(Txn::LineCheck, Txn::SendRam, Txn::SendEeprom, Txn::Get,
                                                              Txn::Go, Txn::Triggered, Txn::CalibMeasure,
                                                              Txn::CubeRoot),
                                            ::testing::Bool()),
                         CellName);

} // namespace
