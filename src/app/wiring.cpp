#include "app/wiring.h"

#include "app/line.h"
#include "app/shell.h"
#include "calib/calibration.h"
#include "calib/callbacks.h"
#include "core/attributes.h"
#include "core/link.h"
#include "core/transactions.h"
#include "display/callbacks.h"
#include "display/dataview.h"
#include "display/history.h"
#include "link/callbacks.h"
#include "link/connection.h"
#include "link/reconnect.h"
#include "params/binding.h"
#include "params/callbacks.h"
#include "params/unsentloss.h"
#include "recorder/callbacks.h"
#include "recorder/recorder.h"
#include "teach/attributes_panel.h"
#include "teach/callbacks.h"
#include "teach/colourplanes.h"
#include "teach/teachpanel.h"
#include "ui/linkbar.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include <QLineEdit>
#include <QTimer>

#include "ui_calib_panel.h"
#include "ui_colbig_panel.h"
#include "ui_data_panel.h"
#include "ui_graph_panel.h"
#include "ui_group_panel.h"
#include "ui_grpbig_panel.h"
#include "ui_interface_panel.h"
#include "ui_main_panel.h"
#include "ui_para_panel.h"
#include "ui_recorder_panel.h"
#include "ui_sidesview_panel.h"
#include "ui_tableattr_panel.h"
#include "ui_teach_panel.h"
#include "ui_teachtable_panel.h"

void RegisterPanelBuilders()
{
    RegisterPanelBuilder(RES_MAINP, [](int h) { return BuildFormPanel<Ui::MainPanel>(h, CBF_MAINP); });
    RegisterPanelBuilder(RES_PARAP, [](int h) { return BuildFormPanel<Ui::ParaPanel>(h, CBF_PARAP); });
    RegisterPanelBuilder(RES_TTP, [](int h) { return BuildFormPanel<Ui::TtPanel>(h, CBF_TTP); });
    RegisterPanelBuilder(RES_DATAP, [](int h) { return BuildFormPanel<Ui::DataPanel>(h, CBF_DATAP); });
    RegisterPanelBuilder(RES_TAP, [](int h) { return BuildFormPanel<Ui::TaPanel>(h, CBF_TAP); });
    RegisterPanelBuilder(RES_INTERFACEP, [](int h) { return BuildFormPanel<Ui::InterfacePanel>(h, CBF_INTERFACEP); });
    RegisterPanelBuilder(RES_PGROUP, [](int h) { return BuildFormPanel<Ui::GroupPanel>(h, CBF_PGROUP); });
    RegisterPanelBuilder(RES_RECP, [](int h) { return BuildFormPanel<Ui::RecPanel>(h, CBF_RECP); });
    RegisterPanelBuilder(RES_CALIBP, [](int h) { return BuildFormPanel<Ui::CalibPanel>(h, CBF_CALIBP); });
    RegisterPanelBuilder(RES_GRAPHP, [](int h) { return BuildFormPanel<Ui::GraphPanel>(h, CBF_GRAPHP); });
    RegisterPanelBuilder(RES_TEACHP, [](int h) { return BuildFormPanel<Ui::TeachPanel>(h, CBF_TEACHP); });
    RegisterPanelBuilder(RES_COLBIGP, [](int h) { return BuildFormPanel<Ui::ColBigPanel>(h, CBF_COLBIGP); });
    RegisterPanelBuilder(RES_GRPBIGP, [](int h) { return BuildFormPanel<Ui::GrpBigPanel>(h, CBF_GRPBIGP); });
    RegisterPanelBuilder(RES_P3SIDESVIEW, [](int h) { return BuildFormPanel<Ui::SidesViewPanel>(h, CBF_P3SIDESVIEW); });
}

namespace
{

// What the panels keep of one link, owned by that link: the connections to
// it go with this object, and each link has its own lost-link report.
class LinkPanelsContext : public QObject
{
  public:
    explicit LinkPanelsContext(SensorLink &link) : QObject(&link), link(link)
    {
        setObjectName(QString::fromLatin1(kName));
    }
    // Found again by this name: without a meta-object of its own, a search
    // by type would take any child of the link.
    static constexpr char kName[] = "panelsContext";
    SensorLink &link;
    // Set when the link was lost while some work held it: the popup waits
    // until that work has ended, so that it never runs inside it.
    bool lossToShow = false;
};

void showLoss(LinkPanelsContext *context)
{
    if (!context->lossToShow)
        return;
    if (context->link.busy())
        return; // shown when the link is free again
    context->lossToShow = false;
    // With the retries on, the bar and the event log tell it; nobody needs
    // to press OK for a link that comes back by itself.
    if (!ReconnectEnabled())
        MessagePopup(QStringLiteral("TCP Client"), QStringLiteral("Server has closed connection!"));
}

} // namespace

void ConnectLinkToPanels()
{
    ConnectLinkToPanels(CurrentLink());
    OnPopupTimeout(NoteLinkLost);
    OnAskReconnectsByItself(ReconnectEnabled);
    OnLinkBusy([] { ShowLinkBusy(); });
    OnChildPanelShown(NAV_INTERFACE, KeepConnectionSettings);
    OnResetTableAsk([] {
        return MayLoseUnsent(QStringLiteral("RESET TABLE sets every value of the colour teach table to 1."),
                             UnsentPart::TeachTable);
    });
}

void ConnectLinkToPanels(SensorLink &link)
{
    // Made again for every start of the panels (the tests start them many
    // times): the old connections go with the old context.
    delete link.findChild<QObject *>(QString::fromLatin1(LinkPanelsContext::kName), Qt::FindDirectChildrenOnly);
    auto *context = new LinkPanelsContext(link);
    SensorLink *own = &link;
    QObject::connect(&link, &SensorLink::statusText, context, [own](const QString &text) {
        if (own != &Panels().sensor())
            return;
        // A long text (an opening error with its reason) shows from its
        // start, where the code is; the whole of it is the tip.
        for (QLineEdit *status : {dataUi().DispStatus, interfaceUi().DispStatus}) {
            status->setText(text);
            status->setCursorPosition(0);
            status->setToolTip(text);
        }
    });
    QObject::connect(&link, &SensorLink::linkLost, context, [context](const QString &reason) {
        if (&context->link != &Panels().sensor()) {
            NoteLineLinkLost(context->link, reason);
            return;
        }
        ShowLinkState(eventlog::LinkState::Lost, reason);
        // The retries start before the popup waits for its OK.
        NoteLinkLost();
        context->lossToShow = true;
        showLoss(context);
    });
    QObject::connect(&link, &SensorLink::busyChanged, context, [context](bool busy) {
        if (!busy && context->lossToShow && &context->link == &Panels().sensor())
            QTimer::singleShot(0, context, [context] { showLoss(context); });
    });
    QObject::connect(&link, &SensorLink::connectingChanged, context, [own](bool on) {
        if (own == &Panels().sensor())
            SetWaitCursor(on);
    });
}

void RegisterFrameConsumers()
{
    ClearFrameConsumers();
    SetBandRowSource([] { return static_cast<uint16_t>(ttUi().EditNo->value()); });
    SetRowNameSource(RowNameOnPanel);
    // APPLY FROM ALL reads every panel, as GO does, before it draws.
    SetFiguresPanelRead(GetPanelValues);
    AddFrameConsumer([] { SetPanelCalibData(); });
    AddFrameConsumer([] { SetPanelData(); });
    AddFrameConsumer([] { ShowGraph(); });
    AddFrameConsumer(TakeFrameForTeaching);
    // MANUAL RECORD writes the values of the last frame any loop received.
    AddFrameConsumer([] { NoteFrameReceived(); });
}
