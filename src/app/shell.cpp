#include "app/shell.h"

#include "app/logo.h"
#include "app/wiring.h"
#include "calib/callbacks.h"
#include "core/commands.h"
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
#include "recorder/callbacks.h"
#include "teach/attributes_panel.h"
#include "teach/callbacks.h"
#include "teach/colourplanes.h"
#include "teach/groups.h"
#include "teach/teachpanel.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include "ui_main_panel.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLayout>
#include <QScreen>
#include <QStyleFactory>

// ------------------------------------------------------------ entry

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
    QApplication::setQuitOnLastWindowClosed(false);
    if (LoadAndShowPanels() < 0)
        return -1;
    InitAll();
    RunUserInterface();
    if (tcpcon)
        CloseTCP_IP();
    DiscardPanel(mainpanel);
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
    tcpcon = 0;
    tx::sync = 0x55;
    order = 1;
    target = RAM;
    run::poll = 0;

    SetProgramFiles();

    for (int i = 0; i < 4096; ++i) {
        xramp[i] = static_cast<uint16_t>(i);
        yramp[i] = static_cast<uint16_t>(4095 - i);
    }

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

    SetButtonsDimmed(1);
    TryToConnect();
    SetButtonsDimmed(0);
    if (comecho != 1 && QFile::exists(conSettingsFileName))
        NoteStartupUnanswered();
}

// ------------------------------------------------------------ callbacks

int CBF_MAINP(int, int event, void *, int, int)
{
    if (event == EVENT_CLOSE) {
        run::poll = 0;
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
    SetButtonsDimmed(1);
    if (target == DATFILE)
        SendParaToFile();
    else
        SendPara();
    SetButtonsDimmed(0);
    return 0;
}

static int CBF_ButtonGet(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    SetButtonsDimmed(1);
    if (target == DATFILE)
        ReadParaFromFile();
    else
        GetPara();
    SetButtonsDimmed(0);
    return 0;
}

static int CBF_ButtonGo(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    SetButtonsDimmed(1);
    GetPanelValues();
    InitGraphs();
    GetData();
    SetButtonsDimmed(0);
    return 0;
}

static int CBF_ButtonTeachMeanVal(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    OpenTeachPanel();
    // A running transfer already feeds the panel, and a dimmed GO means a
    // transfer or another exchange owns the link: a second loop inside it
    // would interleave its requests with theirs.
    if (run::poll != 0 || !mainUi().ButtonGo->isEnabled())
        return 0;
    SetButtonsDimmed(1);
    InitGraphs();
    GetData();
    SetButtonsDimmed(0);
    return 0;
}

static int CBF_ButtonStop(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT) {
        run::poll = 0;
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
