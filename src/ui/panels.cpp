/*
 * Keeps the current panel set, builds its panels from the registered builders, and maps integer
 * handles to panels and their forms. Builders must be registered before loadPanels() runs; load()
 * then takes a handle, has the builder make the panel, puts a child into the main panel's work
 * area and wires its controls. The free functions below forward to whichever set Panels() returns,
 * so a handle means something only while its own set is current.
 */
#include "ui/panels.h"

#include "ui/accessibility.h"
#include "ui/toolkit.h"

#include <QComboBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <map>

namespace
{

PanelSet *currentPanels = nullptr;

} // namespace

PanelSet &Panels()
{
    if (!currentPanels)
        currentPanels = new PanelSet; // the process's own, kept to its end
    return *currentPanels;
}

void SetCurrentPanels(PanelSet *panels)
{
    currentPanels = panels;
}

SensorLink &PanelSet::sensor() const
{
    return sensor_ ? *sensor_ : CurrentLink();
}

// A failure leaves the negative result in that panel's handle and the panels built before it
// loaded.
int PanelSet::loadPanels()
{
    struct Load {
        int PanelSet::*handle;
        bool parentIsMain;
        int resource;
    };
    // The main panel must stay the first row: its handle is read as the parent of each later row
    // marked true. Rows marked false become windows of their own.
    static constexpr Load loads[] = {
        {&PanelSet::mainpanel, false, RES_MAINP},     {&PanelSet::parapanel, true, RES_PARAP},
        {&PanelSet::ttpanel, true, RES_TTP},          {&PanelSet::datapanel, true, RES_DATAP},
        {&PanelSet::tapanel, true, RES_TAP},          {&PanelSet::interfacepanel, true, RES_INTERFACEP},
        {&PanelSet::grouppanel, true, RES_PGROUP},    {&PanelSet::recpanel, true, RES_RECP},
        {&PanelSet::calibpanel, true, RES_CALIBP},    {&PanelSet::graphpanel, true, RES_GRAPHP},
        {&PanelSet::teachpanel, false, RES_TEACHP},   {&PanelSet::colbigpanel, false, RES_COLBIGP},
        {&PanelSet::grpbigpanel, false, RES_GRPBIGP}, {&PanelSet::p3sidesview, false, RES_P3SIDESVIEW},
    };
    for (const Load &l : loads) {
        this->*l.handle = load(l.parentIsMain ? mainpanel : 0, l.resource);
        if (this->*l.handle < 0)
            return -1;
    }
    for (int h : workAreaPanels())
        SetPanelPos(h, 119, 8);
    // load() put these two into the work area as well; left = 288 moves them over to the data
    // area.
    for (int h : {datapanel, graphpanel})
        SetPanelPos(h, 63, 288);
    return 0;
}

std::array<int, 7> PanelSet::workAreaPanels() const
{
    // Navigation indexes this by NavIndex minus NAV_INTERFACE: NAV_CALIB, 6 - 1 = 5, gives
    // calibpanel. Reordering one side alone would open the wrong panel.
    return {interfacepanel, parapanel, ttpanel, grouppanel, recpanel, calibpanel, tapanel};
}

int PanelSet::load(int parentHandle, int resourceNumber)
{
    Panel *parent = parentHandle ? panel(parentHandle) : nullptr;
    if (parentHandle && !parent)
        return -1;
    // Taken before building, because the builder files the form under it. SetPanelForm writes to
    // the current set, so a set must be current while it loads. Numbers start at 1 and are not
    // reused, which leaves 0 free for "no panel".
    const int handle = nextHandle_++;
    const auto builder = builders_.find(resourceNumber);
    Panel *p = builder == builders_.end() ? nullptr : builder->second(handle);
    if (!p)
        return -1;
    panels_[handle] = p;
    if (parent) {
        p->setParent(parent);
        parent->findChild<QWidget *>(QStringLiteral("WorkArea"))->layout()->addWidget(p);
    }
    p->hide();
    // Rings carry their item's value; unless a form set one, it is the
    // item's position.
    for (QComboBox *ring : p->findChildren<QComboBox *>())
        numberRingItems(ring);
    // Must come before the callbacks are bound: binding hands its edit handler to the delegate the
    // table has at that moment, and a delegate installed later would not report edits.
    for (QTableWidget *table : p->findChildren<QTableWidget *>())
        LimitTableCellsToWords(table);
    BindControlCallbacks(p);
    InstallDisplayAccessibility();
    NameControlsAfterLabels(p);
    return handle;
}

Panel *PanelSet::panel(int handle) const
{
    const auto it = panels_.find(handle);
    return it == panels_.end() ? nullptr : it->second;
}

// The handle stops resolving at once, while the widget lives on until the event loop deletes it,
// so a panel's own callback may discard it.
void PanelSet::discard(int handle)
{
    if (Panel *p = panel(handle)) {
        panels_.erase(handle);
        forms_.erase(handle);
        p->deleteLater();
    }
}

// These accessors throw std::out_of_range when no form is recorded for the handle, as before
// loading or after a discard. The cast is unchecked: the builder must have recorded exactly this
// form type.
Ui::MainPanel &PanelSet::mainUi()
{
    return form<Ui::MainPanel>(mainpanel);
}
Ui::ParaPanel &PanelSet::paraUi()
{
    return form<Ui::ParaPanel>(parapanel);
}
Ui::TtPanel &PanelSet::ttUi()
{
    return form<Ui::TtPanel>(ttpanel);
}
Ui::DataPanel &PanelSet::dataUi()
{
    return form<Ui::DataPanel>(datapanel);
}
Ui::TaPanel &PanelSet::taUi()
{
    return form<Ui::TaPanel>(tapanel);
}
Ui::InterfacePanel &PanelSet::interfaceUi()
{
    return form<Ui::InterfacePanel>(interfacepanel);
}
Ui::GroupPanel &PanelSet::groupUi()
{
    return form<Ui::GroupPanel>(grouppanel);
}
Ui::RecPanel &PanelSet::recUi()
{
    return form<Ui::RecPanel>(recpanel);
}
Ui::CalibPanel &PanelSet::calibUi()
{
    return form<Ui::CalibPanel>(calibpanel);
}
Ui::GraphPanel &PanelSet::graphUi()
{
    return form<Ui::GraphPanel>(graphpanel);
}
Ui::TeachPanel &PanelSet::teachUi()
{
    return form<Ui::TeachPanel>(teachpanel);
}
Ui::ColBigPanel &PanelSet::colBigUi()
{
    return form<Ui::ColBigPanel>(colbigpanel);
}
Ui::GrpBigPanel &PanelSet::grpBigUi()
{
    return form<Ui::GrpBigPanel>(grpbigpanel);
}
Ui::SidesViewPanel &PanelSet::sidesViewUi()
{
    return form<Ui::SidesViewPanel>(p3sidesview);
}

void RegisterPanelBuilder(int resource, PanelBuilder builder)
{
    Panels().registerBuilder(resource, builder);
}

void SetPanelForm(int handle, void *form)
{
    Panels().setForm(handle, form);
}

int LoadPanel(int parentHandle, int resourceNumber)
{
    return Panels().load(parentHandle, resourceNumber);
}

Panel *GetPanel(int handle)
{
    return Panels().panel(handle);
}

void DisplayPanel(int handle)
{
    if (Panel *p = GetPanel(handle)) {
        p->show();
        // Only a panel with a window of its own is brought to the front; an embedded one is merely
        // shown.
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
    Panels().discard(handle);
}

bool PanelVisible(int handle)
{
    Panel *p = GetPanel(handle);
    // Qt also reports a child as not visible while its window is hidden, so an embedded panel
    // counts as hidden then.
    return p && p->isVisible();
}

void SetPanelPos(int handle, int top, int left)
{
    Panel *p = GetPanel(handle);
    QWidget *parent = p ? p->parentWidget() : nullptr;
    if (!parent)
        return;
    // Goes by way of the window, since the parent may already be one of the two containers and not
    // the main panel.
    Panel *main = qobject_cast<Panel *>(parent->window());
    if (!main)
        return;
    // The work-area panels sit at the left edge, the data and graph panels
    // to the right of them.
    const char *area = left < 100 ? "WorkArea" : "DataArea";
    QWidget *container = main->findChild<QWidget *>(QString::fromLatin1(area));
    if (container && p->parentWidget() != container) {
        // Moving a widget to another parent hides it, so its visibility is noted first and put
        // back.
        const bool visible = p->isVisible();
        container->layout()->addWidget(p);
        p->setVisible(visible);
    }
    Q_UNUSED(top);
}
