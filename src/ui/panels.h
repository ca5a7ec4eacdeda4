// The fourteen panels: their handles, loading, placing, showing, and typed
// access to the controls of each (include the panel's ui_*.h to use them;
// a layer sees only the forms of its own and lower layers).
#pragma once

#include "ui/toolkit.h"

#include <QString>

class Panel;
namespace Ui {
class MainPanel;
class ParaPanel;
class TtPanel;
class DataPanel;
class TaPanel;
class InterfacePanel;
class GroupPanel;
class RecPanel;
class CalibPanel;
class GraphPanel;
class TeachPanel;
class ColBigPanel;
class GrpBigPanel;
class SidesViewPanel;
} // namespace Ui

extern int mainpanel, parapanel, ttpanel, datapanel, tapanel, interfacepanel, grouppanel, recpanel, calibpanel,
    graphpanel, teachpanel, colbigpanel, grpbigpanel, p3sidesview;

// Resource numbers of the panels.
enum PanelResource {
    RES_CALIBP = 1, RES_COLBIGP = 2, RES_DATAP = 3, RES_GRAPHP = 4, RES_GRPBIGP = 5, RES_INTERFACEP = 6,
    RES_MAINP = 7, RES_P3SIDESVIEW = 8, RES_PARAP = 9, RES_PGROUP = 10, RES_RECP = 11, RES_TAP = 12,
    RES_TEACHP = 13, RES_TTP = 14,
};

// Returns the new panel's handle, or a negative number when the panel
// cannot be built.
int LoadPanel(int parentHandle, int resourceNumber);
Panel *GetPanel(int handle);
void DisplayPanel(int handle);
void HidePanel(int handle);
void DiscardPanel(int handle);
// Places a panel inside the main panel: the work area on the left or the
// data area on the right, which is what the two fixed positions mean.
void SetPanelPos(int handle, int top, int left);
bool PanelVisible(int handle);

Ui::MainPanel &mainUi();
Ui::ParaPanel &paraUi();
Ui::TtPanel &ttUi();
Ui::DataPanel &dataUi();
Ui::TaPanel &taUi();
Ui::InterfacePanel &interfaceUi();
Ui::GroupPanel &groupUi();
Ui::RecPanel &recUi();
Ui::CalibPanel &calibUi();
Ui::GraphPanel &graphUi();
Ui::TeachPanel &teachUi();
Ui::ColBigPanel &colBigUi();
Ui::GrpBigPanel &grpBigUi();
Ui::SidesViewPanel &sidesViewUi();

// How a panel is built from its resource number. The composition root
// registers one builder per resource before the panels are loaded; a
// builder makes the panel and records its form with SetPanelForm.
using PanelBuilder = Panel *(*)(int handle);
void RegisterPanelBuilder(int resource, PanelBuilder builder);
void SetPanelForm(int handle, void *form);

// A panel whose controls come from the generated form class U.
template <class U> class FormPanel : public Panel {
public:
    FormPanel(int handle, PanelCallbackPtr callback) : Panel(handle, callback) { ui.setupUi(this); }
    U ui;
};
template <class U> Panel *BuildFormPanel(int handle, PanelCallbackPtr callback)
{
    auto *p = new FormPanel<U>(handle, callback);
    SetPanelForm(handle, &p->ui);
    return p;
}
