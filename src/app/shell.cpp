#include "app/shell.h"

#include "app/about.h"
#include "app/logo.h"
#include "app/wiring.h"
#include "calib/callbacks.h"
#include "core/commands.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "display/callbacks.h"
#include "display/history.h"
#include "link/acquisition.h"
#include "link/callbacks.h"
#include "link/connection.h"
#include "link/reconnect.h"
#include "link/search.h"
#include "params/binding.h"
#include "params/callbacks.h"
#include "params/modes.h"
#include "params/paramfile.h"
#include "params/transfer.h"
#include "params/unsentmarks.h"
#include "recorder/callbacks.h"
#include "recorder/viewer.h"
#include "teach/attributes_panel.h"
#include "teach/callbacks.h"
#include "teach/colourplanes.h"
#include "teach/groups.h"
#include "teach/teachpanel.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_main_panel.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLayout>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QStyleFactory>

#include <cstdio>

// ------------------------------------------------------------ entry

namespace {

// Keys of the whole program, in whichever of its windows the operator is.
void InstallProgramKeys()
{
    QWidget *main = GetPanel(mainpanel);
    auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), main);
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, main, [main] {
        // A question on the screen is answered first, as for the window's
        // close button.
        if (QApplication::activeModalWidget())
            return;
        main->close(); // the window's own close, with everything it checks
    });
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), main);
    help->setContext(Qt::ApplicationShortcut);
    QObject::connect(help, &QShortcut::activated, main, [] {
        if (QApplication::activeModalWidget())
            return;
        if (!ShowHelpOf(QApplication::focusWidget()))
            MessagePopup(QStringLiteral("INFO!"),
                         QStringLiteral(" F1 shows the help of the control that has the focus \n"
                                        " (click it or reach it with the Tab key), \n"
                                        " as a right click on the control does. "));
    });
}

} // namespace

int LoadAndShowPanels()
{
    struct Load {
        int *handle;
        int parentIsMain;
        int resource;
    };
    const Load loads[] = {
        {&mainpanel, 0, RES_MAINP},       {&parapanel, 1, RES_PARAP},   {&ttpanel, 1, RES_TTP},
        {&datapanel, 1, RES_DATAP},       {&tapanel, 1, RES_TAP},       {&interfacepanel, 1, RES_INTERFACEP},
        {&grouppanel, 1, RES_PGROUP},     {&recpanel, 1, RES_RECP},     {&calibpanel, 1, RES_CALIBP},
        {&graphpanel, 1, RES_GRAPHP},     {&teachpanel, 0, RES_TEACHP}, {&colbigpanel, 0, RES_COLBIGP},
        {&grpbigpanel, 0, RES_GRPBIGP},   {&p3sidesview, 0, RES_P3SIDESVIEW},
    };
    // The assets live in a static library, whose resources are not
    // registered on their own.
    Q_INIT_RESOURCE(assets);
    RegisterPanelBuilders();
    ConnectLinkToPanels();
    RegisterFrameConsumers();
    RegisterAppCallbacks();
    RegisterParamsCallbacks();
    RegisterTeachCallbacks();
    RegisterTeachPanelCallbacks();
    RegisterAttributeCallbacks();
    RegisterGroupCallbacks(InitMaxVecNo);
    RegisterDisplayCallbacks();
    RegisterLinkCallbacks();
    RegisterRecorderCallbacks();
    RegisterCalibCallbacks();
    for (const Load &l : loads) {
        *l.handle = LoadPanel(l.parentIsMain ? mainpanel : 0, l.resource);
        if (*l.handle < 0)
            return -1;
    }
    for (int h : {parapanel, ttpanel, interfacepanel, tapanel, grouppanel, recpanel, calibpanel})
        SetPanelPos(h, 119, 8);
    for (int h : {datapanel, graphpanel})
        SetPanelPos(h, 63, 288);

    InitDataPanelCharts();
    if (QLayout *l = GetPanel(mainpanel)->layout())
        l->addWidget(CreateLinkBar(GetPanel(mainpanel)));
    ShowPowerNumber();
    WatchUnsentChanges();
    MakeBrandBlockOpenAbout();
    InstallProgramKeys();

    Ui::MainPanel &m = mainUi();
    m.ButtonSend->setShortcut(Qt::Key_F9);
    m.ButtonGet->setShortcut(Qt::Key_F10);
    m.ButtonGo->setShortcut(Qt::Key_F11);
    m.ButtonStop->setShortcut(Qt::Key_F12);

    ShowChildPanel(NAV_PARA);
    DisplayPanel(datapanel);
    DisplayPanel(mainpanel);
    return 0;
}

int WinMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VANTOR-Scope"));
    // The desktop matches the windows with the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.vantorscope.VantorScope"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vantor-scope.png")));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // --view FILE: the record viewer alone, for a PC without a sensor.
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype view = args.indexOf(QStringLiteral("--view")); view > 0) {
        if (view + 1 >= args.size()) {
            std::fprintf(stderr, "vantor-scope: --view wants a record file\n");
            return 2;
        }
        return OpenRecordViewer(args[view + 1]) ? QApplication::exec() : 1;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    // The program's one sensor; the panels' operations act on it and its link.
    Sensor sensor;
    SetCurrentSensor(&sensor);
    if (LoadAndShowPanels() < 0)
        return -1;
    InitAll();
    // --go: GO as soon as the event loop runs, for a demonstration; like
    // every option it is kept nowhere.
    if (args.contains(QStringLiteral("--go")))
        QTimer::singleShot(0, GetPanel(mainpanel), StartGoForDemo);
    RunUserInterface();
    sensor.link().close();
    DiscardPanel(mainpanel);
    SetCurrentSensor(nullptr);
    return 0;
}

// ------------------------------------------------------------ start-up

// The window was first laid out with every chart present; once only the
// chosen view is shown it is sized to its content, within the screen.
static void FitMainWindow()
{
    for (int h : {datapanel, mainpanel})
        if (QLayout *l = GetPanel(h)->layout())
            l->activate();
    Panel *m = GetPanel(mainpanel);
    QSize want = m->sizeHint().expandedTo(QSize(1180, 700));
    if (const QScreen *screen = m->screen())
        want = want.boundedTo(screen->availableGeometry().size());
    m->resize(want);
}

void InitAll()
{
    Sensor &sensor = CurrentSensor();
    sensor.link().tcpcon = 0;
    sensor.order = 1;
    target = RAM;
    sensor.link().poll = 0;

    SetProgramFiles();

    DispVis();
    FitMainWindow();
    ShowLogo(5);
    GetPanelValues();
    // The displays follow the modes the panel starts with, not only those
    // of the first read, which may never come.
    InitPanelCtrlAttr();
    LoadStartupAttributes();
    InitIpComboBox();
    GetConnectionSettingsFromFile();
    InitConnectPanel();
    KeepConnectionSettings();
    InitReconnect();
    InitSearch();

    if (LinkUse use{false})
        TryToConnect();
    if (CurrentLink().comecho != 1 && QFile::exists(Program().conSettings))
        NoteStartupUnanswered();
}

// ------------------------------------------------------------ callbacks

int CBF_MAINP(int, int event, void *, int, int)
{
    if (event == EVENT_CLOSE) {
        CurrentLink().poll = 0;
        StopReconnect();
        // Whatever waits (a search probe, a reply, a pause) ends now, and
        // nothing after it waits again: the program ends at once.
        CancelWaits(true);
        QuitUserInterface();
    }
    return 0;
}

static int CBF_ButtonPara(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ShowChildPanel(NAV_PARA);
    return 0;
}

static int CBF_ButtonTeachTable(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ShowChildPanel(NAV_TEACHTABLE);
    return 0;
}

static int CBF_ButtonSend(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    if (target == DATFILE) {
        SendParaToFile();
        return 0;
    }
    if (LinkUse use{})
        SendPara();
    return 0;
}

static int CBF_ButtonGet(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    if (target == DATFILE) {
        ReadParaFromFile();
        return 0;
    }
    if (LinkUse use{})
        GetPara();
    return 0;
}

static int CBF_ButtonGo(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    LinkUse use;
    if (!use)
        return 0;
    GetPanelValues();
    InitGraphs();
    GetData();
    return 0;
}

void StartGoForDemo()
{
    if (CurrentLink().comecho != 1 || !CurrentLink().isOpen()) {
        ShowNote(QStringLiteral("GO not started: no sensor answered"));
        return;
    }
    // As the operator's press: the same callback, the same checks.
    mainUi().ButtonGo->click();
}

static int CBF_ButtonTeachMeanVal(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    OpenTeachPanel();
    // A running transfer already feeds the panel; any other work on the
    // link keeps it: a second loop inside it would interleave its requests
    // with theirs.
    LinkUse use{false};
    if (!use)
        return 0;
    InitGraphs();
    GetData();
    return 0;
}

static int CBF_ButtonStop(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT) {
        CurrentLink().poll = 0;
        StopReconnect();
    }
    return 0;
}

void RegisterAppCallbacks()
{
    static const CallbackEntry entries[] = {
        {"ButtonPara", CBF_ButtonPara}, {"ButtonTeachTable", CBF_ButtonTeachTable},
        {"ButtonSend", CBF_ButtonSend}, {"ButtonGet", CBF_ButtonGet},
        {"ButtonGo", CBF_ButtonGo},     {"ButtonStop", CBF_ButtonStop},
        {"ButtonTeachMeanVal", CBF_ButtonTeachMeanVal},
    };
    RegisterCallbacks(entries);
}
