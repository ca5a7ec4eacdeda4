#include "app/shell.h"

#include "app/about.h"
#include "app/closing.h"
#include "app/guide.h"
#include "app/line.h"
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
#include "params/recipepanel.h"
#include "params/transfer.h"
#include "params/unsentloss.h"
#include "params/unsentmarks.h"
#include "recorder/callbacks.h"
#include "recorder/recorder.h"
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
#include "ui/windowfit.h"

#include "ui_interface_panel.h"
#include "ui_main_panel.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLayout>
#include <QShortcut>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>

// ------------------------------------------------------------ entry

namespace
{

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
        QWidget *focus = QApplication::focusWidget();
        // In the guide itself F1 has nothing more to show.
        if (focus && GuideWindow() && focus->window() == GuideWindow())
            return;
        // Where the help text only points to the manual, the manual is shown.
        const QString control = BoundCallbackOf(focus);
        if (HelpRefersToGuide(control)) {
            OpenGuide(GuideAnchorOf(control));
            return;
        }
        if (!ShowHelpOf(focus))
            MessagePopup(QStringLiteral("INFO!"),
                         QStringLiteral(" F1 shows the help of the control that has the focus \n"
                                        " (click it or reach it with the Tab key), \n"
                                        " as a right click on the control does. \n\n"
                                        " The operator's guide opens from the About box (Ctrl+I). "));
    });
    // The About box, with the guide behind it, without a mouse.
    auto *about = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), main);
    about->setContext(Qt::ApplicationShortcut);
    QObject::connect(about, &QShortcut::activated, main, [] {
        if (!QApplication::activeModalWidget())
            OpenAboutBox();
    });
    // SEARCH lies many Tabs away on the connection panel: the panel is
    // opened as CONNECT does and the focus put on SEARCH, which Space then
    // presses (it closes the open connection, so it is not pressed here).
    auto *search = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), main);
    search->setContext(Qt::WindowShortcut);
    QObject::connect(search, &QShortcut::activated, main, [] {
        if (QApplication::activeModalWidget())
            return;
        if (!PanelVisible(interfacepanel))
            mainUi().ButtonConnect->click();
        interfaceUi().ButtonSearch->setFocus(Qt::ShortcutFocusReason);
    });
}

} // namespace

int LoadAndShowPanels()
{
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
    if (Panels().loadPanels() < 0)
        return -1;
    ScrollPanelAreas(GetPanel(mainpanel));

    InitDataPanelCharts();
    if (QLayout *l = GetPanel(mainpanel)->layout())
        l->addWidget(CreateLinkBar(GetPanel(mainpanel)));
    CreateLinePanel();
    ShowPowerNumber();
    WatchUnsentChanges();
    InitRecipes();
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

StartOptions ParseStartOptions(const QStringList &arguments)
{
    StartOptions o;
    for (qsizetype i = 1; i < arguments.size() && o.error.isEmpty(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
        } else if (a == QLatin1String("--go")) {
            o.go = true;
        } else if (a == QLatin1String("--view")) {
            if (i + 1 >= arguments.size())
                o.error = QStringLiteral("--view wants a record file");
            else {
                o.viewer = true;
                o.viewFile = arguments[++i];
            }
        } else if (a == QLatin1String("--tcp") || a == QLatin1String("--serial")) {
            const bool tcp = a == QLatin1String("--tcp");
            if (i + 1 >= arguments.size()) {
                o.error =
                    tcp ? QStringLiteral("--tcp wants HOST:PORT[=NAME]") : QStringLiteral("--serial wants a device");
                break;
            }
            const PlaceParse p = tcp ? parseTcpPlace(arguments[++i]) : parseSerialPlace(arguments[++i], true);
            if (!p.ok())
                o.error = p.reason;
            else
                o.line << p.place;
            if (o.error.isEmpty())
                o.error = duplicateNameProblem(o.line);
        } else if (a.startsWith(QLatin1Char('-'))) {
            o.error = QStringLiteral("unknown option \"%1\"").arg(a);
        } else {
            o.error = QStringLiteral("unexpected argument \"%1\"").arg(a);
        }
    }
    return o;
}

int WinMain(int argc, char **argv, const char *usage, const char *version)
{
    QApplication app(argc, argv);
    // The toolkit has taken its own options out of the command line; what
    // is left must be ours, or the operator mistyped and would otherwise
    // get a program that silently ignores what was asked.
    const StartOptions options = ParseStartOptions(QCoreApplication::arguments());
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "vantor-scope: %s\n\n%s", qPrintable(options.error), usage);
        return 2;
    }
    if (options.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (options.version) {
        std::puts(version);
        return 0;
    }
    QApplication::setApplicationName(QStringLiteral("VANTOR-Scope"));
    // The desktop matches the windows with the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.vantorscope.VantorScope"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vantor-scope.png")));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // --view FILE: the record viewer alone, for a PC without a sensor.
    if (options.viewer)
        return OpenRecordViewer(options.viewFile) ? QApplication::exec() : 1;
    QApplication::setQuitOnLastWindowClosed(false);
    // The program's one sensor; the panels' operations act on it and its link.
    Sensor sensor;
    SetCurrentSensor(&sensor);
    PanelSet panels;
    panels.showSensor(&sensor.link());
    SetCurrentPanels(&panels);
    if (LoadAndShowPanels() < 0) {
        SetCurrentPanels(nullptr);
        return -1;
    }
    InstallCloseSignals();
    SetLineAtStart(options.line);
    InitAll();
    // --go: GO as soon as the event loop runs, for a demonstration; like
    // every option it is kept nowhere.
    if (options.go)
        QTimer::singleShot(0, GetPanel(mainpanel), StartGoForDemo);
    RunUserInterface();
    FinishProgramClose();
    RemoveCloseSignals();
    CloseLine();
    sensor.link().close();
    DiscardPanel(mainpanel);
    SetCurrentPanels(nullptr);
    SetCurrentSensor(nullptr);
    return 0;
}

// ------------------------------------------------------------ start-up

// The window was first laid out with every chart present; once only the
// chosen view is shown it is sized to its content, within the screen.
static void FitMainWindow()
{
    Panel *m = GetPanel(mainpanel);
    SettleLayouts(m);
    FitWindowToScreen(m, m->sizeHint().expandedTo(QSize(1180, 700)));
}

namespace
{
QList<SensorPlace> &lineAtStart()
{
    static QList<SensorPlace> places;
    return places;
}
} // namespace

void SetLineAtStart(const QList<SensorPlace> &places)
{
    lineAtStart() = places;
}

void InitAll()
{
    Sensor &sensor = CurrentSensor();
    sensor.link().tcpcon = 0;
    sensor.order = 1;
    Panels().target = RAM;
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
    InitRecordSplit();

    // A line: every sensor connected and read side by side.
    if (OpenLineAtStart(lineAtStart()))
        return;
    if (LinkUse use{false})
        TryToConnect();
    if (CurrentLink().comecho != 1 && QFile::exists(Program().conSettings))
        NoteStartupUnanswered();
}

// ------------------------------------------------------------ callbacks

int CBF_MAINP(int, int event, void *, int, int)
{
    if (event == EVENT_CLOSE) {
        // Asked before anything of the ending starts: "Keep them" leaves
        // the program as it was.
        if (!QuitRequested() && !MayLoseUnsent(QStringLiteral("The program ends.")))
            return 0;
        CurrentLink().poll = 0;
        StopReconnect();
        // Whatever waits (a search probe, a reply, a pause) ends now, and
        // nothing after it waits again: the program ends at once, unless
        // the sensor is to be put back first (the RAM after an EEPROM load,
        // its automatic sending), which may take up to the close's bound.
        BeginProgramClose();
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
    if (Panels().target == DATFILE) {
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
    if (Panels().target == DATFILE) {
        ReadParaFromFile();
        return 0;
    }
    if (!MayLoseUnsent(Panels().target == EEPROM ? QStringLiteral("GET reads the sensor's EEPROM onto the panels.")
                                                 : QStringLiteral("GET reads the sensor's RAM onto the panels.")))
        return 0;
    if (LinkUse use{})
        GetPara();
    return 0;
}

static int CBF_ButtonGo(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Held by the loop until it ends: the controls stay dimmed meanwhile.
    auto use = std::make_shared<LinkUse>();
    if (!*use)
        return 0;
    GetPanelValues();
    InitGraphs();
    GetData(std::move(use));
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
    auto use = std::make_shared<LinkUse>(false);
    if (!*use)
        return 0;
    InitGraphs();
    GetData(std::move(use));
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
        {"ButtonPara", CBF_ButtonPara},
        {"ButtonTeachTable", CBF_ButtonTeachTable},
        {"ButtonSend", CBF_ButtonSend},
        {"ButtonGet", CBF_ButtonGet},
        {"ButtonGo", CBF_ButtonGo},
        {"ButtonStop", CBF_ButtonStop},
        {"ButtonTeachMeanVal", CBF_ButtonTeachMeanVal},
    };
    RegisterCallbacks(entries);
}
