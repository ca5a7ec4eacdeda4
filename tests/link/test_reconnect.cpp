// Reconnecting by itself, driven as the operator does it: the switch on the
// connection panel, a sensor that goes away and comes back on the same port.
#include "program_fixture.h"

#include "app/shell.h"
#include "core/link.h"
#include "link/connection.h"
#include "link/reconnect.h"
#include "params/unsentmarks.h"
#include "real_popups.h"
#include "recorder/recorder.h"
#include "recorder/recorder_logic.h"
#include "sensor_images.h"
#include "simulator.h"
#include "ui/linkbar.h"
#include "ui_calib_panel.h"
#include "ui_interface_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_recorder_panel.h"
#include "ui_teachtable_panel.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSlider>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

namespace
{

QString simPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/vantor-sim");
}

// Every value the parameter panel shows, by control.
std::map<QString, QString> parameterPanelValues()
{
    std::map<QString, QString> values;
    for (QWidget *w : GetPanel(parapanel)->findChildren<QWidget *>()) {
        if (auto *s = qobject_cast<QAbstractSpinBox *>(w))
            values[w->objectName()] = s->text();
        else if (auto *c = qobject_cast<QComboBox *>(w))
            values[w->objectName()] = c->currentText();
        else if (auto *sl = qobject_cast<QSlider *>(w))
            values[w->objectName()] = QString::number(sl->value());
    }
    return values;
}

class Reconnect : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The switch lives in the per-user settings: the test's own.
        oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        Program().conSettings = dir.filePath(QStringLiteral("ComSettings.cfg"));
        Program().ipComboBox = dir.filePath(QStringLiteral("IPComboBox.cfg"));
        InitReconnect();
        ASSERT_FALSE(interfaceUi().CheckReconnect->isChecked());
    }
    void TearDown() override
    {
        StopReconnect();
        if (interfaceUi().CheckReconnect->isChecked())
            QTest::mouseClick(interfaceUi().CheckReconnect, Qt::LeftButton);
        qputenv("XDG_CONFIG_HOME", oldConfigHome);
        ProgramTest::TearDown();
    }

    // TRY TO CONNECT on the panel with the TCP settings of `port`; the
    // status then shows the sensor's version text, which is returned.
    QString tryToConnect(quint16 port)
    {
        QTest::mouseClick(mainUi().ButtonConnect, Qt::LeftButton);
        Ui::InterfacePanel &ui = interfaceUi();
        setRingValue(ui.EditCommunicationProtocol, PROTOCOL_TCP);
        InitConnectPanel();
        ui.StringIpAdress->setEditText(QStringLiteral("127.0.0.1"));
        ui.StringPortNumber->setText(QString::number(port));
        QTest::mouseClick(ui.ButtonTryToConnect, Qt::LeftButton);
        EXPECT_EQ(CurrentLink().tcpcon, 1);
        return ui.DispStatus->text();
    }
    void switchOn()
    {
        QTest::mouseClick(interfaceUi().CheckReconnect, Qt::LeftButton);
        ASSERT_TRUE(ReconnectEnabled());
    }
    static QString status() { return interfaceUi().DispStatus->text(); }

    QTemporaryDir dir;
    QByteArray oldConfigHome;
};

// The program's own simulated sensor as a separate program, killed and
// started again on the same port while GO runs: the link comes back within
// five seconds of the restart, with nothing read into the parameter panel
// and GO not running again.
TEST_F(Reconnect, SensorKilledDuringGoAndRestartedOnTheSamePortIsBackWithinFiveSeconds)
{
    auto startSim = [&](const QString &port) {
        auto p = std::make_unique<QProcess>();
        p->start(simPath(), {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:") + port});
        EXPECT_TRUE(p->waitForReadyRead(5000)) << "vantor-sim did not start";
        return p;
    };
    std::unique_ptr<QProcess> sim = startSim(QStringLiteral("0"));
    // "TCP 127.0.0.1:PORT"
    const QString port = QString::fromLatin1(sim->readLine()).trimmed().section(QLatin1Char(':'), -1);
    ASSERT_GT(port.toInt(), 0);
    const QString versionText = tryToConnect(static_cast<quint16>(port.toInt()));
    ASSERT_TRUE(versionText.startsWith(QStringLiteral("VANTOR-SIM"))) << versionText.toStdString();
    switchOn();

    // Values on the panel that the sensor does not hold: a read would show.
    paraUi().EditIntlim->setValue(1234);
    paraUi().EditAverage->setValue(9);
    const auto panelBefore = parameterPanelValues();

    QTimer::singleShot(500, [&] { ::kill(static_cast<pid_t>(sim->processId()), SIGKILL); });
    QTest::mouseClick(mainUi().ButtonGo, Qt::LeftButton); // returns when GO has ended
    ASSERT_TRUE(WaitUntilLinkFree());
    sim->waitForFinished(5000);
    EXPECT_EQ(CurrentLink().poll, 0);
    EXPECT_EQ(CurrentLink().tcpcon, 0);
    ASSERT_TRUE(Reconnecting());

    // While the sensor is away the attempts show and fail.
    EXPECT_TRUE(QTest::qWaitFor([] { return status().startsWith(QStringLiteral("RETRY 1: ")); }, 4000))
        << status().toStdString();
    EXPECT_EQ(CurrentLink().tcpcon, 0);

    sim = startSim(port);
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == versionText; }, 6000)) << status().toStdString();
    EXPECT_LT(back.elapsed(), 5000);
    EXPECT_EQ(CurrentLink().tcpcon, 1);
    EXPECT_FALSE(Reconnecting());

    QTest::qWait(300);
    EXPECT_EQ(CurrentLink().poll, 0) << "GO restarted";
    EXPECT_TRUE(mainUi().ButtonGo->isEnabled());
    EXPECT_EQ(parameterPanelValues(), panelBefore);
    EXPECT_EQ(paraUi().EditIntlim->value(), 1234);

    CloseTCP_IP();
    sim->terminate();
    sim->waitForFinished(5000);
}

// Over a serial line the device stays while the sensor is away (switched
// off behind its adapter): the time-out handling starts the retries on the
// same device, and the sensor answering again brings the version text back.
TEST_F(Reconnect, SerialSensorSilentDuringGoIsBackWhenItAnswersAgain)
{
    sim::Simulator sensor{5};
    sensor.setVersionText("SERIAL SENSOR 1.0");
    const QString pty = sensor.openPty();
    ASSERT_FALSE(pty.isEmpty());
    QTest::mouseClick(mainUi().ButtonConnect, Qt::LeftButton);
    Ui::InterfacePanel &ui = interfaceUi();
    setRingValue(ui.EditCommunicationProtocol, PROTOCOL_RS232);
    InitConnectPanel();
    ui.EditSelectComPort->setEditText(pty);
    QTest::mouseClick(ui.ButtonTryToConnect, Qt::LeftButton);
    const QString versionText = status();
    ASSERT_TRUE(versionText.startsWith(QStringLiteral("SERIAL SENSOR 1.0"))) << versionText.toStdString();
    switchOn();

    sim::Faults silent;
    silent.silenceAfter = 20;
    sensor.setFaults(silent);
    QTest::mouseClick(mainUi().ButtonGo, Qt::LeftButton); // returns when the time-out has ended GO
    ASSERT_TRUE(WaitUntilLinkFree());
    EXPECT_EQ(CurrentLink().poll, 0);
    ASSERT_TRUE(Reconnecting());
    EXPECT_TRUE(QTest::qWaitFor([] { return status().startsWith(QStringLiteral("RETRY 1: ")); }, 4000))
        << status().toStdString();

    sensor.setFaults({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == versionText; }, 5000)) << status().toStdString();
    EXPECT_FALSE(Reconnecting());
    QTest::qWait(300);
    EXPECT_EQ(CurrentLink().poll, 0) << "GO restarted";
    CloseRS232();
}

// With the retries on, work the link cut short says so on the bar and in
// the event log and holds no popup: the work area stays where it was and
// the retries begin while the link is free.
TEST_F(Reconnect, ARecordingOrACalibrationCutByALostLinkHoldsNoPopupAndTheRetriesBegin)
{
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording ? "recording" : "calibration");
        toolkit::script::reset();
        sim::Simulator sensor{6};
        ASSERT_TRUE(sensor.listenTcp());
        tryToConnect(sensor.tcpPort());
        if (!ReconnectEnabled())
            switchOn();
        QTemporaryDir files;
        if (recording) {
            toolkit::script::fileAnswers().push_back({2, files.filePath(QStringLiteral("cut.dat"))});
            QTest::mouseClick(recUi().ButtonSelRecFile, Qt::LeftButton);
            recUi().EditSelectDataRec->setCurrentIndex(recorder::kIntervalContinuous);
            InitRecordPanel();
            recUi().EditInterval->setValue(1);
            ShowChildPanel(NAV_RECORDER);
        } else {
            ShowChildPanel(NAV_CALIB);
        }
        sim::Faults f;
        (recording ? f.disconnectAfter : f.silenceAfter) = 3;
        sensor.setFaults(f);
        EventLog().clear();
        {
            RealPopups popups; // each question answered with its default
            QTest::mouseClick(recording ? recUi().ButtonStartRecord : calibUi().ButtonCalcCF, Qt::LeftButton);
            // The work runs on in the event loop until the link is cut.
            ASSERT_TRUE(WaitUntilLinkFree());
            // Only the questions before the work began.
            EXPECT_EQ(popups.seen().size(), 2);
            EXPECT_EQ(popups.count(QStringLiteral("interrupted")), 0);
            EXPECT_EQ(popups.count(QStringLiteral("did not answer")), 0);
        }
        const QString note = NoteShown();
        EXPECT_TRUE(note.startsWith(recording ? "Recording cut: " : "Calibration cut: ")) << note.toStdString();
        EXPECT_TRUE(EventLog().text().contains(note.toUtf8()));
        EXPECT_TRUE(PanelVisible(recording ? recpanel : calibpanel));
        EXPECT_FALSE(PanelVisible(interfacepanel));
        EXPECT_FALSE(CurrentLink().busy());
        EXPECT_TRUE(Reconnecting());
        // A sensor that hung up answers the first retry; a silent one not.
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                return ShownLinkState() == eventlog::LinkState::Restored ||
                       ShownLinkState() == eventlog::LinkState::Retrying;
            },
            4000))
            << LinkStateShown().toStdString();
        StopReconnect();
        CloseTCP_IP();
    }
}

// A sensor switched on after the program: the settings stored by ACCEPT
// are retried from start-up when the switch is on, and not when it is off.
TEST_F(Reconnect, AtStartUpStoredSettingsThatDoNotAnswerAreRetriedWhenSwitchedOn)
{
    sim::Simulator sensor{3};
    sensor.setVersionText("LATE SENSOR 1.0");
    sim::Faults silent;
    silent.silenceAfter = 0;
    sensor.setFaults(silent);
    const QString pty = sensor.openPty();
    ASSERT_FALSE(pty.isEmpty());
    UseProgramDirectory(dir.path());
    auto storeSettings = [&](const QByteArray &content) {
        QFile f(JoinPath(dir.path(), QStringLiteral("ComSettings.cfg")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    };

    // Switched off: nothing listens at the stored address, and it stays so.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    storeSettings("1\r\n1\r\n127.0.0.1\r\n" + QByteArray::number(closedPort) + "\r\n");
    InitAll();
    EXPECT_EQ(CurrentLink().tcpcon, 0);
    EXPECT_FALSE(Reconnecting());

    // Turned on later, the switch starts them.
    switchOn();
    EXPECT_TRUE(Reconnecting());

    // Switched on at start-up: a sensor that answers late comes in.
    storeSettings("0\r\n1\r\n\r\n\r\n" + pty.toLatin1() + "\r\n");
    InitAll();
    EXPECT_EQ(status(), QStringLiteral("TIMEOUT"));
    ASSERT_TRUE(Reconnecting());
    EXPECT_TRUE(QTest::qWaitFor([] { return status().startsWith(QStringLiteral("RETRY 1: ")); }, 4000))
        << status().toStdString();
    sensor.setFaults({});
    EXPECT_TRUE(QTest::qWaitFor([] { return status().startsWith(QStringLiteral("LATE SENSOR 1.0")); }, 5000))
        << status().toStdString();
    EXPECT_FALSE(Reconnecting());
    CloseRS232();
    UseProgramDirectory(QString());
}

// A sensor switched off while the link was down comes back with its
// EEPROM's configuration in its RAM: once the version text answers, the RAM
// is read beside the panel, what differs is marked and the bar counts it.
struct SwitchedOff {
    const char *what;
    std::vector<std::pair<int, uint16_t>> eepromChanges; // image word, value
    QString restored;                                    // the bar's text after "Link restored: "
};

class ReconnectReadsBack : public Reconnect, public ::testing::WithParamInterface<SwitchedOff>
{
};

TEST_P(ReconnectReadsBack, TheSensorsRamIsReadBesideThePanelAndWhatDiffersIsMarked)
{
    const SwitchedOff &c = GetParam();
    sim::Simulator sensor{5};
    sensor.setVersionText("OFF AND ON 2.0");
    sensor.ram() = image(0);
    sensor.eeprom() = image(0);
    for (const auto &[word, value] : c.eepromChanges)
        sensor.eeprom()[static_cast<size_t>(word)] = value;
    ASSERT_TRUE(sensor.listenTcp());
    tryToConnect(sensor.tcpPort());
    ASSERT_EQ(UnsentChangeCount(), 0) << "TRY TO CONNECT read the panel from the RAM";
    switchOn();
    const auto panelBefore = parameterPanelValues();
    const uint16_t cellBefore = GetTableCellVal(ttUi().GridCtt, 3, 13);

    sensor.dropClient();
    ASSERT_TRUE(QTest::qWaitFor([] { return ShownLinkState() == eventlog::LinkState::Lost; }, 3000));
    sensor.ram() = sensor.eeprom(); // switched off and on again
    ASSERT_TRUE(QTest::qWaitFor([] { return ShownLinkState() == eventlog::LinkState::Restored; }, 6000))
        << LinkStateShown().toStdString();

    const QString text = QStringLiteral("Link restored: ") + c.restored;
    EXPECT_EQ(LinkStateShown(), text);
    EXPECT_TRUE(EventLog().text().contains(text.toUtf8()));
    EXPECT_TRUE(status().startsWith(QStringLiteral("OFF AND ON 2.0"))) << status().toStdString();
    // Beside the panel, not into it.
    EXPECT_EQ(parameterPanelValues(), panelBefore);
    EXPECT_EQ(GetTableCellVal(ttUi().GridCtt, 3, 13), cellBefore);
    EXPECT_EQ(UnsentChangeCount(), static_cast<int>(c.eepromChanges.size()));
    const bool intlimChanged = c.eepromChanges.size() > 0;
    EXPECT_EQ(MarkedUnsent(paraUi().EditIntlim), intlimChanged);
    EXPECT_EQ(CellMarkedUnsent(ttUi().GridCtt, 3, 13), c.eepromChanges.size() > 1);
    EXPECT_FALSE(MarkedUnsent(paraUi().EditAverage));
    if (intlimChanged) {
        EXPECT_TRUE(paraUi().EditIntlim->toolTip().contains(
            QStringLiteral("the sensor holds %1").arg(c.eepromChanges[0].second)))
            << paraUi().EditIntlim->toolTip().toStdString();
    }
    CloseTCP_IP();
}

const SwitchedOff kSwitchedOff[] = {
    {"SameConfiguration", {}, QStringLiteral("OFF AND ON 2.0")},
    {"OneValue", {{5, 77}}, QStringLiteral("the sensor holds 1 value other than the panel")},
    {"TwoValues",
     {{5, 77}, {frame::rowWordIndex(12, 2), 4321}},
     QStringLiteral("the sensor holds 2 values other than the panel")},
};

INSTANTIATE_TEST_SUITE_P(Configurations, ReconnectReadsBack, ::testing::ValuesIn(kSwitchedOff),
                         [](const auto &info) { return std::string(info.param.what); });

// The sensor answers the version request, then goes again before its RAM
// was read: that is one more failed attempt, and the retries go on until
// the RAM is read whole.
TEST_F(Reconnect, ARamReadThatFailsAfterTheVersionIsALostLinkAgain)
{
    sim::Simulator sensor{5};
    sensor.ram() = image(0);
    ASSERT_TRUE(sensor.listenTcp());
    tryToConnect(sensor.tcpPort());
    switchOn();
    sim::Faults goesAgain;
    goesAgain.disconnectAfter = 2; // stop automatic sending, the version request
    sensor.setFaults(goesAgain);
    sensor.dropClient();
    sensor.ram()[5] = 77;

    EXPECT_TRUE(QTest::qWaitFor(
        [] { return status().startsWith(QStringLiteral("RETRY 1: reading the RAM stopped at ")); }, 5000))
        << status().toStdString();
    EXPECT_EQ(CurrentLink().tcpcon, 0);
    EXPECT_TRUE(Reconnecting());
    EXPECT_EQ(ShownLinkState(), eventlog::LinkState::Retrying);
    EXPECT_FALSE(MarkedUnsent(paraUi().EditIntlim)) << "nothing was confirmed of a RAM not read whole";

    ASSERT_TRUE(QTest::qWaitFor([] { return ShownLinkState() == eventlog::LinkState::Restored; }, 5000))
        << LinkStateShown().toStdString();
    EXPECT_EQ(LinkStateShown(), QStringLiteral("Link restored: the sensor holds 1 value other than the panel"));
    EXPECT_EQ(CurrentLink().tcpcon, 1);
    EXPECT_FALSE(Reconnecting());
    EXPECT_TRUE(MarkedUnsent(paraUi().EditIntlim));
    CloseTCP_IP();
}

struct Ending {
    const char *what;
    bool switchedOn;
    std::function<void()> act; // after the link was lost
};

class ReconnectEnds : public Reconnect, public ::testing::WithParamInterface<Ending>
{
};

// The retries end on STOP, TRY TO CONNECT, a changed setting and the switch
// turned off, and never begin with the switch off: a sensor that comes back
// then stays unconnected.
TEST_P(ReconnectEnds, TheSensorComingBackIsNotReconnected)
{
    const Ending &c = GetParam();
    auto sensor = std::make_unique<sim::Simulator>(5);
    ASSERT_TRUE(sensor->listenTcp());
    const quint16 port = sensor->tcpPort();
    tryToConnect(port);
    if (c.switchedOn)
        switchOn();
    sensor.reset(); // the sensor goes away: the server closes the connection
    ASSERT_TRUE(QTest::qWaitFor([] { return CurrentLink().tcpcon == 0; }, 3000));
    // The loss is told once Qt's socket code has returned.
    ASSERT_TRUE(QTest::qWaitFor([] { return ShownLinkState() == eventlog::LinkState::Lost; }, 3000));
    EXPECT_EQ(Reconnecting(), c.switchedOn);
    // With the retries on, the bar tells the loss; the popup is for a link
    // that stays lost.
    EXPECT_EQ(popupTitles(), c.switchedOn ? QStringList{} : QStringList{QStringLiteral("TCP Client")});

    c.act();
    EXPECT_FALSE(Reconnecting());
    sensor = std::make_unique<sim::Simulator>(5);
    ASSERT_TRUE(sensor->listenTcp(QHostAddress::LocalHost, port));
    QTest::qWait(kReconnectIntervalMs + 400);
    EXPECT_EQ(CurrentLink().tcpcon, 0);
    EXPECT_FALSE(sensor->hasTcpClient());
    EXPECT_FALSE(status().startsWith(QStringLiteral("RETRY")));
}

const Ending kEndings[] = {
    {"Stop", true, [] { QTest::mouseClick(mainUi().ButtonStop, Qt::LeftButton); }},
    {"TryToConnect", true,
     [] {
         // Elsewhere, where nothing answers.
         interfaceUi().StringPortNumber->setText(QStringLiteral("1"));
         QTest::mouseClick(interfaceUi().ButtonTryToConnect, Qt::LeftButton);
     }},
    {"ChangedSetting", true,
     [] {
         interfaceUi().StringPortNumber->setText(QStringLiteral("1"));
         emit interfaceUi().StringPortNumber->editingFinished();
     }},
    {"SwitchedOff", true, [] { QTest::mouseClick(interfaceUi().CheckReconnect, Qt::LeftButton); }},
    {"NeverSwitchedOn", false, [] {}},
};

INSTANTIATE_TEST_SUITE_P(Actions, ReconnectEnds, ::testing::ValuesIn(kEndings),
                         [](const auto &info) { return std::string(info.param.what); });

// The switch outlives the program in the per-user settings; the connection
// file keeps its four lines.
TEST_F(Reconnect, TheSwitchIsKeptInThePerUserSettings)
{
    switchOn();
    QFile settings(ReconnectSettingsFile());
    ASSERT_TRUE(settings.fileName().startsWith(dir.path())) << settings.fileName().toStdString();
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("reconnect=true"));
    EXPECT_FALSE(QFile::exists(Program().conSettings));

    interfaceUi().CheckReconnect->setChecked(false);
    InitReconnect(); // as at the next start
    EXPECT_TRUE(interfaceUi().CheckReconnect->isChecked());
    EXPECT_TRUE(ReconnectEnabled());
}

} // namespace
