#include "ui/panels.h"

#include "ui/accessibility.h"
#include "ui/toolkit.h"

#include <QComboBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <map>

int mainpanel, parapanel, ttpanel, datapanel, tapanel, interfacepanel, grouppanel, recpanel, calibpanel, graphpanel,
    teachpanel, colbigpanel, grpbigpanel, p3sidesview;

namespace {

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

std::map<int, PanelBuilder> &builders()
{
    static std::map<int, PanelBuilder> b;
    return b;
}

int nextHandle = 1;

Panel *build(int resource, int handle)
{
    const auto it = builders().find(resource);
    return it == builders().end() ? nullptr : it->second(handle);
}

template <class U> U &form(int handle) { return *static_cast<U *>(forms().at(handle)); }

} // namespace

void RegisterPanelBuilder(int resource, PanelBuilder builder) { builders()[resource] = builder; }

void SetPanelForm(int handle, void *form) { forms()[handle] = form; }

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
        parent->findChild<QWidget *>(QStringLiteral("WorkArea"))->layout()->addWidget(p);
    }
    p->hide();
    // Rings carry their item's value; unless a form set one, it is the
    // item's position.
    for (QComboBox *ring : p->findChildren<QComboBox *>())
        numberRingItems(ring);
    for (QTableWidget *table : p->findChildren<QTableWidget *>())
        LimitTableCellsToWords(table);
    BindControlCallbacks(p);
    InstallDisplayAccessibility();
    NameControlsAfterLabels(p);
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
