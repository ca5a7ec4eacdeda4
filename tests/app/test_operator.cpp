// What an operator meets in a first hour with the program: the link bar and
// its event log, F1 and Ctrl+Q, the About box behind the brand block, the
// POWER number, the window that gives back what GRAPH took, the hint of the
// empty signal graph, the row's name beside C-No:, the folder each kind of
// file dialog opens in, and GO started for a demonstration. On the real
// window, with popups scripted.
#include "program_fixture.h"

#include "app/about.h"
#include "app/closing.h"
#include "app/wiring.h"
#include "core/attributes.h"
#include "core/image.h"
#include "core/sensor.h"
#include "display/dataview.h"
#include "display/signalgraph.h"
#include "recorder/recorder.h"
#include "ui/linkbar.h"

#include "ui_data_panel.h"
#include "ui_graph_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_recorder_panel.h"
#include "ui_tableattr_panel.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace
{

using Operator = ProgramTest;

// Gives the newest popup the script recorded, or an empty one when none was shown. The reference
// points into the script's own list, so a caller that needs a popup after the next one has come
// must copy it first.
const toolkit::script::Shown &lastPopup()
{
    // Static because a reference to it is returned. Calling back() on an empty list would be
    // undefined.
    static const toolkit::script::Shown none;
    return toolkit::script::shown().empty() ? none : toolkit::script::shown().back();
}

// The right click's popup serves as the pattern, and F1 on the same control must show the same
// title and text. The popup count goes 1, 2, 3, so each request is known to raise exactly one
// popup.
TEST_F(Operator, F1ShowsTheHelpOfTheFocusedControlAsARightClickDoes)
{
    ShowChildPanel(NAV_PARA);
    QSpinBox *average = paraUi().EditAverage;
    QTest::mouseClick(average, Qt::RightButton);
    ASSERT_EQ(toolkit::script::shown().size(), 1u);
    // A copy, not a reference: the F1 popup is added to the same list before the two are compared.
    const toolkit::script::Shown rightClick = lastPopup();
    EXPECT_EQ(rightClick.kind, "message");

    QWidget *window = GetPanel(mainpanel);
    // Another window of the program (a monitor, a big display) may be the
    // active one; the operator clicks into the main window first.
    window->raise();
    // The window system activates a window in its own time, hence the wait of up to two seconds.
    // Until then QApplication::focusWidget() can be null, and the key would have no target.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000));
    average->setFocus();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_EQ(focus, average);
    QTest::keyClick(focus, Qt::Key_F1);
    ASSERT_EQ(toolkit::script::shown().size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), focus) << "F1 moved the focus";
    EXPECT_EQ(lastPopup().title, rightClick.title);
    EXPECT_EQ(lastPopup().text, rightClick.text);

    // A control without help of its own: the operator learns how F1 works.
    auto *log = window->findChild<QPushButton *>(QStringLiteral("ButtonEventLog"));
    log->setFocus();
    QTest::keyClick(log, Qt::Key_F1);
    ASSERT_EQ(toolkit::script::shown().size(), 3u);
    EXPECT_TRUE(lastPopup().text.contains(QLatin1String("right click"))) << lastPopup().text.toStdString();
    // Neither way of asking for help may start the measuring loop.
    EXPECT_EQ(CurrentLink().poll, 0);
}

// The run flag is set beforehand, so the zero at the end can only come from the close. The key
// goes to the GO button, which shows that the shortcut works from a control inside the window.
TEST_F(Operator, CtrlQEndsTheProgramAsClosingTheWindowDoes)
{
    CurrentLink().poll = 1;
    // A key reaches a window-wide shortcut only in the active window.
    QWidget *window = GetPanel(mainpanel);
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000));
    QTest::keyClick(mainUi().ButtonGo, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(CurrentLink().poll, 0);
    EXPECT_TRUE(QuitRequested());
}

// A stop signal closes the window as its close button does; after the
// first, a second would end the program at once.
TEST_F(Operator, AStopSignalClosesTheWindow)
{
    // The run flag is set anew in each round, so no signal can pass on the zero that the one
    // before it left behind.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        toolkit::script::reset();
        CurrentLink().poll = 1;
        // Must come before the raise: by default each of these three signals would end the test
        // program itself.
        InstallCloseSignals();
        ::testing::internal::CaptureStderr();
        std::raise(signal);
        // raise() returns once the handler has run, but the quit may follow later from the event
        // loop. qWaitFor keeps events running until it does.
        EXPECT_TRUE(QTest::qWaitFor([] { return QuitRequested(); }, 2000));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(": closing"), std::string::npos) << err;
        EXPECT_EQ(CurrentLink().poll, 0);
        struct sigaction now {
        };
        // With a null new action sigaction only reads the present one. The default handler must be
        // back in force after the first signal, as that is what lets a second one end the program
        // at once.
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
        // The round is cleaned up before the next one installs the handlers again.
        RemoveCloseSignals();
        EXPECT_TRUE(FinishProgramClose().isEmpty());
    }
    toolkit::script::reset();
}

// The box is opened twice, without a sensor and then with one, because its text must follow the
// link and not stay as it was at the first opening.
TEST_F(Operator, TheBrandBlockOpensTheAboutBoxWithTheVersionsAndTheSensor)
{
    QTest::mouseClick(mainUi().BrandArea, Qt::LeftButton, {}, QPoint(300, 20));
    ASSERT_NE(AboutBox(), nullptr);
    EXPECT_TRUE(AboutBox()->isVisible());
    const QString text = AboutBox()->findChild<QLabel *>(QStringLiteral("AboutText"))->text();
    // The pattern is tied to the start only: "1.2" and "1.2.3" both match, an empty version does
    // not. Without this check an empty version would still pass the search for the program's name
    // below.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+")).match(ProgramVersion()).hasMatch());
    for (const QString &part : {QStringLiteral("VANTOR-Scope ") + ProgramVersion(), QStringLiteral("Qt ") + qVersion(),
                                QStringLiteral("QCustomPlot 2."), QStringLiteral("GPL-3.0-or-later"),
                                QStringLiteral("Sensor: not connected")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    AboutBox()->close();

    sim::Simulator sensor{3};
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    // The version is read over the link before the box opens, so that there is a sensor text to
    // show.
    ASSERT_TRUE(ReadVersion());
    CurrentLink().comecho = 1;
    OpenAboutBox();
    const QString connected = AboutBox()->findChild<QLabel *>(QStringLiteral("AboutText"))->text();
    // The simulator's text is trimmed for the comparison, so blanks or line ends around it do not
    // count.
    EXPECT_TRUE(connected.contains(QStringLiteral("Sensor: ") + QString::fromLatin1(sensor.versionText()).trimmed()))
        << connected.toStdString();
    AboutBox()->close();
}

// Takes both ends and a value between. A slider clamps to its range, so the test also needs that
// range to include 0 and 1000. If the slider already stands at 0, setValue(0) signals no change,
// and the number must have been right from the start.
TEST_F(Operator, ThePowerNumberFollowsTheSlider)
{
    for (int v : {0, 437, 1000}) {
        paraUi().SlidePower->setValue(v);
        EXPECT_EQ(paraUi().DispPower->text(), QString::number(v));
    }
}

// Two trips to the graph and back: in the first nobody touches the window and its old size
// returns, in the second a size chosen meanwhile wins over the remembered one.
TEST_F(Operator, TheWindowGivesBackWhatGraphTook)
{
    QWidget *window = GetPanel(mainpanel);
    window->resize(1180, 600); // smaller than the graph panel needs
    QCoreApplication::processEvents();
    // The size is read back after the events have run, because a layout may not grant the 1180 by
    // 600 asked for. The later comparison is with what the window really had.
    const QSize before = window->size();
    QTest::mouseClick(dataUi().ButtonShowGraph, Qt::LeftButton);
    ASSERT_TRUE(PanelVisible(graphpanel));
    EXPECT_GT(window->height(), before.height()) << "the graph panel needs more room";
    QTest::mouseClick(graphUi().ButtonGpClose, Qt::LeftButton);
    ASSERT_TRUE(PanelVisible(datapanel));
    EXPECT_EQ(window->size(), before);

    // Resized by the operator while the graph was shown: the window keeps it.
    QTest::mouseClick(dataUi().ButtonShowGraph, Qt::LeftButton);
    // Differs from the size the graph needed as well as from the one before it, so falling back to
    // either would be noticed.
    const QSize chosen = window->size() + QSize(40, 30);
    window->resize(chosen);
    QTest::mouseClick(graphUi().ButtonGpClose, Qt::LeftButton);
    EXPECT_EQ(window->size(), chosen);
}

// The hint must follow the data in both directions: shown while empty, gone with the first frame,
// back after the graph is emptied again.
TEST_F(Operator, TheEmptySignalGraphSaysWhatFillsIt)
{
    // Emptied first, so that frames left from earlier use cannot hide the hint.
    InitPanelGraph();
    QTest::mouseClick(dataUi().ButtonShowGraph, Qt::LeftButton);
    EXPECT_TRUE(SignalGraphHintShown());
    SetPanelGraphData(); // a recorded frame
    EXPECT_FALSE(SignalGraphHintShown());
    InitPanelGraph(); // a new recording starts empty
    EXPECT_TRUE(SignalGraphHintShown());
    QTest::mouseClick(graphUi().ButtonGpClose, Qt::LeftButton);
}

// The colour number is the row index, so colour 3 shows "cap 3". A name too long for its place is
// cut with an ellipsis, while the tooltip keeps it whole.
TEST_F(Operator, TheRowNameStandsBesideTheColourNumber)
{
    Sensor &cs = CurrentSensor();
    QTableWidget *names = taUi().GridAttr;
    // The names are kept here and put back at the end, since the test writes over all 31 rows.
    QStringList before;
    for (int r = 0; r < 31; ++r) {
        // item() is null for a cell that was never filled. The table takes ownership of the new
        // item.
        if (!names->item(r, 0))
            names->setItem(r, 0, new QTableWidgetItem);
        before << names->item(r, 0)->text();
        names->item(r, 0)->setText(QStringLiteral("cap %1").arg(r));
    }
    names->item(4, 0)->setText(QStringLiteral("a name far too long for the place beside C-No: on the data panel"));
    // The order matters: 255 follows the long name, so a text left standing would show, and 0
    // comes last to prove that a name returns after the empty display and that row 0 counts as a
    // row.
    for (uint16_t colour : {uint16_t{3}, uint16_t{4}, uint16_t{255}, uint16_t{0}}) {
        cs.dataCOL = colour;
        SetPanelData();
        const QString name = RowName(colour);
        EXPECT_EQ(dataUi().DispColName->toolTip(), name);
        if (colour == 255)
            EXPECT_TRUE(dataUi().DispColName->text().isEmpty());
        else if (colour == 4)
            EXPECT_TRUE(dataUi().DispColName->text().endsWith(QChar(0x2026))) << "cut to its place";
        else
            EXPECT_EQ(dataUi().DispColName->text(), name);
    }
    for (int r = 0; r < 31; ++r)
        names->item(r, 0)->setText(before[r]);
}

// Without a sensor the start leaves only a note and the run flag stays at zero. With one the loop
// runs until STOP is clicked.
TEST_F(Operator, GoForTheDemoRunsOnlyWithASensor)
{
    StartGoForDemo();
    EXPECT_EQ(NoteShown(), QStringLiteral("GO not started: no sensor answered"));
    EXPECT_EQ(CurrentLink().poll, 0);

    sim::Simulator sensor{5};
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    CurrentLink().comecho = 1;
    int frames = 0;
    // The consumer holds a reference to the local count, so it must not be called after this test
    // has returned. The consumers are registered anew once the loop has ended.
    AddFrameConsumer([&frames] { ++frames; });
    // STOP once frames have come, from inside the running loop.
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (frames >= 5)
            QTest::mouseClick(mainUi().ButtonStop, Qt::LeftButton);
    });
    // Started before GO, because the timer has to fire while the loop is running.
    stopper.start(20);
    StartGoForDemo();
    ASSERT_TRUE(WaitUntilLinkFree());
    stopper.stop();
    RegisterFrameConsumers();
    // At least five, not exactly five: more frames can arrive before the next 20 ms tick clicks
    // STOP.
    EXPECT_GE(frames, 5);
    EXPECT_EQ(CurrentLink().poll, 0);
    EXPECT_TRUE(mainUi().ButtonGo->isEnabled()) << "the controls are given back after the loop";
}

TEST_F(Operator, FileDialogsOpenWhereTheirKindWasLastChosen)
{
    // Starts with nothing remembered, otherwise the first dialog might not open in "/start".
    ForgetFileDialogFolders();
    QTemporaryDir params, records;
    QString path;
    // The answer is queued before the call, as the dialog is answered while the call runs.
    toolkit::script::fileAnswers().push_back({2, params.filePath(QStringLiteral("a.ini"))});
    FileSelectPopup(QStringLiteral("/start"), QStringLiteral("Parameter.ini"), QStringLiteral("*.ini"),
                    QStringLiteral("Parameter"), true, &path);
    EXPECT_EQ(lastPopup().directory, QStringLiteral("/start"));
    FileSelectPopup(QStringLiteral("/start"), QStringLiteral("Parameter.ini"), QStringLiteral("*.ini"),
                    QStringLiteral("Parameter"), false, &path);
    EXPECT_EQ(lastPopup().directory, params.path());
    // Another kind still opens where it always did.
    FileSelectPopup(QStringLiteral("/start"), QStringLiteral("TableAttributes.cfg"), QStringLiteral("*.cfg"),
                    QStringLiteral("TableAttributes"), false, &path);
    EXPECT_EQ(lastPopup().directory, QStringLiteral("/start"));

    // The recorder offers CSV beside .dat, and VIEW FILE opens where the
    // recording was chosen: one kind.
    toolkit::script::fileAnswers().push_back({2, records.filePath(QStringLiteral("run.csv"))});
    SelRecFile();
    // Searched by title and not taken as the last popup, since choosing a record file may bring up
    // others after the dialog.
    const auto &chosen = toolkit::script::shown();
    const auto recorderDialog =
        std::find_if(chosen.begin(), chosen.end(), [](const auto &s) { return s.title == QLatin1String("FILENAME!"); });
    ASSERT_NE(recorderDialog, chosen.end());
    EXPECT_TRUE(recorderDialog->filter.contains(QLatin1String("*.csv")));
    EXPECT_TRUE(recorderDialog->filter.contains(QLatin1String("*.dat")));
    EXPECT_EQ(FileDialogFolder(QStringLiteral("Record files (*.dat *.csv)"), QStringLiteral("/start")), records.path());
    // Two spellings of the same patterns, a list and a described filter, must count as one kind.
    EXPECT_EQ(FileKind(QStringLiteral("*.dat;;*.csv")), FileKind(QStringLiteral("Record files (*.dat *.csv)")));
    EXPECT_NE(FileKind(QStringLiteral("*.ini")), FileKind(QStringLiteral("*.cfg")));
    // The suffix comes from the filter, also from inside brackets, and is added only to a name
    // without one: run.dat stays run.dat under *.csv. The pattern * names no suffix, so nothing is
    // added.
    EXPECT_EQ(WithChosenSuffix(QStringLiteral("/d/run"), QStringLiteral("*.csv")), QStringLiteral("/d/run.csv"));
    EXPECT_EQ(WithChosenSuffix(QStringLiteral("/d/run"), QStringLiteral("PNG image (*.png)")),
              QStringLiteral("/d/run.png"));
    EXPECT_EQ(WithChosenSuffix(QStringLiteral("/d/run.dat"), QStringLiteral("*.csv")), QStringLiteral("/d/run.dat"));
    EXPECT_EQ(WithChosenSuffix(QStringLiteral("/d/run"), QStringLiteral("*")), QStringLiteral("/d/run"));
    // The temporary folders vanish with this test, so no later dialog may be sent to them.
    ForgetFileDialogFolders();
}

// Follows two entries, a link state and a note, from the bar to the log window and on to the saved
// file.
TEST_F(Operator, TheEventLogListsTheSessionAndIsSavedWhole)
{
    // Cleared because the log outlives a single entry's display and may hold earlier lines.
    EventLog().clear();
    ShowLinkState(eventlog::LinkState::Connected, QStringLiteral("VANTOR-SIM"));
    ShowNote(QStringLiteral("RAM read 14:03:15"));
    EXPECT_EQ(LinkStateShown(), QStringLiteral("Connected: VANTOR-SIM"));
    EXPECT_EQ(NoteShown(), QStringLiteral("RAM read 14:03:15"));
    QTest::mouseClick(GetPanel(mainpanel)->findChild<QPushButton *>(QStringLiteral("ButtonEventLog")), Qt::LeftButton);
    auto *window = GetPanel(mainpanel)->findChild<QWidget *>(QStringLiteral("EventLogWindow"));
    ASSERT_NE(window, nullptr);
    const QString shown = window->findChild<QPlainTextEdit *>(QStringLiteral("EventLogText"))->toPlainText();
    EXPECT_TRUE(shown.contains(QLatin1String("  Connected: VANTOR-SIM\n")));
    // The note must be the last line, so opening the window may not add an entry. The leading
    // blanks separate the message from what stands before it on the line.
    EXPECT_TRUE(shown.endsWith(QLatin1String("  RAM read 14:03:15\n")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.txt"));
    toolkit::script::fileAnswers().push_back({2, path});
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("ButtonSaveEventLog")), Qt::LeftButton);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_TRUE(bytes.contains("  Connected: VANTOR-SIM\n"));
    EXPECT_TRUE(bytes.contains("  RAM read 14:03:15\n"));
    // Saving puts up a note of its own, which replaces the RAM note in the bar.
    EXPECT_EQ(NoteShown(), QStringLiteral("Event log saved: %1").arg(path));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("ButtonCloseEventLog")), Qt::LeftButton);
}

} // namespace
