// A line of sensors in one window: three simulated sensors over TCP and
// one over a pseudo-terminal, opened side by side, chosen on the LINE
// table, measured at once, one of them killed; and the line file.
#include "program_fixture.h"

#include "app/line.h"
#include "core/checkedsave.h"
#include "core/linefile.h"
#include "core/measuring.h"
#include "core/recorderstate.h"
#include "core/sensor.h"
#include "link/reconnect.h"
#include "recorder/recorder.h"
#include "recorder/recorder_logic.h"
#include "ui/changejournal.h"
#include "ui/linkbar.h"

#include "ui/widgets.h"

#include "ui_data_panel.h"
#include "ui_interface_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_recorder_panel.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <memory>
#include <optional>

namespace
{

constexpr int kColLink = 1, kColRate = 2, kColR = 6, kColNotSent = 10, kColPatch = 11;

bool hasCommand(const sim::Simulator &s, uint16_t command)
{
    for (const frame::Words &w : s.received())
        if (w[1] == command)
            return true;
    return false;
}

int dataRequests(const sim::Simulator &s)
{
    int n = 0;
    for (const frame::Words &w : s.received())
        n += w[1] == frame::kDataRequest ? 1 : 0;
    return n;
}

QString eventLogText()
{
    return QString::fromUtf8(EventLog().text());
}

class LineTest : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        UseLineFile(dir.filePath(QStringLiteral("Line.cfg")));
        EventLog().clear();
    }
    void TearDown() override
    {
        StopAll();
        EXPECT_TRUE(QTest::qWaitFor([] {
            for (int i = 0; i < LineSize(); ++i)
                if (LineSensor(i).link().busy())
                    return false;
            return true;
        }));
        CloseLine();
        UseLineFile({});
        ProgramTest::TearDown();
    }
    // Three sensors over TCP, the fourth over its pseudo-terminal, each
    // with a power of its own in its RAM.
    QList<SensorPlace> fourPlaces()
    {
        QList<SensorPlace> places;
        const char *names[] = {"press", "oven", "cutter"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(sims[i].listenTcp());
            places << parseTcpPlace(QStringLiteral("127.0.0.1:%1=%2").arg(sims[i].tcpPort()).arg(names[i])).place;
        }
        const QString pty = sims[3].openPty();
        EXPECT_FALSE(pty.isEmpty());
        places << parseSerialPlace(pty + QStringLiteral("=packer"), true).place;
        for (int i = 0; i < 4; ++i)
            sims[i].ram()[0] = static_cast<uint16_t>(600 + 50 * i);
        return places;
    }
    void openFour()
    {
        ASSERT_TRUE(OpenLineAtStart(fourPlaces()));
        ASSERT_TRUE(QTest::qWaitFor([] { return !LineOpening(); }, 20000));
        ASSERT_EQ(LineSize(), 4);
    }
    QTableWidget *table() { return GetPanel(LinePanel())->findChild<QTableWidget *>(QStringLiteral("GridLine")); }
    QPushButton *button(const char *name)
    {
        return GetPanel(LinePanel())->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    QTemporaryDir dir;
    sim::Simulator sims[4]{sim::Simulator{11}, sim::Simulator{12}, sim::Simulator{13}, sim::Simulator{14}};
};

TEST_F(LineTest, EverySensorIsConnectedAndReadAndASendReachesOnlyTheChosenOne)
{
    openFour();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(hasCommand(sims[i], frame::kVersion));
        EXPECT_EQ(LineSensor(i).link().comecho, 1);
        EXPECT_EQ(LineSensor(i).power, 600 + 50 * i); // its own configuration, read
        EXPECT_TRUE(LineCellText(i, kColLink).startsWith(QLatin1String("Connected: ")))
            << LineCellText(i, kColLink).toStdString();
        EXPECT_EQ(LineCellText(i, kColNotSent), "0");
    }
    EXPECT_EQ(LineSensorName(3), "packer");
    EXPECT_EQ(&CurrentSensor(), &LineSensor(0));
    EXPECT_EQ(paraUi().SlidePower->value(), 600);

    // Chosen by a click: the panels show it, the title and the bar name it.
    ShowWorkAreaPanel(LinePanel());
    QTableWidget *t = table();
    const QRect cell = t->visualItemRect(t->item(2, 0));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(ChosenLineSensor(), 2);
    EXPECT_EQ(&CurrentSensor(), &LineSensor(2));
    EXPECT_EQ(paraUi().SlidePower->value(), 700);
    EXPECT_TRUE(GetPanel(mainpanel)->windowTitle().endsWith(QLatin1String("cutter")));
    EXPECT_TRUE(LinkBar()->findChild<QLabel *>(QStringLiteral("LineSensorName"))->text().contains("cutter"));

    // An edit on the panel is the chosen sensor's: Send writes it there alone.
    paraUi().SlidePower->setValue(777);
    EXPECT_TRUE(QTest::qWaitFor([] { return LineCellText(2, kColNotSent) == "1"; }, 2000)); // the marks follow soon
    for (auto &s : sims)
        s.clearReceived();
    mainUi().ButtonSend->click();
    ASSERT_TRUE(WaitUntilLinkFree());
    EXPECT_FALSE(sims[2].received().isEmpty());
    EXPECT_EQ(sims[2].ram()[0], 777);
    // The change log names the sensor as the line does.
    QString warning;
    const auto records = changejournal::records(&warning);
    ASSERT_TRUE(records && !records->isEmpty()) << warning.toStdString();
    EXPECT_EQ(records->last().sensorName, "cutter");
    EXPECT_TRUE(records->last().sensorPlace.endsWith(QString::number(sims[2].tcpPort())));
    for (int i : {0, 1, 3}) {
        EXPECT_TRUE(sims[i].received().isEmpty()) << i;
        EXPECT_EQ(sims[i].ram()[0], 600 + 50 * i) << i;
    }

    // With the keys: the panel edit of an unsent value stays with its sensor.
    paraUi().SlidePower->setValue(123);
    t->setFocus();
    t->setCurrentCell(2, 0);
    QTest::keyClick(t, Qt::Key_Down);
    QTest::keyClick(t, Qt::Key_Return);
    ASSERT_EQ(ChosenLineSensor(), 3);
    EXPECT_EQ(paraUi().SlidePower->value(), 750);
    EXPECT_EQ(LineCellText(2, kColNotSent), "1");
    ASSERT_TRUE(ChooseLineSensor(2));
    EXPECT_EQ(paraUi().SlidePower->value(), 123);

    // While a Send waits for its replies, the panels stay its sensor's: a
    // click on another row (from inside the wait) chooses nothing.
    sim::Faults slow;
    slow.delayMs = 20;
    sims[2].setFaults(slow);
    std::optional<bool> chosenInside;
    QTimer::singleShot(50, [&] { chosenInside = ChooseLineSensor(0); });
    mainUi().ButtonSend->click();
    ASSERT_TRUE(WaitUntilLinkFree());
    sims[2].setFaults({});
    ASSERT_TRUE(chosenInside.has_value());
    EXPECT_FALSE(*chosenInside);
    EXPECT_EQ(ChosenLineSensor(), 2);
    EXPECT_EQ(sims[2].ram()[0], 123);
    EXPECT_EQ(sims[0].ram()[0], 600);
}

TEST_F(LineTest, GoAllMeasuresEverySensorAndOneKilledLeavesTheOthersMeasuring)
{
    openFour();
    ASSERT_TRUE(ChooseLineSensor(1));
    ShowWorkAreaPanel(LinePanel());
    button("ButtonGoAll")->click();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(LineSensor(i).measuring().running()) << i;
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            for (int i = 0; i < LineSize(); ++i)
                if (LineCellText(i, kColR).isEmpty())
                    return false;
            return true;
        },
        10000));
    EXPECT_TRUE(ButtonsDimmed()); // the chosen sensor's link is its loop's
    EXPECT_TRUE(LineCellText(0, kColPatch).startsWith(QLatin1Char('#')) || LineCellText(0, kColPatch) == "none");
    // The chosen sensor's frames reach the displays, the others' their rows.
    EXPECT_EQ(dataUi().DispRED->value(), LineSensor(1).dataR);

    // STOP on the main panel is the chosen sensor's alone.
    mainUi().ButtonStop->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return !LineSensor(1).measuring().running(); }, 5000));
    for (int i : {0, 2, 3})
        EXPECT_TRUE(LineSensor(i).measuring().running()) << i;

    // The oven's sensor goes away; the others go on.
    const int cutterBefore = dataRequests(sims[2]);
    sims[1].dropClient();
    ASSERT_TRUE(QTest::qWaitFor([] { return LineCellText(1, kColLink).startsWith(QLatin1String("Link lost")); }, 10000))
        << LineCellText(1, kColLink).toStdString();
    // Chosen again after the loss: the bar says it too.
    QTest::qWait(300);
    for (int i : {0, 2, 3})
        EXPECT_TRUE(LineSensor(i).measuring().running()) << i;
    EXPECT_GT(dataRequests(sims[2]), cutterBefore + 5);
    EXPECT_EQ(eventLogText().count(QLatin1String("oven: Link lost")), 0) << "the chosen sensor's loss is the bar's";

    // The loss of one that is not chosen is a line in the event log.
    ASSERT_TRUE(ChooseLineSensor(0));
    toolkit::script::reset();
    sims[2].dropClient();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return LineCellText(2, kColLink).startsWith(QLatin1String("Link lost")); }, 10000));
    EXPECT_EQ(eventLogText().count(QLatin1String("cutter: Link lost")), 1) << eventLogText().toStdString();
    EXPECT_TRUE(LineSensor(0).measuring().running());
    EXPECT_TRUE(LineSensor(3).measuring().running());
    EXPECT_TRUE(toolkit::script::shown().empty());

    button("ButtonStopAll")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            for (int i = 0; i < LineSize(); ++i)
                if (LineSensor(i).measuring().running())
                    return false;
            return true;
        },
        5000));
    EXPECT_EQ(LineCellText(0, kColRate), "-");
}

// RECONNECT AUTOMATICALLY on: a sensor lost while another is chosen is
// retried as its row, and comes back read beside what the panels hold for
// it; chosen, its retries are the connection panel's again.
TEST_F(LineTest, ALostSensorThatIsNotChosenIsRetriedAndReadBesideItsValues)
{
    const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    InitReconnect();
    QTest::mouseClick(interfaceUi().CheckReconnect, Qt::LeftButton);
    ASSERT_TRUE(ReconnectEnabled());
    openFour();
    // Switched off and on: it comes back with another power than the panel's.
    sims[1].ram()[0] = 999;
    sims[1].dropClient();
    EXPECT_TRUE(
        QTest::qWaitFor([] { return LineCellText(1, kColLink).startsWith(QLatin1String("Link restored")); }, 15000))
        << LineCellText(1, kColLink).toStdString();
    EXPECT_EQ(LineSensor(1).power, 650); // what the panels hold for it stays
    EXPECT_EQ(LineCellText(1, kColNotSent), "1");
    EXPECT_TRUE(LineCellText(1, kColLink).contains(QLatin1String("1 value other than the panel")));
    const QString log = eventLogText();
    EXPECT_EQ(log.count(QLatin1String("oven: Link lost")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QLatin1String("oven: Link restored")), 1) << log.toStdString();
    EXPECT_EQ(LineSensor(0).link().comecho, 1);

    // Lost again and chosen while lost: the panel's retries take it over.
    sims[1].dropClient();
    ASSERT_TRUE(QTest::qWaitFor([] { return LineCellText(1, kColLink).startsWith(QLatin1String("Link lost")); }, 5000));
    ASSERT_TRUE(ChooseLineSensor(1));
    EXPECT_TRUE(Reconnecting());
    EXPECT_TRUE(QTest::qWaitFor([] { return LinkStateShown().startsWith(QLatin1String("Link restored")); }, 15000))
        << LinkStateShown().toStdString();
    EXPECT_EQ(sims[0].hasTcpClient(), true); // the others' links stayed theirs

    StopReconnect();
    QTest::mouseClick(interfaceUi().CheckReconnect, Qt::LeftButton);
    qputenv("XDG_CONFIG_HOME", oldConfigHome);
}

TEST_F(LineTest, AddAndRemoveKeepTheLineInItsFile)
{
    openFour();
    ASSERT_TRUE(sims[1].listenTcp());
    EXPECT_FALSE(AddLineSensor(QStringLiteral("127.0.0.1:%1=press").arg(sims[1].tcpPort()))) << "the name is taken";
    EXPECT_FALSE(AddLineSensor(QStringLiteral("host:99999")));
    EXPECT_FALSE(QFile::exists(LineFile()));

    sim::Simulator fifth{15};
    ASSERT_TRUE(fifth.listenTcp());
    auto *place = GetPanel(LinePanel())->findChild<QLineEdit *>(QStringLiteral("StringLinePlace"));
    place->setText(QStringLiteral("127.0.0.1:%1=labeller").arg(fifth.tcpPort()));
    button("ButtonAddSensor")->click();
    ASSERT_EQ(LineSize(), 5);
    ASSERT_TRUE(QTest::qWaitFor([] { return !LineOpening(); }, 10000));
    EXPECT_TRUE(LineCellText(4, kColLink).startsWith(QLatin1String("Connected")));
    QFile f(LineFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    bool damaged = true;
    QList<SensorPlace> kept = readLineFile(f.readAll(), &damaged);
    f.close();
    EXPECT_FALSE(damaged);
    ASSERT_EQ(kept.size(), 5);
    EXPECT_EQ(kept[4].name, "labeller");
    EXPECT_EQ(kept[3].kind, SensorPlace::Serial);

    // The chosen one removed: another is chosen first.
    ASSERT_TRUE(ChooseLineSensor(1));
    ASSERT_TRUE(RemoveLineSensor(1));
    EXPECT_EQ(LineSize(), 4);
    EXPECT_EQ(ChosenLineSensor(), 0);
    EXPECT_EQ(&CurrentSensor(), &LineSensor(0));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    kept = readLineFile(f.readAll());
    f.close();
    ASSERT_EQ(kept.size(), 4);
    EXPECT_EQ(kept[1].name, "cutter");

    // A save that cannot finish leaves the file as it was and says so.
    const QByteArray before = [&] {
        QFile g(LineFile());
        return g.open(QIODevice::ReadOnly) ? g.readAll() : QByteArray();
    }();
    checkedsave::setDeviceFilter([](QIODevice *) {
        auto full = std::make_unique<QBuffer>();
        full->open(QIODevice::ReadOnly); // takes no byte
        return std::unique_ptr<QIODevice>(std::move(full));
    });
    toolkit::script::reset();
    EXPECT_TRUE(RemoveLineSensor(3));
    checkedsave::setDeviceFilter({});
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_TRUE(toolkit::script::shown()[0].text.contains(LineFile()));
    QFile g(LineFile());
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), before);
}

// The line file read at start as the connection files are: each kind of
// damage said once, by name, and what can be read is opened.
TEST_F(LineTest, ADamagedLineFileIsSaidOnceAndWhatCanBeReadIsOpened)
{
    ASSERT_TRUE(sims[0].listenTcp());
    ASSERT_TRUE(sims[1].listenTcp());
    const QByteArray good = "tcp\t127.0.0.1:" + QByteArray::number(sims[0].tcpPort()) + "\tpress\r\n";
    const QByteArray other = "tcp\t127.0.0.1:" + QByteArray::number(sims[1].tcpPort()) + "\toven\r\n";
    const auto put = [&](const QByteArray &bytes) {
        QFile f(LineFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    put(good + "tcp\t127.0.0.1:99999\tbad\r\n" + other + "tcp\t127.0.0.1:1\tpr");
    toolkit::script::reset();
    ASSERT_TRUE(OpenLineAtStart({}));
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_EQ(toolkit::script::shown()[0].title, "ATTENTION!");
    EXPECT_TRUE(toolkit::script::shown()[0].text.contains(LineFile()));
    ASSERT_EQ(LineSize(), 2);
    EXPECT_EQ(LineSensorName(1), "oven");
    ASSERT_TRUE(QTest::qWaitFor([] { return !LineOpening(); }, 10000));
    EXPECT_TRUE(hasCommand(sims[1], frame::kVersion));
    CloseLine();

    // Nothing readable: the program's one sensor starts as without a line.
    put(QByteArray("\xFF\xFE", 2) + QByteArray(200, '\0'));
    toolkit::script::reset();
    EXPECT_FALSE(OpenLineAtStart({}));
    EXPECT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_EQ(LineSize(), 1);

    // A named pipe in its place is refused at once, with the reason.
    QFile::remove(LineFile());
    ASSERT_EQ(mkfifo(QFile::encodeName(LineFile()).constData(), 0600), 0);
    toolkit::script::reset();
    EXPECT_FALSE(OpenLineAtStart({}));
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    EXPECT_TRUE(toolkit::script::shown()[0].text.contains(QLatin1String("could not be read")));

    // No file: no line, nothing said.
    QFile::remove(LineFile());
    toolkit::script::reset();
    EXPECT_FALSE(OpenLineAtStart({}));
    EXPECT_TRUE(toolkit::script::shown().empty());
}

// A timed and a triggered recording alike: each goes on with its own
// sensor's recorder while another sensor is chosen.
TEST_F(LineTest, ASensorRecordingGoesOnWhileAnotherIsChosen)
{
    openFour();
    for (const bool triggered : {false, true}) {
        SCOPED_TRACE(triggered ? "triggered" : "timed");
        ASSERT_TRUE(ChooseLineSensor(0));
        // The start's reads of the chosen sensor are over: its controls
        // are no longer dimmed.
        ASSERT_TRUE(WaitUntilLinkFree());
        ASSERT_TRUE(QTest::qWaitFor([] { return !ButtonsDimmed(); }, 5000));
        const QString file = dir.filePath(triggered ? QStringLiteral("press-trig.dat") : QStringLiteral("press.dat"));
        recUi().EditSelectDataRec->setCurrentIndex(triggered ? recorder::kTriggered : recorder::kIntervalContinuous);
        InitRecordPanel();
        toolkit::script::fileAnswers().push_back({2, file});
        toolkit::script::confirmAnswers().push_back(1);
        recUi().ButtonSelRecFile->click();
        toolkit::script::confirmAnswers().push_back(1);
        sims[0].clearReceived();
        sims[0].resetAutoCount();
        if (triggered) {
            sims[0].setAutoRate(100);
            recUi().ButtonStartTrigRec->click();
            ASSERT_TRUE(TriggeredRecordingRunning(LineSensor(0)));
        } else {
            recUi().ButtonStartRecord->click();
            ASSERT_TRUE(LineSensor(0).recorder().timedRunning);
        }

        // Another sensor can be chosen, and the recorder panel then shows
        // that one's (no) recording.
        ASSERT_TRUE(ChooseLineSensor(3));
        EXPECT_TRUE(recUi().DispRecFile->text().isEmpty());
        EXPECT_TRUE((triggered ? recUi().ButtonStartTrigRec : recUi().ButtonStartRecord)->isEnabled());
        const double before = RecordedFrames(LineSensor(0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return RecordedFrames(LineSensor(0)) >= before + 2; }, 10000));

        ASSERT_TRUE(ChooseLineSensor(0));
        EXPECT_EQ(recUi().DispRecFile->text(), file);
        if (triggered) {
            sims[0].setAutoRate(0);
            // Every frame the sensor sent has arrived before the stop; the
            // count is checked once the recording has ended.
            QTest::qWait(150);
            (void)QTest::qWaitFor(
                [&] { return RecordedFrames(LineSensor(0)) >= static_cast<double>(sims[0].autoFramesSent()); }, 5000);
            recUi().ButtonStopTrigRec->click();
        } else {
            recUi().ButtonStopRecord->click();
        }
        ASSERT_TRUE(QTest::qWaitFor([] { return !LineSensor(0).link().busy(); }, 5000));
        EXPECT_FALSE(LineSensor(0).recorder().timedRunning);
        EXPECT_FALSE(TriggeredRecordingRunning(LineSensor(0)));
        if (!triggered)
            EXPECT_EQ(RecordedFrames(LineSensor(0)), dataRequests(sims[0])) << "each frame asked for was recorded";
        else
            EXPECT_EQ(RecordedFrames(LineSensor(0)), static_cast<double>(sims[0].autoFramesSent()))
                << "each frame the sensor sent was recorded";
    }
}

} // namespace
