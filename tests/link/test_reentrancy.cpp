// Everything the event loop can deliver, delivered inside every place where
// the program waits and while each of its loops runs, over TCP and over
// the pseudo-terminal. A popup, a reply wait and a search probe run a
// nested event loop, and whatever arrives there runs inside them; GO, a
// timed recording and the calibration measurement run on the event loop
// itself, holding the link between their requests, so whatever arrives
// runs beside them. Whatever arrives, the program does not
// crash, never has two pieces of work talking to the sensor at once, shows
// no success for what did not complete, ends within a second of a close,
// and its link works afterwards.
#include "core/link.h"
#include "recorder/recorder_fixture.h"

#include "app/wiring.h"
#include "calib/calibration.h"
#include "core/calibration.h"
#include "core/frame.h"
#include "link/connection.h"
#include "link/reconnect.h"
#include "ui/linkbar.h"

#include "ui_calib_panel.h"
#include "ui_interface_panel.h"
#include "ui_main_panel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSet>
#include <tuple>

namespace
{

enum class Source {
    SensorCloses,
    SensorSilent,
    RetryTick,
    KeyF9,
    KeyF10,
    KeyF11,
    KeyF12,
    PressSend,
    PressGo,
    PressTryToConnect,
    PressSearch,
    WindowClose,
};
// Places that wait in a nested loop, and places where a loop on the event
// loop runs (GoLoop, RecordLoop, CalibLoop).
enum class Place { Popup, ReplyWait, GoLoop, RecordLoop, CalibLoop, SearchProbe };

const char *name(Source s)
{
    static const char *names[] = {"SensorCloses", "SensorSilent", "RetryTick", "KeyF9",   "KeyF10",
                                  "KeyF11",       "KeyF12",       "PressSend", "PressGo", "PressTryToConnect",
                                  "PressSearch",  "WindowClose"};
    return names[static_cast<int>(s)];
}
const char *name(Place p)
{
    static const char *names[] = {"Popup", "ReplyWait", "GoLoop", "RecordLoop", "CalibLoop", "SearchProbe"};
    return names[static_cast<int>(p)];
}

using Cell = std::tuple<Place, Source, bool>;

std::string CellName(const ::testing::TestParamInfo<Cell> &info)
{
    return std::string(name(std::get<0>(info.param))) + "_" + name(std::get<1>(info.param)) + "_" +
           (std::get<2>(info.param) ? "Tcp" : "Pty");
}

// Reply waits cut short: the table has many time-outs, and what happens at
// one does not depend on its length.
constexpr double kWaitScale = 0.1;
// The source arrives this long after the place began to wait ...
constexpr int kDeliverMs = 120;
// ... and the place is ended by the operator (STOP, OK) from this time on.
constexpr int kEndMs = 450;

// Presses a button as an assistive tool does: through its accessible
// interface's press action, not through a mouse event.
void pressAccessibly(QWidget *button)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(iface, nullptr);
    QAccessibleActionInterface *action = iface->actionInterface();
    ASSERT_NE(action, nullptr);
    action->doAction(QAccessibleActionInterface::pressAction());
}

// The commands a place's own work sends; nothing else may reach the sensor
// while it runs. Empty: the place holds no link (a popup), so what arrives
// may use it.
QSet<uint16_t> commandsOf(Place p)
{
    switch (p) {
    case Place::Popup: return {};
    case Place::ReplyWait: return {frame::kReadGeneral, frame::kReadRow};
    case Place::GoLoop:
    case Place::RecordLoop: return {frame::kDataRequest};
    case Place::CalibLoop:
        return {frame::kDataRequest, frame::kWriteCalib, frame::kReadCalib, frame::kCubeRootStart,
                frame::kCubeRootBlock};
    case Place::SearchProbe: return {frame::kAutoSend, frame::kVersion};
    }
    return {};
}

bool breaksLink(Source s)
{
    return s == Source::SensorCloses || s == Source::SensorSilent;
}

class Reentrancy : public RecorderTest, public ::testing::WithParamInterface<Cell>
{
  protected:
    void SetUp() override
    {
        RecorderTest::SetUp();
        std::tie(place, source, tcp) = GetParam();
        // A search probe waits for its reply a second, a tenth of it cut
        // short: shorter than a slow reply, which would then always come
        // after the probe gave up, and meet the next request on that line
        // whenever the places tried after it (the machine's own serial
        // ports among them) went quickly.
        SetReplyWaitScale(place == Place::SearchProbe ? 1.0 : kWaitScale);
        ASSERT_TRUE(sensor.listenTcp());
        if (!tcp) {
            ASSERT_FALSE(sensor.openPty().isEmpty());
        }
        sim::Scene white = sim::Scene::fixed(0xFFFFFF);
        white.noise = 0;
        sensor.setScene(white);
        pointPanelAtSensor();
        SetReconnectEnabled(source == Source::RetryTick);
        // The operator's own way in, so that the retries know the link.
        QTest::mouseClick(interfaceUi().ButtonTryToConnect, Qt::LeftButton);
        ASSERT_EQ(CurrentLink().comecho, 1) << "the sensor did not answer before the cell began";
        QObject::connect(&sensor, &sim::Simulator::frameReceived, timers.get(), [this](const frame::Words &w) {
            if (inPlace)
                commandsInPlace.insert(w[1]);
        });
        sensor.resetOverlapped();
    }
    void TearDown() override
    {
        toolkit::script::enable(true);
        SetReconnectEnabled(false);
        StopReconnect();
        SetReplyWaitScale(1.0);
        RegisterFrameConsumers();
        RecorderTest::TearDown();
    }

    void pointPanelAtSensor()
    {
        Ui::InterfacePanel &ui = interfaceUi();
        ShowChildPanel(NAV_INTERFACE);
        setRingValue(ui.EditCommunicationProtocol, tcp ? PROTOCOL_TCP : PROTOCOL_RS232);
        InitConnectPanel();
        ui.StringIpAdress->clear();
        ui.StringIpAdress->setEditText(QStringLiteral("127.0.0.1"));
        ui.StringPortNumber->setText(QString::number(sensor.tcpPort()));
        ui.EditSelectComPort->setEditText(tcp ? QString() : sensor.ptyPath());
    }

    void deliver()
    {
        Ui::MainPanel &m = mainUi();
        switch (source) {
        case Source::SensorCloses: sensor.dropClient(); break;
        case Source::SensorSilent: {
            sim::Faults f;
            f.silenceAfter = 0;
            sensor.setFaults(f);
            break;
        }
        case Source::RetryTick:
            // As if a loss had been noticed a moment ago and the retry
            // timer's tick came now.
            NoteLinkLost();
            RetryNow();
            break;
        // A shortcut's click comes from a timer of the button, after the
        // key: queued, like a second press during the wait.
        case Source::KeyF9: m.ButtonSend->animateClick(); break;
        case Source::KeyF10: m.ButtonGet->animateClick(); break;
        case Source::KeyF11: m.ButtonGo->animateClick(); break;
        case Source::KeyF12: m.ButtonStop->animateClick(); break;
        case Source::PressSend: pressAccessibly(m.ButtonSend); break;
        case Source::PressGo: pressAccessibly(m.ButtonGo); break;
        case Source::PressTryToConnect: pressAccessibly(interfaceUi().ButtonTryToConnect); break;
        case Source::PressSearch: pressAccessibly(interfaceUi().ButtonSearch); break;
        case Source::WindowClose:
            closedAt.start();
            GetPanel(mainpanel)->close();
            break;
        }
    }

    // What the operator does to end whatever runs: STOP, and OK on any
    // popup that is open. Again and again until the place has returned.
    void endEverything()
    {
        CurrentLink().poll = 0;
        QTest::mouseClick(mainUi().ButtonStop, Qt::LeftButton);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->isModal())
                d->done(0);
        later(50, [this] { endEverything(); });
    }

    // Every reply late until the source has come, so that it comes while a
    // reply is awaited; the rest goes quickly, unless the source was the
    // sensor's own failure.
    void slowRepliesUntilTheSourceCame()
    {
        sim::Faults slow;
        slow.delayMs = 250;
        sensor.setFaults(slow);
        later(kDeliverMs + 30, [this] {
            if (!breaksLink(source))
                sensor.setFaults({});
        });
    }

    void run()
    {
        later(kDeliverMs, [this] { deliver(); });
        // A recording asks for its next frame after its interval (1 s): the
        // operator lets it come before he ends the recording.
        later(place == Place::RecordLoop ? 1300 : kEndMs, [this] { endEverything(); });
        inPlace = true;
        switch (place) {
        case Place::Popup:
            // A real popup: its own event loop, not a script.
            toolkit::script::enable(false);
            MessagePopup(QStringLiteral("ATTENTION!"), QStringLiteral("A popup that waits for its OK"));
            toolkit::script::enable(true);
            break;
        case Place::ReplyWait: {
            slowRepliesUntilTheSourceCame();
            ShowChildPanel(NAV_PARA);
            if (!mainUi().SelectRAM->isChecked())
                QTest::mouseClick(mainUi().SelectRAM, Qt::LeftButton);
            QTest::mouseClick(mainUi().ButtonGet, Qt::LeftButton);
            break;
        }
        case Place::GoLoop: QTest::mouseClick(mainUi().ButtonGo, Qt::LeftButton); break;
        case Place::RecordLoop:
            recordFile = dir.filePath(QStringLiteral("cell.csv"));
            ShowChildPanel(NAV_RECORDER);
            choose(recordFile);
            setMode(recorder::kIntervalCount);
            recUi().EditInterval->setValue(1);
            recUi().EditRecVal->setValue(40);
            toolkit::script::confirmAnswers().push_back(1);
            QTest::mouseClick(recUi().ButtonStartRecord, Qt::LeftButton);
            break;
        case Place::CalibLoop: {
            const frame::Words w = sensor.measure();
            Ui::CalibPanel &c = calibUi();
            c.EditSetValue->setValue((w[9] + w[10] + w[11]) / 3);
            c.EditMaxDelta->setValue(ChannelSpread(w[9], w[10], w[11]));
            // The panel's measuring loop after a calculation ends at its
            // first frame.
            AddFrameConsumer([] { CurrentLink().poll = 0; });
            ShowChildPanel(NAV_CALIB);
            toolkit::script::confirmAnswers().assign({1, 1});
            QTest::mouseClick(c.ButtonCalcCF, Qt::LeftButton);
            break;
        }
        case Place::SearchProbe: {
            slowRepliesUntilTheSourceCame();
            ShowChildPanel(NAV_INTERFACE);
            QTest::mouseClick(interfaceUi().ButtonSearch, Qt::LeftButton);
            break;
        }
        }
        // A loop's press returned at once; the place lasts until the loop
        // (and the flow around it) has given the link back. So does a loop
        // that a source started inside a popup, which no longer holds the
        // popup open: the operator's STOP ends it.
        EXPECT_TRUE(WaitUntilLinkFree(20000)) << "a loop did not end";
        inPlace = false;
        returnedAfterClose = closedAt.isValid() ? closedAt.elapsed() : -1;
        timers = std::make_unique<QObject>(); // nothing more from this cell's timers
    }

    bool shown(const QString &text) const
    {
        for (const auto &p : toolkit::script::shown())
            if (p.title == text || p.text == text)
                return true;
        return false;
    }

    Place place{};
    Source source{};
    bool tcp = true;
    bool inPlace = false;
    QSet<uint16_t> commandsInPlace;
    QElapsedTimer closedAt;
    qint64 returnedAfterClose = -1;
    QString recordFile;
};

TEST_P(Reentrancy, NothingRunsInsideTheWaitThatMayNot)
{
    run();

    EXPECT_EQ(sensor.overlapped(), 0) << "a request went out before the reply to the one before it";
    const QSet<uint16_t> allowed = commandsOf(place);
    if (!allowed.isEmpty()) {
        for (uint16_t c : commandsInPlace)
            EXPECT_TRUE(allowed.contains(c)) << "command " << c << " reached the sensor inside " << name(place);
    }

    if (breaksLink(source)) {
        // Nothing the link cut short may be shown as done.
        if (place == Place::RecordLoop) {
            EXPECT_FALSE(saidSaved()) << "a recording the link cut short was shown as saved";
            bool toldInterrupted = false;
            for (const QString &m : messages())
                toldInterrupted |= m.contains(QLatin1String("interrupted"));
            EXPECT_TRUE(toldInterrupted) << messages().join(QLatin1Char('\n')).toStdString();
        }
        if (place == Place::CalibLoop) {
            EXPECT_FALSE(shown(QStringLiteral("CALIBRATION PASSED!")));
        }
        if (place == Place::ReplyWait) {
            EXPECT_EQ(CurrentLink().comecho, 0) << "a read the link cut short was taken as complete";
        }
    }
    if (source == Source::WindowClose) {
        ASSERT_GE(returnedAfterClose, 0);
        EXPECT_LT(returnedAfterClose, 1000) << "the program held its end up";
        toolkit::script::reset(); // the program runs again for the check below
        QTest::qWait(300);        // and a reply the end cut short has come
    }

    // The link works afterwards: the sensor well again, one TRY TO CONNECT
    // and a data frame.
    sensor.setFaults({});
    toolkit::script::enable(true);
    pointPanelAtSensor();
    QTest::mouseClick(interfaceUi().ButtonTryToConnect, Qt::LeftButton);
    ASSERT_EQ(CurrentLink().comecho, 1) << "the link did not come back";
    LinkToken token = CurrentLink().take();
    ASSERT_TRUE(token) << "the link is still held by something that ended";
    EXPECT_TRUE(GetDataFrame());
    EXPECT_EQ(sensor.overlapped(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Reentrancy,
                         ::testing::Combine(::testing::Values(Place::Popup, Place::ReplyWait, Place::GoLoop,
                                                              Place::RecordLoop, Place::CalibLoop, Place::SearchProbe),
                                            ::testing::Values(Source::SensorCloses, Source::SensorSilent,
                                                              Source::RetryTick, Source::KeyF9, Source::KeyF10,
                                                              Source::KeyF11, Source::KeyF12, Source::PressSend,
                                                              Source::PressGo, Source::PressTryToConnect,
                                                              Source::PressSearch, Source::WindowClose),
                                            ::testing::Bool()),
                         CellName);

// A press that finds the link taken does nothing and says so on the bar.
TEST_F(RecorderTest, APressThatFindsTheLinkTakenIsRefusedAndSaysSo)
{
    LinkToken held = CurrentLink().take();
    ASSERT_TRUE(held);
    sensor.clearReceived();
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    pressAccessibly(mainUi().ButtonGet);
    QTest::qWait(300); // a press comes as the button's own delayed click
    EXPECT_TRUE(sensor.received().isEmpty());
    EXPECT_TRUE(NoteShown().startsWith(QLatin1String("Link busy"))) << NoteShown().toStdString();
    held.release();
    LinkToken again = CurrentLink().take();
    EXPECT_TRUE(again) << "the refused press kept the token";
}

} // namespace
