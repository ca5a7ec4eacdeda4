#include "app/shell.h"

#include "app/logo.h"
#include "app/panels.h"
#include "app/toolkit.h"
#include "calib/callbacks.h"
#include "display/callbacks.h"
#include "display/history.h"
#include "link/acquisition.h"
#include "link/callbacks.h"
#include "link/commands.h"
#include "link/connection.h"
#include "link/link.h"
#include "link/transfer.h"
#include "params/binding.h"
#include "params/callbacks.h"
#include "params/modes.h"
#include "params/paramfile.h"
#include "recorder/callbacks.h"
#include "teach/callbacks.h"

#include "ui_calib_panel.h"
#include "ui_interface_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_recorder_panel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QLayout>
#include <QScreen>
#include <QStyleFactory>

uint16_t anzpara = 202;
uint16_t anzframe = 18;
uint16_t anzVec = 31;
uint16_t anzOut = 5;
QString proj_dir;
QString ipComboBoxFileName, conSettingsFileName, colorArrayStartupFileName;

QString JoinPath(const QString &dir, const QString &file)
{
    return QDir::toNativeSeparators(dir + QLatin1Char('/') + file);
}

static QString &directoryOverride()
{
    static QString dir;
    return dir;
}

void UseProgramDirectory(const QString &dir) { directoryOverride() = dir; }

QString ProgramDirectory()
{
    if (!directoryOverride().isEmpty())
        return QDir::toNativeSeparators(directoryOverride());
    const QString dir = QCoreApplication::applicationDirPath();
    if (QFileInfo(dir).isWritable())
        return QDir::toNativeSeparators(dir);
    // An installed program cannot write beside itself; keep the operator's
    // settings where they survive.
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(user);
    return QDir::toNativeSeparators(user);
}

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
    RegisterAppCallbacks();
    RegisterParamsCallbacks();
    RegisterTeachCallbacks();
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
    anzpara = 202;
    anzframe = 18;
    anzVec = 31;
    anzOut = 5;
    tcpcon = 0;
    tx::sync = 0x55;
    order = 1;
    target = RAM;
    run::poll = 0;

    proj_dir = ProgramDirectory();
    ipComboBoxFileName = JoinPath(proj_dir, QStringLiteral("IPComboBox.cfg"));
    conSettingsFileName = JoinPath(proj_dir, QStringLiteral("ComSettings.cfg"));
    colorArrayStartupFileName = JoinPath(proj_dir, QStringLiteral("StartupFile.cfg"));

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
    // The startup attribute file (indicator colours and row names) is
    // applied here once table attributes exist.
    InitIpComboBox();
    GetConnectionSettingsFromFile();
    InitConnectPanel();
    KeepConnectionSettings();

    SetButtonsDimmed(1);
    TryToConnect();
    SetButtonsDimmed(0);
}

// ------------------------------------------------------------ navigation

static QWidget *navButton(int index)
{
    Ui::MainPanel &m = mainUi();
    switch (index) {
    case NAV_INTERFACE: return m.ButtonConnect;
    case NAV_PARA: return m.ButtonPara;
    case NAV_TEACHTABLE: return m.ButtonTeachTable;
    case NAV_GROUPS: return m.ButtonColorGroups;
    case NAV_RECORDER: return m.ButtonRecorder;
    case NAV_CALIB: return m.ButtonCalibrate;
    case NAV_TABLEATTR: return m.ButtonTableAttr;
    default: return nullptr;
    }
}

static int navPanel(int index)
{
    switch (index) {
    case NAV_INTERFACE: return interfacepanel;
    case NAV_PARA: return parapanel;
    case NAV_TEACHTABLE: return ttpanel;
    case NAV_GROUPS: return grouppanel;
    case NAV_RECORDER: return recpanel;
    case NAV_CALIB: return calibpanel;
    case NAV_TABLEATTR: return tapanel;
    default: return 0;
    }
}

void ShowChildPanel(int index)
{
    // DISCARD returns to what the connection panel showed when it came up,
    // whether the operator opened it or the time-out handling did.
    if (index == NAV_INTERFACE && !PanelVisible(interfacepanel))
        KeepConnectionSettings();
    for (int i = NAV_INTERFACE; i <= NAV_TABLEATTR; ++i)
        SetButtonColor(navButton(i), kNavButtonColor);
    for (int h : {interfacepanel, parapanel, ttpanel, grouppanel, recpanel, calibpanel, tapanel})
        HidePanel(h);
    if (index < NAV_INTERFACE || index > NAV_TABLEATTR)
        return;
    SetButtonColor(navButton(index), kNavButtonMarked);
    if (index == NAV_INTERFACE)
        interfaceUi().ButtonAccept->setEnabled(false);
    DisplayPanel(navPanel(index));
}

void SetButtonsDimmed(int dimmed)
{
    const bool enabled = dimmed == 0;
    Ui::MainPanel &m = mainUi();
    for (QWidget *w : {static_cast<QWidget *>(m.ButtonSend), static_cast<QWidget *>(m.ButtonGet),
                       static_cast<QWidget *>(m.ButtonGo), static_cast<QWidget *>(m.SelectRAM),
                       static_cast<QWidget *>(m.SelectEEPROM), static_cast<QWidget *>(m.SelectFILE)})
        w->setEnabled(enabled);
    paraUi().Calcmode->setEnabled(enabled);
    interfaceUi().ButtonTryToConnect->setEnabled(enabled);
    interfaceUi().ButtonDiscard->setEnabled(enabled);
    Ui::CalibPanel &c = calibUi();
    c.ButtonSendCF->setEnabled(enabled);
    c.ButtonGetCF->setEnabled(enabled);
    c.ButtonCalcCF->setEnabled(enabled);
    Ui::RecPanel &r = recUi();
    r.EditSelectDataRec->setEnabled(enabled);
    r.ButtonStartRecord->setEnabled(enabled);
    r.ButtonStartTrigRec->setEnabled(enabled);
    r.ButtonSelRecFile->setEnabled(enabled);
    ProcessSystemEvents();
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
    // The tolerance figures of the colour graphs are redrawn here once
    // the colour-plane graph exists.
    GetData();
    SetButtonsDimmed(0);
    return 0;
}

static int CBF_ButtonStop(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        run::poll = 0;
    return 0;
}

void RegisterAppCallbacks()
{
    static const CallbackEntry entries[] = {
        {"ButtonPara", CBF_ButtonPara}, {"ButtonTeachTable", CBF_ButtonTeachTable},
        {"ButtonSend", CBF_ButtonSend}, {"ButtonGet", CBF_ButtonGet},
        {"ButtonGo", CBF_ButtonGo},     {"ButtonStop", CBF_ButtonStop},
    };
    RegisterCallbacks(entries);
}
