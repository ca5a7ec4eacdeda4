// The operating modes as the operator meets them: the real panels, the
// callbacks reached through the control adapter, popups read back from the
// toolkit's script.
#include "app/shell.h"
#include "core/base.h"
#include "core/image.h"
#include "core/link.h"
#include "core/sensor.h"
#include "core/transactions.h"
#include "display/dataview.h"
#include "display/history.h"
#include "display/signalgraph.h"
#include "params/modes.h"
#include "program_fixture.h"
#include "teach/modemarks.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// Popup texts are compared whole, so the spaces and line breaks in these two constants count as
// much as the words.
const QString kMaxcolText =
    QStringLiteral(" ATTENTION! \n \n MAXCOL-No. IS TOO HIGH \n DECREASE MAXCOL-No. OR SWITCH TO OUTMODE=BINARY");
const QString kGroupText =
    QStringLiteral(" ATTENTION! \n If OUTMODE=DIRECT HI or DIRECT LO: \n 5 groups are possible! GROUP 0,1,2,3,4. \n If "
                   "OUTMODE=BINARY: \n 31 groups are possible. GROUP 0,1,2.....30.");

// These are the data values of the EditOutmode items, which is what commitRing() and
// setRingValue() take. They are not used as item positions.
constexpr int kDirectLo = 0, kBinary = 1, kDirectHi = 2;

// Looks a control up by object name and widget type. A wrong name or a wrong type throws, which
// GoogleTest reports as a failure carrying the name, where a null pointer would crash in the
// caller. Callers that need just visibility or the enabled state leave T as QWidget.
template <class T = QWidget> T *ctl(int panel, const char *name)
{
    T *w = GetPanel(panel)->findChild<T *>(QString::fromLatin1(name));
    if (!w)
        throw std::runtime_error(std::string("no control ") + name);
    return w;
}

QComboBox *ring(int panel, const char *name)
{
    return ctl<QComboBox>(panel, name);
}
QSpinBox *spin(int panel, const char *name)
{
    return ctl<QSpinBox>(panel, name);
}
// isHidden() tells whether the control itself was hidden, not whether it can be seen now. A
// control in a closed panel therefore still counts as shown, and the tests can check it without
// opening its panel.
bool shown(int panel, const char *name)
{
    return !ctl(panel, name)->isHidden();
}
// Unlike the hidden state above, isEnabled() also turns false when a parent widget is disabled.
bool enabled(int panel, const char *name)
{
    return ctl(panel, name)->isEnabled();
}

// What the operator does: choose an item of a ring, finish typing a number.
void commitRing(int panel, const char *name, int value)
{
    QComboBox *r = ring(panel, name);
    // The value is the item's data, not its position. findData() returns -1 for a missing item,
    // for example an EXT trigger after the list was shortened, and the throw below then names the
    // ring and the value.
    const int index = r->findData(value);
    if (index < 0)
        throw std::runtime_error(std::string(name) + " has no item " + std::to_string(value));
    // Qt emits activated() for a user's choice but not for setCurrentIndex(), so the signal is
    // raised by hand afterwards. It is raised even if the item was already selected, which lets a
    // case commit the same value twice.
    r->setCurrentIndex(index);
    Q_EMIT r->activated(index);
}

// A commit is a change the operator made: the field holds another number
// when the operator enters it and types this one.
void commitSpin(int panel, const char *name, int value)
{
    QSpinBox *s = spin(panel, name);
    // Puts a neighbouring number in the field first, so that the later setValue() is a real
    // change. 8 is preceded by 7; a value equal to the minimum is preceded by the next higher one,
    // since the field would clamp a lower one.
    s->setValue(value == s->minimum() ? value + 1 : value - 1);
    // The focus event has to arrive while the neighbouring number is still in the field, because
    // that is the number the operator finds on entering. sendEvent() delivers it at once, before
    // the next line changes the value.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(s, &in);
    s->setValue(value);
    // setValue() does not emit editingFinished(); Qt does that on Enter or on loss of focus.
    // Without this line the typing would never be finished.
    Q_EMIT s->editingFinished();
}

// Joins text and data, for example "EXT1=2", so that one list comparison covers the order, the
// wording and the values of a ring, as well as missing or doubled items.
QStringList ringTexts(const QComboBox *r)
{
    QStringList texts;
    for (int i = 0; i < r->count(); ++i)
        texts << r->itemText(i) + QLatin1Char('=') + r->itemData(i).toString();
    return texts;
}

// Columns count from 1 here, as in SetTableCellVal() and TeachColumnMarked(), while Qt counts
// header items from 0.
QString header(int column)
{
    return ctl<QTableWidget>(ttpanel, "GridCtt")->horizontalHeaderItem(column - 1)->text();
}

// The mask drops the alpha byte: opaque red is 0xFFFF0000 in Qt and has to become 0xFF0000 to
// match the plain colour numbers in the tables.
int rgbOf(const QWidget *w, QPalette::ColorRole role)
{
    return static_cast<int>(w->palette().color(role).rgb() & 0xFFFFFF);
}

// Checks kind and title of each recorded popup on the way, so a caller that compares the texts
// covers those too. A mismatch is reported without ending the collection.
std::vector<QString> popupTexts()
{
    std::vector<QString> texts;
    for (const auto &s : toolkit::script::shown()) {
        EXPECT_EQ(s.kind, QStringLiteral("message"));
        EXPECT_EQ(s.title, QStringLiteral("INFO!"));
        texts.push_back(s.text);
    }
    return texts;
}

// The tests reach panels and sensor through global functions, not through the fixture object, so
// what one case changes is still there for the next. baseline() is the way back to a known state;
// it is static and can also be called between the cases of a table.
class Modes : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { EnsurePanelsLoaded(); }

    void SetUp() override
    {
        // The script is switched on before baseline(), because applying the modes there may
        // already raise a popup, which must go to the script.
        toolkit::script::enable(true);
        baseline();
    }

    // The panel as the resource file has it, with every mode applied and no
    // popup left over.
    static void baseline()
    {
        // The controls are just given their start values here. The modes are applied together by
        // InitPanelCtrlAttr() near the end, when the whole set of values is consistent.
        setRingValue(ring(parapanel, "EditPmode"), 0);
        setRingValue(ring(parapanel, "Evalmode"), 0);
        setRingValue(ring(parapanel, "Calcmode"), 0);
        setRingValue(ring(parapanel, "EditExteach"), 0);
        InitExteach(); // the EXT items back before the trigger is chosen
        setRingValue(ring(parapanel, "EditTrigger"), 0);
        setRingValue(ring(parapanel, "EditOutmode"), kBinary);
        setRingValue(ring(datapanel, "SelectSource"), 0);
        spin(parapanel, "EditMaxcolNo")->setValue(1);
        spin(parapanel, "EditIntlim")->setValue(0);
        ctl<QCheckBox>(grouppanel, "EditColorGroups")->setChecked(false);
        auto *groups = ctl<QTableWidget>(grouppanel, "EditGridGroups");
        // Rows and columns of the table helpers count from 1. Group 0 fits direct and binary
        // outputs alike, so a group number left by an earlier case cannot cause a warning in the
        // next.
        for (int row = 1; row <= 31; ++row)
            SetTableCellVal(groups, 1, row, 0);
        ShowChildPanel(NAV_PARA);
        // Must come after the controls are set and before the reset: it applies the modes, and a
        // popup it raises would otherwise be counted for the test that follows.
        InitPanelCtrlAttr();
        toolkit::script::reset();
    }
};

// ------------------------------------------------------------ mode rules

TEST_F(Modes, EachModeRuleActsOnTheControls)
{
    // act runs on a fresh baseline and expect checks the outcome. rule appears in the failure
    // message, which is what tells the cases apart, since they share one loop.
    struct Case {
        const char *rule;
        std::function<void()> act;
        std::function<void()> expect;
    };
    const QStringList allTriggers = {QStringLiteral("CONT=0"), QStringLiteral("SELF=1"), QStringLiteral("EXT1=2"),
                                     QStringLiteral("EXT2=3"), QStringLiteral("EXT3=4"), QStringLiteral("EXT4=5")};
    const Case cases[] = {
        {"DYN locks the intensity limit at 0",
         [] {
             // The limit starts at 0 after baseline(), so a value of 300 is needed to see that DYN
             // really puts it back to 0.
             spin(parapanel, "EditIntlim")->setValue(300);
             commitRing(parapanel, "EditPmode", 1);
         },
         [] {
             Sensor &cs = CurrentSensor();
             EXPECT_EQ(cs.pmode, 1);
             EXPECT_FALSE(enabled(parapanel, "SlidePower"));
             EXPECT_TRUE(enabled(parapanel, "EditDynWinLo"));
             EXPECT_TRUE(enabled(parapanel, "EditDynWinHi"));
             EXPECT_EQ(spin(parapanel, "EditIntlim")->value(), 0);
             EXPECT_FALSE(enabled(parapanel, "EditIntlim"));
         }},
        {"STAT frees the intensity limit without restoring it",
         [] {
             // Goes to DYN and back with 300 entered. The limit must be editable again but still
             // read 0, as the earlier number is not kept.
             spin(parapanel, "EditIntlim")->setValue(300);
             commitRing(parapanel, "EditPmode", 1);
             commitRing(parapanel, "EditPmode", 0);
         },
         [] {
             EXPECT_TRUE(enabled(parapanel, "SlidePower"));
             EXPECT_FALSE(enabled(parapanel, "EditDynWinLo"));
             EXPECT_FALSE(enabled(parapanel, "EditDynWinHi"));
             EXPECT_TRUE(enabled(parapanel, "EditIntlim"));
             EXPECT_EQ(spin(parapanel, "EditIntlim")->value(), 0);
         }},
        {"STAT1 forces and locks STAT, the slider stays usable",
         [] {
             // Starts from DYN, so the forced return to STAT is a real change of the ring and not
             // just its start value.
             commitRing(parapanel, "EditPmode", 1);
             commitRing(parapanel, "EditExteach", 2);
         },
         [] {
             EXPECT_EQ(ringValue(ring(parapanel, "EditPmode")), 0);
             EXPECT_FALSE(enabled(parapanel, "EditPmode"));
             EXPECT_TRUE(enabled(parapanel, "SlidePower"));
             EXPECT_FALSE(enabled(parapanel, "EditDynWinLo"));
             EXPECT_FALSE(enabled(parapanel, "EditDynWinHi"));
             EXPECT_TRUE(enabled(parapanel, "EditIntlim"));
         }},
        {"DYN1 forces and locks STAT, the dynamic window stays usable", [] { commitRing(parapanel, "EditExteach", 3); },
         [] {
             EXPECT_EQ(ringValue(ring(parapanel, "EditPmode")), 0);
             EXPECT_FALSE(enabled(parapanel, "EditPmode"));
             EXPECT_FALSE(enabled(parapanel, "SlidePower"));
             EXPECT_TRUE(enabled(parapanel, "EditDynWinLo"));
             EXPECT_TRUE(enabled(parapanel, "EditDynWinHi"));
         }},
        {"ON after DYN1 unlocks the power mode",
         [] {
             commitRing(parapanel, "EditExteach", 3);
             // Goes straight from DYN1 to ON without OFF in between, so the lock on the power mode
             // has to be lifted by ON itself.
             commitRing(parapanel, "EditExteach", 1);
         },
         [] {
             EXPECT_TRUE(enabled(parapanel, "EditPmode"));
             EXPECT_TRUE(enabled(parapanel, "SlidePower"));
             EXPECT_FALSE(enabled(parapanel, "EditDynWinLo"));
         }},
        {"external teach ON drops an EXT trigger and the EXT items",
         [] {
             // Data value 3 is EXT2, whose item disappears with the next commit. The selection
             // must fall back to CONT in the ring and in the sensor. An EXT trigger also disables
             // EditExteach, but commitRing() emits the ring's signal directly, so the commit goes
             // through all the same.
             commitRing(parapanel, "EditTrigger", 3);
             commitRing(parapanel, "EditExteach", 1);
         },
         [] {
             Sensor &cs = CurrentSensor();
             EXPECT_EQ(ringTexts(ring(parapanel, "EditTrigger")),
                       (QStringList{QStringLiteral("CONT=0"), QStringLiteral("SELF=1")}));
             EXPECT_EQ(ringValue(ring(parapanel, "EditTrigger")), 0);
             EXPECT_EQ(cs.trigger, 0);
         }},
        {"STAT1 keeps SELF but drops the EXT items",
         [] {
             // SELF is not among the removed items, so it has to stay selected while the list
             // shrinks from six entries to two.
             commitRing(parapanel, "EditTrigger", 1);
             commitRing(parapanel, "EditExteach", 2);
         },
         [] {
             EXPECT_EQ(ring(parapanel, "EditTrigger")->count(), 2);
             EXPECT_EQ(ringValue(ring(parapanel, "EditTrigger")), 1);
         }},
        {"OFF restores EXT1..EXT4 in order, and again OFF adds nothing",
         [] {
             // After ON has removed the EXT items, three steps in a row could add them: OFF, OFF
             // again and the full re-application. Comparing with the exact six-entry list shows a
             // doubled item as well as a wrong order.
             commitRing(parapanel, "EditExteach", 1);
             commitRing(parapanel, "EditExteach", 0);
             commitRing(parapanel, "EditExteach", 0);
             InitPanelCtrlAttr();
         },
         [allTriggers] { EXPECT_EQ(ringTexts(ring(parapanel, "EditTrigger")), allTriggers); }},
        {"an EXT trigger forces external teach OFF and locks it", [] { commitRing(parapanel, "EditTrigger", 4); },
         [] {
             EXPECT_EQ(ringValue(ring(parapanel, "EditExteach")), 0);
             EXPECT_FALSE(enabled(parapanel, "EditExteach"));
             EXPECT_TRUE(shown(datapanel, "DispTrigger"));
         }},
        {"CONT frees external teach and hides the trigger display",
         [] {
             // EXT4 first locks external teach and shows the trigger display, so CONT has
             // something to undo. From the baseline alone the checks would hold without any
             // action.
             commitRing(parapanel, "EditTrigger", 5);
             commitRing(parapanel, "EditTrigger", 0);
         },
         [] {
             EXPECT_TRUE(enabled(parapanel, "EditExteach"));
             EXPECT_FALSE(shown(datapanel, "DispTrigger"));
         }},
        {"SELF shows the trigger display", [] { commitRing(parapanel, "EditTrigger", 1); },
         [] {
             EXPECT_TRUE(enabled(parapanel, "EditExteach"));
             EXPECT_TRUE(shown(datapanel, "DispTrigger"));
         }},
        {"evaluation mode 3 shows output bits and forces 5 rows, BINARY, no groups, no message",
         [] {
             // Each start value is one that mode 3 has to override. They are also a trap for the
             // order of work: group 7 is too high for direct outputs, and 8 rows are too many once
             // groups are off. If the warnings were checked before 5 rows and BINARY are in place,
             // a popup would be recorded.
             spin(parapanel, "EditMaxcolNo")->setValue(8);
             setRingValue(ring(parapanel, "EditOutmode"), kDirectLo);
             ctl<QCheckBox>(grouppanel, "EditColorGroups")->setChecked(true);
             SetTableCellVal(ctl<QTableWidget>(grouppanel, "EditGridGroups"), 1, 3, 7);
             // Opens the group panel, so that finding it closed afterwards shows that the mode
             // closed it.
             ShowChildPanel(NAV_GROUPS);
             commitRing(parapanel, "Evalmode", 3);
         },
         [] {
             Sensor &cs = CurrentSensor();
             EXPECT_FALSE(shown(datapanel, "DispCOL"));
             for (const char *led : {"LedOUT0", "LedOUT1", "LedOUT2", "LedOUT3", "LedOUT4"})
                 EXPECT_TRUE(shown(datapanel, led)) << led;
             EXPECT_FALSE(ctl<QCheckBox>(grouppanel, "EditColorGroups")->isChecked());
             EXPECT_EQ(cs.colorgroup, 0);
             EXPECT_FALSE(shown(datapanel, "DispGroup"));
             EXPECT_FALSE(shown(mainpanel, "ButtonColorGroups"));
             EXPECT_FALSE(PanelVisible(grouppanel));
             EXPECT_EQ(spin(parapanel, "EditMaxcolNo")->value(), 5);
             EXPECT_FALSE(enabled(parapanel, "EditMaxcolNo"));
             EXPECT_EQ(ringValue(ring(parapanel, "EditOutmode")), kBinary);
             EXPECT_FALSE(enabled(parapanel, "EditOutmode"));
             EXPECT_EQ(cs.maxcolno, 5);
             EXPECT_EQ(cs.outmode, kBinary);
             EXPECT_TRUE(toolkit::script::shown().empty());
         }},
        {"evaluation mode 0 after 3 gives the colour number and the controls back",
         [] {
             // Passes through mode 3 first, because mode 0 is also the baseline and its checks
             // would prove nothing without a state to leave.
             commitRing(parapanel, "Evalmode", 3);
             commitRing(parapanel, "Evalmode", 0);
         },
         [] {
             EXPECT_TRUE(shown(datapanel, "DispCOL"));
             EXPECT_FALSE(shown(datapanel, "LedOUT0"));
             EXPECT_FALSE(shown(datapanel, "LedOUT4"));
             EXPECT_TRUE(enabled(parapanel, "EditMaxcolNo"));
             EXPECT_TRUE(enabled(parapanel, "EditOutmode"));
             EXPECT_TRUE(shown(mainpanel, "ButtonColorGroups"));
         }},
        {"evaluation mode 2 unmarks CTO in a pair mode", [] { commitRing(parapanel, "Evalmode", 2); },
         [] {
             EXPECT_FALSE(TeachColumnMarked(3));
             EXPECT_TRUE(TeachColumnMarked(4));
             EXPECT_EQ(header(3), QStringLiteral("CTO"));
         }},
        {"evaluation mode 2 unmarks TOL in a triple mode",
         [] {
             // The triple mode has to be applied before the evaluation mode is committed, since it
             // moves the tolerance from column 3 to column 4 and with it the column that loses its
             // mark.
             setRingValue(ring(parapanel, "Calcmode"), 3);
             InitCalcMode();
             commitRing(parapanel, "Evalmode", 2);
         },
         [] {
             EXPECT_TRUE(TeachColumnMarked(3));
             EXPECT_FALSE(TeachColumnMarked(4));
             EXPECT_EQ(header(4), QStringLiteral("TOL"));
         }},
        {"leaving evaluation mode 2 marks both columns again",
         [] {
             commitRing(parapanel, "Evalmode", 2);
             commitRing(parapanel, "Evalmode", 1);
         },
         [] {
             EXPECT_TRUE(TeachColumnMarked(3));
             EXPECT_TRUE(TeachColumnMarked(4));
             // Column 1 is the counter-check: restoring the marks must not simply mark the whole
             // table.
             EXPECT_FALSE(TeachColumnMarked(1));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        // Runs per case, not just per test, because locks, removed EXT items and popups would
        // otherwise leak into the next rule.
        baseline();
        c.act();
        c.expect();
    }
}

// Shows that each listed routine fetches the control's value itself and does not rely on an
// earlier step to have stored it. A routine that depends on several controls appears once for each
// of them, such as InitMaxVecNo with rows, output mode and groups.
TEST_F(Modes, EveryInitReadsItsSelectorFirst)
{
    // The table below keeps addresses of members of this object, so the current sensor must stay
    // the same one throughout the loop.
    Sensor &cs = CurrentSensor();
    struct Case {
        const char *routine;
        std::function<void()> setControl;
        uint16_t *variable;
        uint16_t expected;
        void (*routineFn)();
    };
    const Case cases[] = {
        {"InitPowerMode", [] { setRingValue(ring(parapanel, "EditPmode"), 1); }, &cs.pmode, 1, InitPowerMode},
        {"InitEvalMode", [] { setRingValue(ring(parapanel, "Evalmode"), 1); }, &cs.evalmode, 1, InitEvalMode},
        {"InitEvalMode", [] { setRingValue(ring(parapanel, "Calcmode"), 1); }, &cs.calcmode, 1, InitEvalMode},
        {"InitCalcMode", [] { setRingValue(ring(parapanel, "Calcmode"), 1); }, &cs.calcmode, 1, InitCalcMode},
        {"SetDispNames", [] { setRingValue(ring(parapanel, "Calcmode"), 1); }, &cs.calcmode, 1, SetDispNames},
        {"InitExteach", [] { setRingValue(ring(parapanel, "EditExteach"), 1); }, &cs.exteach, 1, InitExteach},
        {"InitTrigger", [] { setRingValue(ring(parapanel, "EditTrigger"), 1); }, &cs.trigger, 1, InitTrigger},
        {"InitMaxVecNo", [] { spin(parapanel, "EditMaxcolNo")->setValue(4); }, &cs.maxcolno, 4, InitMaxVecNo},
        {"InitMaxVecNo", [] { setRingValue(ring(parapanel, "EditOutmode"), kDirectHi); }, &cs.outmode, kDirectHi,
         InitMaxVecNo},
        {"InitMaxVecNo", [] { ctl<QCheckBox>(grouppanel, "EditColorGroups")->setChecked(true); }, &cs.colorgroup, 1,
         InitMaxVecNo},
        {"DispVis", [] { setRingValue(ring(datapanel, "SelectSource"), 2); }, &Panels().source, 2, DispVis},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routine);
        baseline();
        // The control is set first and the variable spoiled with 77 afterwards. If setting the
        // control already stored the value, that is overwritten, and the expected number can come
        // only from the routine under test.
        c.setControl();
        *c.variable = 77;
        c.routineFn();
        EXPECT_EQ(*c.variable, c.expected);
    }
}

// ------------------------------------------------------------ calculation modes

TEST_F(Modes, CalculationModeRenamesAndRescales)
{
    // An empty sides list stands for a pair mode, in which the three-sides view must be closed.
    // planeX, planeY and intensity are the upper ends of axes that start at 0.
    struct Case {
        int calcmode;
        QStringList columns, sourceItems, sides, names;
        int xLabel, xValue, yLabel, yValue;
        double planeX, planeY, intensity;
    };
    const auto L = [](std::initializer_list<const char *> s) {
        QStringList l;
        for (const char *x : s)
            l << QString::fromLatin1(x);
        return l;
    };
    // Triple and pair modes alternate, so that every case changes the
    // visibility of the three-sides view.
    const Case cases[] = {
        {2, L({"X", "Y", "INT", "TOL", ""}), L({"X/Y", "INT", "X/Y/INT"}), L({"X/Y", "X/INT", "Y/INT"}),
         L({"X", "Y", "INT"}), 0xE0E0E0, 0xFF0000, 0xE0E0E0, 0x00FF00, 4096, 4096, 4096},
        {1,
         L({"s", "i", "siTO", "M", "MTO"}),
         L({"s/i", "M", "s/i M"}),
         {},
         L({"s", "i", "M"}),
         0x00FF00,
         0xFF0000,
         0x80FFFF,
         0xFFFF00,
         10000,
         4000,
         1200},
        {3, L({"s", "i", "M", "TOL", ""}), L({"s/i", "M", "s/i/M"}), L({"s/i", "s/M", "i/M"}), L({"s", "i", "M"}),
         0x00FF00, 0xFF0000, 0x80FFFF, 0xFFFF00, 10000, 4000, 1200},
        {0,
         L({"X", "Y", "CTO", "INT", "ITO"}),
         L({"X/Y", "INT", "X/Y INT"}),
         {},
         L({"X", "Y", "INT"}),
         0xE0E0E0,
         0xFF0000,
         0xE0E0E0,
         0x00FF00,
         4096,
         4096,
         4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.calcmode);
        // Sets the ring and applies the modes directly instead of committing, because a commit on
        // Calcmode also tries to send to the sensor.
        setRingValue(ring(parapanel, "Calcmode"), c.calcmode);
        InitPanelCtrlAttr();

        QStringList columns;
        for (int col = 1; col <= 5; ++col)
            columns << header(col);
        EXPECT_EQ(columns, c.columns);
        QComboBox *sourceRing = ring(datapanel, "SelectSource");
        // The source items are looked up by their data values 1 to 3, which belong to list entries
        // 0 to 2. Item 0, checked below, keeps the name R,G,B in each of the modes.
        for (int v = 1; v <= 3; ++v)
            EXPECT_EQ(sourceRing->itemText(sourceRing->findData(v)), c.sourceItems[v - 1]);
        EXPECT_EQ(sourceRing->itemText(0), QStringLiteral("R,G,B"));

        EXPECT_EQ(PanelVisible(p3sidesview), !c.sides.isEmpty());
        // The labels are compared for triple modes only; for a pair mode c.sides is empty and
        // indexing it would be out of range.
        if (!c.sides.isEmpty()) {
            EXPECT_EQ(ctl<QLabel>(p3sidesview, "LabelSide1")->text(), c.sides[0]);
            EXPECT_EQ(ctl<QLabel>(p3sidesview, "LabelSide2")->text(), c.sides[1]);
            EXPECT_EQ(ctl<QLabel>(p3sidesview, "LabelSide3")->text(), c.sides[2]);
        }

        EXPECT_EQ(ctl<QLabel>(datapanel, "LabelX")->text(), c.names[0]);
        EXPECT_EQ(ctl<QLabel>(datapanel, "LabelY")->text(), c.names[1]);
        EXPECT_EQ(ctl<QLabel>(datapanel, "LabelINT")->text(), c.names[2]);
        // Captions are read from the Window role and value fields from the Base role, the palette
        // entries Qt uses for general and for entry-field backgrounds.
        EXPECT_EQ(rgbOf(ctl(datapanel, "LabelX"), QPalette::Window), c.xLabel);
        EXPECT_EQ(rgbOf(ctl(datapanel, "DispX"), QPalette::Base), c.xValue);
        EXPECT_EQ(rgbOf(ctl(datapanel, "LabelY"), QPalette::Window), c.yLabel);
        EXPECT_EQ(rgbOf(ctl(datapanel, "DispY"), QPalette::Base), c.yValue);

        auto *plane = ctl<QCustomPlot>(datapanel, "GraphData1");
        // Mode 3, for example, expects 0 to 10000 across and 0 to 4000 up. Intensity, 0 to 1200
        // there, runs along the vertical axis of StripINT but the horizontal axis of GraphINT.
        EXPECT_EQ(plane->xAxis->range(), QCPRange(0, c.planeX));
        EXPECT_EQ(plane->yAxis->range(), QCPRange(0, c.planeY));
        EXPECT_EQ(ctl<QCustomPlot>(datapanel, "StripINT")->yAxis->range(), QCPRange(0, c.intensity));
        EXPECT_EQ(ctl<QCustomPlot>(datapanel, "GraphINT")->xAxis->range(), QCPRange(0, c.intensity));

        EXPECT_EQ(ctl<QLabel>(graphpanel, "LabelGpX")->text(), c.names[0]);
        EXPECT_EQ(ctl<QLabel>(graphpanel, "LabelGpY")->text(), c.names[1]);
        EXPECT_EQ(ctl<QLabel>(graphpanel, "LabelGpINT")->text(), c.names[2]);
        QComboBox *signal = ring(graphpanel, "EditSignal");
        // Data values 3 to 5 are the renamed signals, so v - 3 picks the matching name. TEMP at 6
        // follows them and must not be renamed.
        for (int v = 3; v <= 5; ++v)
            EXPECT_EQ(signal->itemText(signal->findData(v)), c.names[v - 3]);
        EXPECT_EQ(signal->itemText(signal->findData(6)), QStringLiteral("TEMP"));
    }
}

TEST_F(Modes, CalcmodeCommitSelectsRamSendsAndRelabels)
{
    // No connection: the send fails at its first frame, at once.
    const uint16_t protocol = CurrentLink().comprotocol;
    // The protocol is saved above and put back at the end, since the link is shared with other
    // tests.
    CurrentLink().comprotocol = PROTOCOL_TCP;
    CurrentLink().tcpcon = 0;
    // Starts with FILE lit and stored as target, so that the switch to RAM can be seen.
    // setChecked() does not emit clicked(), therefore the target is set separately to agree with
    // the buttons.
    ctl<QPushButton>(mainpanel, "SelectRAM")->setChecked(false);
    ctl<QPushButton>(mainpanel, "SelectFILE")->setChecked(true);
    Panels().target = DATFILE;
    // Clears the status line, so that the TIMEOUT expected below must stem from this commit and
    // not from an earlier one.
    SetStatusText(QString());

    commitRing(parapanel, "Calcmode", 3);

    EXPECT_EQ(Panels().target, RAM);
    EXPECT_TRUE(ctl<QPushButton>(mainpanel, "SelectRAM")->isChecked());
    EXPECT_FALSE(ctl<QPushButton>(mainpanel, "SelectEEPROM")->isChecked());
    EXPECT_FALSE(ctl<QPushButton>(mainpanel, "SelectFILE")->isChecked());
    EXPECT_EQ(ctl<QLineEdit>(datapanel, "DispStatus")->text(), QStringLiteral("TIMEOUT")) << "the send was tried";
    // The relabelling is expected although the send failed: the panels follow the selected mode,
    // not the success of the transfer.
    EXPECT_EQ(header(3), QStringLiteral("M"));
    EXPECT_EQ(header(4), QStringLiteral("TOL"));
    EXPECT_EQ(ctl<QLabel>(datapanel, "LabelX")->text(), QStringLiteral("s"));
    EXPECT_TRUE(PanelVisible(p3sidesview));
    EXPECT_TRUE(enabled(parapanel, "Calcmode")) << "undimmed after the send";
    EXPECT_TRUE(enabled(mainpanel, "ButtonSend"));
    // EXPECT checks carry on after a failure, so this line is reached unless a helper throws.
    CurrentLink().comprotocol = protocol;
}

// The values of the mode before stand under new names until a frame
// brings the new mode's values; names that stay keep their values.
TEST_F(Modes, RenamedValuesGoBlankUntilTheNextFrame)
{
    const QString dash = QStringLiteral("\u2014");
    auto *x = ctl<NumberDisplay>(datapanel, "DispX");
    auto *y = ctl<NumberDisplay>(datapanel, "DispY");
    auto *i = ctl<NumberDisplay>(datapanel, "DispINT");
    auto *red = ctl<NumberDisplay>(datapanel, "DispRED");
    Sensor &cs = CurrentSensor();
    // Stands in for a received frame by writing the sensor's data fields and running both panel
    // updates. The four values differ, 1000 to 1003 for base 1000, so two exchanged fields would
    // be noticed.
    const auto frame = [&cs](uint16_t base) {
        cs.dataR = base;
        cs.dataX = static_cast<uint16_t>(base + 1);
        cs.dataY = static_cast<uint16_t>(base + 2);
        cs.dataINT = static_cast<uint16_t>(base + 3);
        SetPanelData();
        SetPanelGraphData();
    };
    // Collects six flags, three from the data panel and three from the graph panel, in one vector,
    // so a mixed result shows which field is wrong. The graph panel's fields are spin boxes and
    // are judged by the dash in their text.
    const auto blank = [&] {
        return std::vector<bool>{x->isBlank(),
                                 y->isBlank(),
                                 i->isBlank(),
                                 spin(graphpanel, "DispGpX")->text() == dash,
                                 spin(graphpanel, "DispGpY")->text() == dash,
                                 spin(graphpanel, "DispGpINT")->text() == dash};
    };
    const std::vector<bool> none(6, false), all(6, true);
    frame(1000);
    // If the fields were blank from the start, finding them blank after a renaming would prove
    // nothing, so the test ends here in that case.
    ASSERT_EQ(blank(), none);

    // renamed describes the move from the step before, so the order matters. Going 0, 1, 3, 0, 2,
    // the names change from X, Y, INT to s, i, M at 1 and back at 0; 1 to 3 and 0 to 2 keep them.
    const struct {
        int calcmode;
        bool renamed;
    } steps[] = {{1, true}, {3, false}, {0, true}, {2, false}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.calcmode);
        // A new frame before each change fills the fields again, so blanks left by one step cannot
        // pass for the result of the next.
        frame(1000);
        setRingValue(ring(parapanel, "Calcmode"), step.calcmode);
        InitPanelCtrlAttr();
        EXPECT_EQ(blank(), step.renamed ? all : none);
        EXPECT_FALSE(red->isBlank()) << "R keeps its name and its value";
        EXPECT_EQ(red->value(), 1000);
        if (!step.renamed) {
            EXPECT_EQ(x->value(), 1001);
        }
    }

    // Blank after the renaming, the same numbers come back with the frame.
    setRingValue(ring(parapanel, "Calcmode"), 1);
    InitPanelCtrlAttr();
    ASSERT_EQ(blank(), all);
    // The frame repeats the numbers shown before the renaming. An update that skips unchanged
    // values would leave the fields blank here.
    frame(1000);
    EXPECT_EQ(blank(), none);
    EXPECT_EQ((std::vector<int>{x->value(), y->value(), i->value()}), (std::vector<int>{1001, 1002, 1003}));
    EXPECT_EQ(spin(graphpanel, "DispGpINT")->value(), 1003);
    // The text is checked besides the value, because a spin box can hold 1003 while still
    // displaying the dash.
    EXPECT_EQ(spin(graphpanel, "DispGpINT")->text(), QStringLiteral("1003"));
}

// ------------------------------------------------------------ SOURCE

TEST_F(Modes, SourceShowsItsViews)
{
    // Each flag stands for a view or a group of controls that appear together. sides needs source
    // 3 and a triple mode at once: source 3 with mode 0 and source 1 with mode 2 both leave it
    // closed.
    struct Case {
        int source, calcmode;
        bool bars, rgb, xyi, plane, zoom, strip, intGraph, sides;
    };
    const Case cases[] = {
        {0, 0, true, true, false, false, false, false, false, false},
        {1, 0, false, false, true, true, false, false, false, false},
        {2, 0, false, false, true, false, false, true, false, false},
        {3, 0, false, false, true, false, true, false, true, false},
        {1, 2, false, false, true, true, false, false, false, false},
        {3, 2, false, false, true, false, true, false, true, true},
        {3, 3, false, false, true, false, true, false, true, true},
        {0, 3, true, true, false, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.source << " calcmode " << c.calcmode);
        setRingValue(ring(parapanel, "Calcmode"), c.calcmode);
        // Closing the view first means that finding it open has to be the work of the commit
        // below. No Init routine is called after Calcmode is set, so the commit also has to take
        // the new mode into account.
        HidePanel(p3sidesview);
        commitRing(datapanel, "SelectSource", c.source);
        EXPECT_EQ(Panels().source, c.source);
        for (const char *bar : {"BarRED", "BarGREEN", "BarBLUE"})
            EXPECT_EQ(shown(datapanel, bar), c.bars) << bar;
        EXPECT_EQ(shown(datapanel, "GraphRGB"), c.rgb);
        for (const char *d : {"DispX", "DispY", "DispINT", "LabelX", "LabelY", "LabelINT"})
            EXPECT_EQ(shown(datapanel, d), c.xyi) << d;
        EXPECT_EQ(shown(datapanel, "GraphData1"), c.plane);
        EXPECT_EQ(shown(datapanel, "GraphData2"), c.zoom);
        EXPECT_EQ(shown(datapanel, "StripINT"), c.strip);
        EXPECT_EQ(shown(datapanel, "GraphINT"), c.intGraph);
        EXPECT_EQ(PanelVisible(p3sidesview), c.sides);
    }
}

// ------------------------------------------------------------ MAXCOL-No.

TEST_F(Modes, MaxcolnoAndGroupWarnings)
{
    // row counts from 1, as the table helpers do; group is the number written into that row.
    struct Cell {
        int row, group;
    };
    // popups lists the expected messages in order, and an empty list means that none may appear.
    // The comparison is exact, so a repeated warning fails as well.
    struct Case {
        const char *what;
        int maxcolno, outmode;
        bool groupsOn;
        std::vector<Cell> cells;
        bool viaOutmode; // committed on the output-mode ring instead of MAXCOL-No.
        std::vector<QString> popups;
    };
    // With groups on, the group numbers decide and the row count does not: 8 rows with group 4 are
    // quiet, while 3 rows with group 5 warn. Rows beyond MAXCOL-No. count too, as group 5 in row
    // 31 shows with 3 rows entered.
    const Case cases[] = {
        {"8 rows on direct outputs", 8, kDirectLo, false, {}, false, {kMaxcolText}},
        {"6 rows on direct outputs", 6, kDirectHi, false, {}, false, {kMaxcolText}},
        {"5 rows fit the outputs", 5, kDirectLo, false, {}, false, {}},
        {"8 rows in binary", 8, kBinary, false, {}, false, {}},
        {"switching to direct with 8 rows", 8, kDirectHi, false, {}, true, {kMaxcolText}},
        {"groups map 8 rows to outputs", 8, kDirectLo, true, {{1, 4}}, false, {}},
        {"group 5 on direct outputs", 3, kDirectLo, true, {{2, 5}}, false, {kGroupText}},
        {"several groups too high warn once", 3, kDirectHi, true, {{2, 5}, {9, 30}, {31, 6}}, false, {kGroupText}},
        {"the last row counts", 3, kDirectLo, true, {{31, 5}}, true, {kGroupText}},
        {"group 30 in binary", 3, kBinary, true, {{2, 30}}, false, {}},
        {"high groups while groups are off", 3, kDirectLo, false, {{2, 9}}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        baseline();
        ShowChildPanel(NAV_PARA);
        // The group switch and the cells have to be in place before the commit, because the commit
        // is what triggers the check.
        ctl<QCheckBox>(grouppanel, "EditColorGroups")->setChecked(c.groupsOn);
        for (const Cell &cell : c.cells)
            SetTableCellVal(ctl<QTableWidget>(grouppanel, "EditGridGroups"), 1, cell.row, cell.group);
        // Either way one value is set quietly and the other committed, so the check sees the full
        // combination exactly once. Committing both could raise a second popup.
        if (c.viaOutmode) {
            spin(parapanel, "EditMaxcolNo")->setValue(c.maxcolno);
            commitRing(parapanel, "EditOutmode", c.outmode);
        } else {
            setRingValue(ring(parapanel, "EditOutmode"), c.outmode);
            commitSpin(parapanel, "EditMaxcolNo", c.maxcolno);
        }
        EXPECT_EQ(popupTexts(), c.popups);
        // The empty test has to come first, as front() on an empty vector is undefined.
        const bool groupWarning = !c.popups.empty() && c.popups.front() == kGroupText;
        EXPECT_EQ(PanelVisible(grouppanel), groupWarning) << "the group panel opens with the group warning";
        // The two panels exclude each other: the parameter panel opened above must give way to the
        // group panel on a group warning and stay open on the MAXCOL-No. message.
        EXPECT_EQ(PanelVisible(parapanel), !groupWarning);
        // Warnings only: the values stay as entered.
        EXPECT_EQ(spin(parapanel, "EditMaxcolNo")->value(), c.maxcolno);
        EXPECT_EQ(ringValue(ring(parapanel, "EditOutmode")), c.outmode);
    }
}

TEST_F(Modes, MaxcolnoColoursRowLabelsInAllThreeTables)
{
    QTableWidget *tables[] = {ctl<QTableWidget>(ttpanel, "GridCtt"), ctl<QTableWidget>(grouppanel, "EditGridGroups"),
                              ctl<QTableWidget>(tapanel, "GridAttr")};
    // The order makes the limit jump down and up again, so labels have to be recoloured in both
    // directions. From 31 to 0 the whole column turns to 0xFF0000; at 8, row 8 is 0x008000 and row
    // 9 is not.
    for (int maxcol : {31, 0, 1, 8}) {
        SCOPED_TRACE(maxcol);
        commitSpin(parapanel, "EditMaxcolNo", maxcol);
        for (QTableWidget *t : tables)
            for (int row = 1; row <= 31; ++row)
                EXPECT_EQ(GetTableRowLabelColor(t, row), row <= maxcol ? 0x008000 : 0xFF0000)
                    << t->objectName().toStdString() << " row " << row;
    }
}

// ------------------------------------------------------------ RAM / EEPROM / FILE

TEST_F(Modes, TransferTargetButtonsKeepExactlyOneLit)
{
    // litBefore is both the lit button and the stored target. Clicking the lit button leads to
    // RAM, so EEPROM clicked while lit gives RAM, and RAM clicked while lit stays RAM.
    struct Case {
        uint16_t litBefore;
        const char *clicked;
        uint16_t after;
    };
    const Case cases[] = {
        {RAM, "SelectEEPROM", EEPROM}, {RAM, "SelectFILE", DATFILE},  {EEPROM, "SelectFILE", DATFILE},
        {DATFILE, "SelectRAM", RAM},   {EEPROM, "SelectEEPROM", RAM}, {DATFILE, "SelectFILE", RAM},
        {RAM, "SelectRAM", RAM},
    };
    const std::pair<const char *, uint16_t> buttons[] = {
        {"SelectRAM", RAM}, {"SelectEEPROM", EEPROM}, {"SelectFILE", DATFILE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.litBefore << " lit, " << c.clicked << " clicked");
        // setChecked() does not emit clicked(), so the start state can be set without running the
        // click handling; the target is then made to agree.
        for (const auto &[name, t] : buttons)
            ctl<QPushButton>(mainpanel, name)->setChecked(t == c.litBefore);
        Panels().target = c.litBefore;

        // click() toggles a checkable button before it emits clicked(). A lit button is therefore
        // already off when the handling starts, and RAM clicked while lit has to be switched on
        // again.
        ctl<QPushButton>(mainpanel, c.clicked)->click();

        EXPECT_EQ(Panels().target, c.after);
        // Looks at the three buttons, not just the clicked one, so two lit buttons fail as surely
        // as none.
        for (const auto &[name, t] : buttons)
            EXPECT_EQ(ctl<QPushButton>(mainpanel, name)->isChecked(), t == c.after) << name;
    }
}

// ------------------------------------------------------------ re-application

TEST_F(Modes, ReapplyingAllModesTwiceChangesNothing)
{
    // These settings conflict on purpose: DYN1 forces the power mode back to STAT although 1 is
    // set here. The first application thus changes controls that the second one reads, and the
    // result must already be stable.
    setRingValue(ring(parapanel, "EditPmode"), 1);
    setRingValue(ring(parapanel, "EditExteach"), 3);
    // SELF is used because it can stand beside DYN1; an EXT trigger would be dropped or would
    // force external teach OFF.
    setRingValue(ring(parapanel, "EditTrigger"), 1);
    setRingValue(ring(parapanel, "Evalmode"), 2);
    setRingValue(ring(parapanel, "Calcmode"), 3);
    setRingValue(ring(datapanel, "SelectSource"), 3);
    spin(parapanel, "EditMaxcolNo")->setValue(8);
    ctl<QCheckBox>(grouppanel, "EditColorGroups")->setChecked(true);

    // Turns the state of five panels into lines of text, so that a difference between two passes
    // shows up with the control's name. The widgets are listed in the same order both times as
    // long as none is created or removed.
    const auto snapshot = [] {
        QStringList state;
        for (int panel : {parapanel, datapanel, mainpanel, graphpanel, p3sidesview})
            for (QWidget *w : GetPanel(panel)->findChildren<QWidget *>()) {
                // A line without an object name could not be traced back to its widget, so unnamed
                // widgets are left out.
                if (w->objectName().isEmpty())
                    continue;
                QString line =
                    w->objectName() + QStringLiteral(" hidden=%1 enabled=%2").arg(w->isHidden()).arg(w->isEnabled());
                // Items and position are both recorded, because re-application could add trigger
                // items a second time without moving the selection.
                if (auto *r = qobject_cast<QComboBox *>(w))
                    line += QLatin1Char(' ') + ringTexts(r).join(QLatin1Char(',')) +
                            QStringLiteral(" @%1").arg(r->currentIndex());
                if (auto *l = qobject_cast<QLabel *>(w))
                    line += QLatin1Char(' ') + l->text();
                if (auto *sp = qobject_cast<QSpinBox *>(w))
                    line += QStringLiteral(" =%1").arg(sp->value());
                state << line;
            }
        // A star stands for a marked column. With evaluation mode 2 and calculation mode 3, column
        // 3 reads "M*" and column 4 plain "TOL".
        for (int col = 1; col <= 5; ++col)
            state << header(col) + (TeachColumnMarked(col) ? QStringLiteral("*") : QString());
        state << QStringLiteral("sides %1").arg(PanelVisible(p3sidesview));
        return state;
    };
    InitPanelCtrlAttr();
    // The reference is taken after the first application, not before it, since that pass is
    // allowed to change the controls.
    const QStringList once = snapshot();
    InitPanelCtrlAttr();
    EXPECT_EQ(snapshot(), once);
    EXPECT_EQ(ring(parapanel, "EditTrigger")->count(), 2) << "DYN1 keeps the EXT items out";
    // Guards against two passes that agree on a wrong state: equal snapshots alone would not show
    // that DYN1 still locks the slider.
    EXPECT_FALSE(enabled(parapanel, "SlidePower"));
    EXPECT_TRUE(shown(datapanel, "DispGroup")) << "groups on show the group display";
}

} // namespace
