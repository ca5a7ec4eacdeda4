// The fourteen panels: their set, handles, loading, placing, showing, and
// typed access to the controls of each (include the panel's ui_*.h to use them;
// a layer sees only the forms of its own and lower layers).
#pragma once

#include "core/transactions.h"
#include "ui/toolkit.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <typeindex>

class Panel;
class SensorLink;
namespace Ui
{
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

// Resource numbers of the panels.
enum PanelResource {
    RES_CALIBP = 1,
    RES_COLBIGP = 2,
    RES_DATAP = 3,
    RES_GRAPHP = 4,
    RES_GRPBIGP = 5,
    RES_INTERFACEP = 6,
    RES_MAINP = 7,
    RES_P3SIDESVIEW = 8,
    RES_PARAP = 9,
    RES_PGROUP = 10,
    RES_RECP = 11,
    RES_TAP = 12,
    RES_TEACHP = 13,
    RES_TTP = 14,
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

// How a panel is built from its resource number. The composition root
// registers one builder per resource before the panels are loaded; a
// builder makes the panel and records its form with SetPanelForm.
using PanelBuilder = Panel *(*)(int handle);
void RegisterPanelBuilder(int resource, PanelBuilder builder);
void SetPanelForm(int handle, void *form);

// A panel whose controls come from the generated form class U.
template <class U> class FormPanel : public Panel
{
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

// The fourteen panels of one window with their forms, and what the panels
// keep that is not about a sensor. The program makes one and shows a sensor
// in it; the free operations above and below act on the current one.
class PanelSet
{
  public:
    // The text's panel handles; 0 until loadPanels() built the panel.
    int mainpanel = 0, parapanel = 0, ttpanel = 0, datapanel = 0, tapanel = 0, interfacepanel = 0, grouppanel = 0,
        recpanel = 0, calibpanel = 0, graphpanel = 0, teachpanel = 0, colbigpanel = 0, grpbigpanel = 0, p3sidesview = 0;

    // The sensor the panels show. Until it is an object of its own, its
    // link stands for it; without one given, the current link.
    void showSensor(SensorLink *sensor) { sensor_ = sensor; }
    SensorLink &sensor() const;

    bool buttonsDimmed = false; // see ButtonsDimmed()
    uint16_t source = 0;        // SOURCE view of the data panel
    uint16_t target = RAM;      // RAM, EEPROM or DATFILE: what SEND writes and GET reads
    // The connection panel's settings as it came up, which DISCARD restores.
    struct ConnectionPanel {
        uint16_t comprotocolold = 0, comportold = 0;
        QString ipBufOld, portNumStrOld;
        QString comportTextOld; // the serial selector's text, which may be a typed device
    } connection;
    // The path the last file operation of a kind used.
    struct LastFile {
        QString file_name;
    } paramFile, attributeFile;

    // Builds the fourteen panels (the builders registered) and places the
    // work-area and data-area ones in the main panel. Returns -1 when a
    // panel cannot be built.
    int loadPanels();
    // The work-area panels, one shown at a time, in the order of the
    // navigation buttons (NAV_INTERFACE first).
    std::array<int, 7> workAreaPanels() const;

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

    // What the free LoadPanel ... SetPanelForm do on the current set.
    int load(int parentHandle, int resourceNumber);
    Panel *panel(int handle) const;
    void discard(int handle);
    void registerBuilder(int resource, PanelBuilder builder) { builders_[resource] = builder; }
    void setForm(int handle, void *form) { forms_[handle] = form; }

    // What a subsystem keeps about this set's panels, as a struct of its own
    // files that this layer does not see: one of each type per set, made on
    // first use, gone with the set.
    template <class T> T &state()
    {
        std::shared_ptr<void> &slot = states_[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T *>(slot.get());
    }

  private:
    template <class U> U &form(int handle) { return *static_cast<U *>(forms_.at(handle)); }

    SensorLink *sensor_ = nullptr;
    std::map<int, Panel *> panels_;
    std::map<int, void *> forms_;
    std::map<int, PanelBuilder> builders_;
    int nextHandle_ = 1;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

// The current panel set: the one made current, else the process's own.
PanelSet &Panels();
void SetCurrentPanels(PanelSet *panels);

// A handle of the current panel set, read as the text reads its global
// (`SetCtrlVal(parapanel, ...)`); only the panel set sets it.
struct PanelHandle {
    int PanelSet::*member;
    operator int() const { return Panels().*member; }
};
inline constexpr PanelHandle mainpanel{&PanelSet::mainpanel}, parapanel{&PanelSet::parapanel},
    ttpanel{&PanelSet::ttpanel}, datapanel{&PanelSet::datapanel}, tapanel{&PanelSet::tapanel},
    interfacepanel{&PanelSet::interfacepanel}, grouppanel{&PanelSet::grouppanel}, recpanel{&PanelSet::recpanel},
    calibpanel{&PanelSet::calibpanel}, graphpanel{&PanelSet::graphpanel}, teachpanel{&PanelSet::teachpanel},
    colbigpanel{&PanelSet::colbigpanel}, grpbigpanel{&PanelSet::grpbigpanel}, p3sidesview{&PanelSet::p3sidesview};

// The forms of the current panel set's panels.
inline Ui::MainPanel &mainUi()
{
    return Panels().mainUi();
}
inline Ui::ParaPanel &paraUi()
{
    return Panels().paraUi();
}
inline Ui::TtPanel &ttUi()
{
    return Panels().ttUi();
}
inline Ui::DataPanel &dataUi()
{
    return Panels().dataUi();
}
inline Ui::TaPanel &taUi()
{
    return Panels().taUi();
}
inline Ui::InterfacePanel &interfaceUi()
{
    return Panels().interfaceUi();
}
inline Ui::GroupPanel &groupUi()
{
    return Panels().groupUi();
}
inline Ui::RecPanel &recUi()
{
    return Panels().recUi();
}
inline Ui::CalibPanel &calibUi()
{
    return Panels().calibUi();
}
inline Ui::GraphPanel &graphUi()
{
    return Panels().graphUi();
}
inline Ui::TeachPanel &teachUi()
{
    return Panels().teachUi();
}
inline Ui::ColBigPanel &colBigUi()
{
    return Panels().colBigUi();
}
inline Ui::GrpBigPanel &grpBigUi()
{
    return Panels().grpBigUi();
}
inline Ui::SidesViewPanel &sidesViewUi()
{
    return Panels().sidesViewUi();
}
