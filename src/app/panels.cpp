/*
 * Builds the program's panels from their Qt forms and lets other code address them by integer
 * handle. LoadPanel makes a panel, files it and its form under a new handle, places it in its
 * parent and binds its controls; the functions after it look the handle up again. The typed
 * accessors at the end reach a form through the global handle variables, so a panel has to be
 * loaded and its handle stored before its accessor is called.
 */
#include "app/panels.h"

#include "app/shell.h"
#include "app/toolkit.h"
#include "calib/callbacks.h"
#include "display/callbacks.h"
#include "link/callbacks.h"
#include "params/callbacks.h"
#include "recorder/callbacks.h"
#include "teach/callbacks.h"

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

#include <QComboBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <map>

int mainpanel, parapanel, ttpanel, datapanel, tapanel, interfacepanel, grouppanel, recpanel, calibpanel, graphpanel,
    teachpanel, colbigpanel, grpbigpanel, p3sidesview;

namespace {

// The form is a member, so its address stays good for exactly as long as the panel lives; the
// untyped pointers in forms() rely on that.
template <class U> class UiPanel : public Panel {
public:
    UiPanel(int handle, PanelCallbackPtr cb) : Panel(handle, cb) { ui.setupUi(this); }
    U ui;
};

std::map<int, Panel *> &panels()
{
    static std::map<int, Panel *> p;
    return p;
}

std::map<int, void *> &forms()
{
    static std::map<int, void *> f;
    return f;
}

// Counting starts at 1 because 0 means no parent in LoadPanel. Numbers are not reused, so the
// handle of a discarded panel finds nothing instead of another panel.
int nextHandle = 1;

template <class U> Panel *make(int handle, PanelCallbackPtr cb)
{
    auto *p = new UiPanel<U>(handle, cb);
    forms()[handle] = &p->ui;
    return p;
}

Panel *build(int resource, int handle)
{
    switch (resource) {
    case RES_MAINP: return make<Ui::MainPanel>(handle, CBF_MAINP);
    case RES_PARAP: return make<Ui::ParaPanel>(handle, CBF_PARAP);
    case RES_TTP: return make<Ui::TtPanel>(handle, CBF_TTP);
    case RES_DATAP: return make<Ui::DataPanel>(handle, CBF_DATAP);
    case RES_TAP: return make<Ui::TaPanel>(handle, CBF_TAP);
    case RES_INTERFACEP: return make<Ui::InterfacePanel>(handle, CBF_INTERFACEP);
    case RES_PGROUP: return make<Ui::GroupPanel>(handle, CBF_PGROUP);
    case RES_RECP: return make<Ui::RecPanel>(handle, CBF_RECP);
    case RES_CALIBP: return make<Ui::CalibPanel>(handle, CBF_CALIBP);
    case RES_GRAPHP: return make<Ui::GraphPanel>(handle, CBF_GRAPHP);
    case RES_TEACHP: return make<Ui::TeachPanel>(handle, CBF_TEACHP);
    case RES_COLBIGP: return make<Ui::ColBigPanel>(handle, CBF_COLBIGP);
    case RES_GRPBIGP: return make<Ui::GrpBigPanel>(handle, CBF_GRPBIGP);
    case RES_P3SIDESVIEW: return make<Ui::SidesViewPanel>(handle, CBF_P3SIDESVIEW);
    default: return nullptr;
    }
}

// The cast is unchecked: U must be the form type that build chose for this handle. An unknown
// handle makes at() throw std::out_of_range.
template <class U> U &form(int handle) { return *static_cast<U *>(forms().at(handle)); }

} // namespace

int LoadPanel(int parentHandle, int resourceNumber)
{
    Panel *parent = parentHandle ? GetPanel(parentHandle) : nullptr;
    if (parentHandle && !parent)
        return -1;
    const int handle = nextHandle++;
    Panel *p = build(resourceNumber, handle);
    if (!p)
        return -1;
    panels()[handle] = p;
    if (parent) {
        p->setParent(parent);
        // The parent form needs a child named WorkArea that has a layout; adding the panel there
        // makes it a child of that area.
        parent->findChild<QWidget *>(QStringLiteral("WorkArea"))->layout()->addWidget(p);
    }
    // Hidden explicitly, so showing the parent does not bring it up before DisplayPanel does.
    p->hide();
    // Rings carry their item's value; unless a form set one, it is the
    // item's position.
    for (QComboBox *ring : p->findChildren<QComboBox *>())
        numberRingItems(ring);
    // The delegate goes in before the binding below, which connects to the delegate the table has
    // at that moment; set later, it would leave the operator's edits unreported.
    for (QTableWidget *table : p->findChildren<QTableWidget *>())
        LimitTableCellsToWords(table);
    BindControlCallbacks(p);
    return handle;
}

Panel *GetPanel(int handle)
{
    const auto it = panels().find(handle);
    return it == panels().end() ? nullptr : it->second;
}

void DisplayPanel(int handle)
{
    if (Panel *p = GetPanel(handle)) {
        p->show();
        if (p->isWindow()) {
            p->raise();
            p->activateWindow();
        }
    }
}

void HidePanel(int handle)
{
    if (Panel *p = GetPanel(handle))
        p->hide();
}

void DiscardPanel(int handle)
{
    if (Panel *p = GetPanel(handle)) {
        // Both entries go at once, so lookups fail from here on, while deleteLater lets event
        // handlers of the panel that are still running return before it is destroyed.
        panels().erase(handle);
        forms().erase(handle);
        p->deleteLater();
    }
}

bool PanelVisible(int handle)
{
    Panel *p = GetPanel(handle);
    return p && p->isVisible();
}

// Only the side is taken from the position: left 99 goes to WorkArea, left 100 to DataArea.
void SetPanelPos(int handle, int top, int left)
{
    Panel *p = GetPanel(handle);
    QWidget *parent = p ? p->parentWidget() : nullptr;
    if (!parent)
        return;
    Panel *main = qobject_cast<Panel *>(parent->window());
    if (!main)
        return;
    // The work-area panels sit at the left edge, the data and graph panels
    // to the right of them.
    const char *area = left < 100 ? "WorkArea" : "DataArea";
    QWidget *container = main->findChild<QWidget *>(QString::fromLatin1(area));
    if (container && p->parentWidget() != container) {
        // Moving to another parent hides a widget in Qt, so the state is read before the move and
        // restored after it.
        const bool visible = p->isVisible();
        container->layout()->addWidget(p);
        p->setVisible(visible);
    }
    Q_UNUSED(top);
}

Ui::MainPanel &mainUi() { return form<Ui::MainPanel>(mainpanel); }
Ui::ParaPanel &paraUi() { return form<Ui::ParaPanel>(parapanel); }
Ui::TtPanel &ttUi() { return form<Ui::TtPanel>(ttpanel); }
Ui::DataPanel &dataUi() { return form<Ui::DataPanel>(datapanel); }
Ui::TaPanel &taUi() { return form<Ui::TaPanel>(tapanel); }
Ui::InterfacePanel &interfaceUi() { return form<Ui::InterfacePanel>(interfacepanel); }
Ui::GroupPanel &groupUi() { return form<Ui::GroupPanel>(grouppanel); }
Ui::RecPanel &recUi() { return form<Ui::RecPanel>(recpanel); }
Ui::CalibPanel &calibUi() { return form<Ui::CalibPanel>(calibpanel); }
Ui::GraphPanel &graphUi() { return form<Ui::GraphPanel>(graphpanel); }
Ui::TeachPanel &teachUi() { return form<Ui::TeachPanel>(teachpanel); }
Ui::ColBigPanel &colBigUi() { return form<Ui::ColBigPanel>(colbigpanel); }
Ui::GrpBigPanel &grpBigUi() { return form<Ui::GrpBigPanel>(grpbigpanel); }
Ui::SidesViewPanel &sidesViewUi() { return form<Ui::SidesViewPanel>(p3sidesview); }

void SetDataPanelStatus(const QString &text) { dataUi().DispStatus->setText(text); }
void SetInterfacePanelStatus(const QString &text) { interfaceUi().DispStatus->setText(text); }
