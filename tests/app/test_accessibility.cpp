// What an assistive tool reads from the panels as loaded: every input and
// every display has a name, every painted display a value, and the value
// follows what the display shows.
#include "program_fixture.h"

#include "core/image.h"
#include "core/sensor.h"
#include "display/dataview.h"
#include "display/history.h"
#include "link/monitor.h"
#include "params/compare.h"
#include "recorder/viewer.h"
#include "ui/accessibility.h"
#include "ui/linkbar.h"
#include "ui/widgets.h"

#include "ui_colbig_panel.h"
#include "ui_data_panel.h"
#include "ui_grpbig_panel.h"
#include "ui_recorder_panel.h"
#include "ui_sidesview_panel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTextEdit>
#include <algorithm>
#include <qcustomplot.h>

namespace
{

class AccessibilityWalk : public ProgramTest
{
  protected:
    void TearDown() override
    {
        if (linkMonitor())
            linkMonitor()->close();
        ProgramTest::TearDown();
    }
};

std::vector<int> allPanels()
{
    return {mainpanel, parapanel,  ttpanel,    datapanel,  tapanel,     interfacepanel, grouppanel,
            recpanel,  calibpanel, graphpanel, teachpanel, colbigpanel, grpbigpanel,    p3sidesview};
}

// The panels and the windows opened from them.
std::vector<QWidget *> allWindows()
{
    std::vector<QWidget *> windows;
    for (int h : allPanels())
        windows.push_back(GetPanel(h));
    OpenLinkMonitor();
    windows.push_back(linkMonitor());
    // The windows of COMPARE and of the record viewer, as they are made.
    static CompareWindow *compare = [] {
        auto *w = new CompareWindow;
        w->show(backup::Image{}, backup::Image{}, std::nullopt);
        return w;
    }();
    static RecordViewer *viewer = new RecordViewer;
    windows.push_back(compare);
    windows.push_back(viewer);
    return windows;
}

// The editor inside a spin box, the list of a combo box, the scroll bars
// and headers of a table: parts of a control, read through the control.
bool partOfAControl(const QWidget *w, const QWidget *panel)
{
    for (const QWidget *p = w->parentWidget(); p && p != panel; p = p->parentWidget())
        if (qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractSpinBox *>(p) ||
            qobject_cast<const QAbstractScrollArea *>(p))
            return true;
    return false;
}

bool isInput(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w) ||
           qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QAbstractItemView *>(w) ||
           qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w);
}

// Drawn by the program, so nothing reads their value unless it is told.
bool isPaintedDisplay(const QWidget *w)
{
    if (qobject_cast<const QLabel *>(w))
        return w->objectName().startsWith(QLatin1String("Disp"));
    return qobject_cast<const Led *>(w) || qobject_cast<const ColorPatch *>(w) || qobject_cast<const LevelBar *>(w) ||
           qobject_cast<const NumberDisplay *>(w) || qobject_cast<const QCustomPlot *>(w) ||
           qobject_cast<const MonitorLinesView *>(w);
}

struct Walked {
    QWidget *widget;
    QString where; // panel/objectName, for the failure message
};

std::vector<Walked> walk(bool (*wanted)(const QWidget *))
{
    std::vector<Walked> found;
    QSet<QWidget *> seen;
    for (QWidget *panel : allWindows()) {
        for (QWidget *w : panel->findChildren<QWidget *>()) {
            if (seen.contains(w) || !wanted(w) || partOfAControl(w, panel))
                continue;
            seen.insert(w);
            found.push_back({w, panel->objectName() + QLatin1Char('/') + w->objectName() + QStringLiteral(" (") +
                                    QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(')')});
        }
    }
    return found;
}

QString accessibleText(QWidget *w, QAccessible::Text t)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(t) : QString();
}

TEST_F(AccessibilityWalk, EveryInputHasAName)
{
    const auto inputs = walk(isInput);
    ASSERT_GT(inputs.size(), 50u); // the walk reached the panels' controls
    QStringList offenders;
    for (const Walked &c : inputs)
        if (accessibleText(c.widget, QAccessible::Name).trimmed().isEmpty())
            offenders << c.where;
    EXPECT_TRUE(offenders.isEmpty()) << "inputs without an accessible name:\n  "
                                     << offenders.join(QStringLiteral("\n  ")).toStdString();
}

TEST_F(AccessibilityWalk, EveryPaintedDisplayHasANameAndAReadableValue)
{
    const auto displays = walk(isPaintedDisplay);
    ASSERT_GT(displays.size(), 30u);
    QStringList offenders;
    for (const Walked &d : displays) {
        if (accessibleText(d.widget, QAccessible::Name).trimmed().isEmpty())
            offenders << d.where + QStringLiteral(": no name");
        if (accessibleText(d.widget, QAccessible::Value).trimmed().isEmpty())
            offenders << d.where + QStringLiteral(": no value");
    }
    EXPECT_TRUE(offenders.isEmpty()) << "displays an assistive tool cannot read:\n  "
                                     << offenders.join(QStringLiteral("\n  ")).toStdString();
}

// The name is set on the control itself, not left to a guess from what
// lies around it, and it is the caption the operator sees.
TEST_F(AccessibilityWalk, ControlsWithACaptionAreNamedByIt)
{
    int captions = 0;
    QStringList offenders;
    QSet<QLabel *> seen;
    for (int h : allPanels())
        for (QLabel *label : GetPanel(h)->findChildren<QLabel *>()) {
            QWidget *control = label->buddy();
            if (!control || seen.contains(label))
                continue;
            seen.insert(label);
            ++captions;
            const QString caption = CaptionName(label->text());
            if (!control->accessibleName().contains(caption))
                offenders << QStringLiteral("%1 is called \"%2\", its caption says \"%3\"")
                                 .arg(control->objectName(), control->accessibleName(), caption);
        }
    EXPECT_GE(captions, 80); // the walk reached the forms' captions
    // A quantity and its unit: both captions are read.
    EXPECT_EQ(recUi().DispRecordDays->accessibleName(), QStringLiteral("RECORD TIME d"));
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

TEST(AccessibilityCaption, MnemonicMarksAreNotRead)
{
    const struct {
        const char *label, *name;
    } cases[] = {
        {"SET VALUE", "SET VALUE"}, {"&File", "File"}, {"R && D", "R & D"}, {" C-No: ", "C-No:"}, {"&", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CaptionName(QString::fromUtf8(c.label)), QString::fromUtf8(c.name)) << c.label;
}

// The values read out are those the displays show after a frame went
// through the program's own display step.
TEST_F(AccessibilityWalk, ValuesFollowTheFrameShown)
{
    Sensor &cs = CurrentSensor();
    Ui::DataPanel &ui = dataUi();
    const uint16_t view = Panels().source;
    cs.dataR = 1234;
    cs.dataG = 3000;
    cs.dataB = 77;
    cs.dataCOL = 5;
    cs.dataGroup = 2;
    cs.dataTrigger = 1;
    SetPanelData();
    Panels().source = 0;
    ShowGraph();

    EXPECT_EQ(accessibleText(ui.DispRED, QAccessible::Value), QStringLiteral("1234"));
    EXPECT_EQ(accessibleText(ui.DispCOL, QAccessible::Value), QStringLiteral("5"));
    EXPECT_EQ(accessibleText(ui.BarGREEN, QAccessible::Value),
              QString::number(std::min<int>(3000, ui.BarGREEN->maximum())));
    EXPECT_EQ(accessibleText(ui.DispTrigger, QAccessible::Value), QStringLiteral("on"));
    EXPECT_EQ(accessibleText(ui.DispRGB, QAccessible::Value),
              QStringLiteral("#%1").arg(ui.DispRGB->color(), 6, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(accessibleText(colBigUi().DispBigCOL, QAccessible::Value), QStringLiteral("5"));
    EXPECT_EQ(accessibleText(grpBigUi().DispBigGroup, QAccessible::Value), QStringLiteral("2"));
    EXPECT_TRUE(accessibleText(ui.GraphRGB, QAccessible::Value).startsWith(QStringLiteral("newest 1234, 3000, 77")))
        << accessibleText(ui.GraphRGB, QAccessible::Value).toStdString();

    // A level bar is also a number in a range for tools that read numbers.
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(ui.BarRED);
    ASSERT_NE(bar, nullptr);
    QAccessibleValueInterface *number = bar->valueInterface();
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->currentValue().toInt(), std::min<int>(1234, ui.BarRED->maximum()));
    EXPECT_EQ(number->maximumValue().toInt(), ui.BarRED->maximum());

    cs.dataTrigger = 0;
    cs.dataR = 0;
    SetPanelData();
    EXPECT_EQ(accessibleText(ui.DispTrigger, QAccessible::Value), QStringLiteral("off"));
    EXPECT_EQ(accessibleText(ui.DispRED, QAccessible::Value), QStringLiteral("0"));
    cs.dataG = cs.dataB = cs.dataCOL = cs.dataGroup = 0;
    SetPanelData();
    Panels().source = view;
}

// The lamps say on or off in their description, which is what crosses to
// AT-SPI, and read as checked while lit; the link lamp says the link's state.
TEST_F(AccessibilityWalk, LampsTellTheirStateAsTheFrameSetsIt)
{
    Sensor &cs = CurrentSensor();
    Ui::DataPanel &ui = dataUi();
    const uint16_t mode = cs.evalmode;
    const auto lit = [](QWidget *lamp) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(lamp);
        return iface && iface->state().checked;
    };
    cs.evalmode = 3; // the outputs are shown as lamps
    Led *const out[] = {ui.LedOUT0, ui.LedOUT1, ui.LedOUT2, ui.LedOUT3, ui.LedOUT4};
    const struct {
        uint16_t colour, trigger;
        const char *outputs; // OUT0..OUT4
    } frames[] = {{5, 1, "10100"}, {0, 0, "00000"}, {255, 1, "11111"}, {18, 0, "01001"}};
    for (const auto &f : frames) {
        SCOPED_TRACE(f.colour);
        cs.dataCOL = f.colour;
        cs.dataTrigger = f.trigger;
        SetPanelData();
        const QString trig = f.trigger ? QStringLiteral("on") : QStringLiteral("off");
        EXPECT_EQ(ui.DispTrigger->accessibleDescription(), trig);
        EXPECT_EQ(accessibleText(ui.DispTrigger, QAccessible::Description), trig);
        EXPECT_EQ(lit(ui.DispTrigger), f.trigger != 0);
        for (int i = 0; i < 5; ++i) {
            const bool on = f.outputs[i] == '1';
            EXPECT_EQ(accessibleText(out[i], QAccessible::Description),
                      on ? QStringLiteral("on") : QStringLiteral("off"))
                << "OUT" << i;
            EXPECT_EQ(lit(out[i]), on) << "OUT" << i;
        }
    }
    cs.dataCOL = cs.dataTrigger = 0;
    SetPanelData();
    cs.evalmode = mode;

    auto *link = GetPanel(mainpanel)->findChild<QWidget *>(QStringLiteral("LinkLamp"));
    ASSERT_NE(link, nullptr);
    ShowLinkState(eventlog::LinkState::Connected, QStringLiteral("VANTOR-SIM"));
    EXPECT_EQ(accessibleText(link, QAccessible::Description), LinkStateShown());
    ShowLinkState(eventlog::LinkState::Lost, QStringLiteral("time-out"));
    EXPECT_EQ(accessibleText(link, QAccessible::Description), LinkStateShown());
    EXPECT_TRUE(LinkStateShown().startsWith(QLatin1String("Link lost"))) << LinkStateShown().toStdString();
    ShowLinkState(eventlog::LinkState::NoLink);
    EXPECT_EQ(accessibleText(link, QAccessible::Description), LinkStateShown());
}

TEST_F(AccessibilityWalk, AColourGraphTellsWhereTheCursorStands)
{
    Sensor &cs = CurrentSensor();
    const uint16_t view = Panels().source;
    cs.dataX = 1500;
    cs.dataY = 2500;
    Panels().source = 1;
    ShowGraph();
    Panels().source = view;
    EXPECT_TRUE(
        accessibleText(dataUi().GraphData1, QAccessible::Value).contains(QStringLiteral("cursor at 1500, 2500")))
        << accessibleText(dataUi().GraphData1, QAccessible::Value).toStdString();
}

} // namespace
