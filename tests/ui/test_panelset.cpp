// Two panel sets side by side: the free panel operations, the handles and
// the panel state all follow the current set, and neither set sees the
// other's panels.
#include "ui/panels.h"

#include "core/link.h"
#include "ui/linkbar.h"
#include "ui/windowfit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace
{

Panel *bare(int handle)
{
    return new Panel(handle, nullptr);
}

// Makes `set` current for the test's length, then puts the earlier one back.
class CurrentSet
{
  public:
    explicit CurrentSet(PanelSet &set) : before_(&Panels()) { SetCurrentPanels(&set); }
    ~CurrentSet() { SetCurrentPanels(before_); }

  private:
    PanelSet *before_;
};

TEST(PanelSet, HandlesPanelsAndStateFollowTheCurrentSet)
{
    PanelSet a, b;
    SensorLink shown;
    a.registerBuilder(RES_MAINP, bare);
    b.registerBuilder(RES_MAINP, bare);
    b.showSensor(&shown);
    a.mainpanel = a.load(0, RES_MAINP);
    b.mainpanel = b.load(0, RES_MAINP);
    ASSERT_GT(a.mainpanel, 0);
    // Each set counts its own handles, so the same number names two panels.
    ASSERT_EQ(a.mainpanel, b.mainpanel);
    ASSERT_NE(a.panel(a.mainpanel), b.panel(b.mainpanel));
    a.source = 2;
    b.target = EEPROM;
    a.connection.ipBufOld = QStringLiteral("10.0.0.7");

    {
        CurrentSet current(a);
        EXPECT_EQ(GetPanel(mainpanel), a.panel(a.mainpanel));
        EXPECT_EQ(Panels().source, 2);
        EXPECT_EQ(Panels().target, RAM);
        EXPECT_EQ(Panels().connection.ipBufOld, QStringLiteral("10.0.0.7"));
        EXPECT_EQ(&Panels().sensor(), &CurrentLink()) << "a set shown no sensor uses the current link";
        DiscardPanel(mainpanel);
        EXPECT_EQ(GetPanel(mainpanel), nullptr);
    }
    {
        CurrentSet current(b);
        EXPECT_NE(GetPanel(mainpanel), nullptr) << "discarding a's panel took b's";
        EXPECT_EQ(Panels().source, 0);
        EXPECT_EQ(Panels().target, EEPROM);
        EXPECT_TRUE(Panels().connection.ipBufOld.isEmpty());
        EXPECT_EQ(&Panels().sensor(), &shown);
        // A resource the set has no builder for builds nothing.
        EXPECT_LT(LoadPanel(0, RES_PARAP), 0);
        DiscardPanel(mainpanel);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What a subsystem keeps about its panels is one struct per set: made on
// first use, the same object each time in one set, another in each set,
// gone with its set.
struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
    int value = 0;
};

TEST(PanelSet, EachSetKeepsItsOwnStateOfASubsystem)
{
    {
        PanelSet a, b;
        a.state<Counted>().value = 5;
        EXPECT_EQ(&a.state<Counted>(), &a.state<Counted>());
        EXPECT_EQ(a.state<Counted>().value, 5);
        EXPECT_EQ(b.state<Counted>().value, 0) << "a set saw the other's state";
        EXPECT_EQ(Counted::alive, 2);
    }
    EXPECT_EQ(Counted::alive, 0) << "a set's state outlived it";
}

// The event log and the larger views moved from the program into the panel
// set: what one window logged or grew for is not another's.
TEST(PanelSet, TheEventLogAndTheLargerViewsAreTheSets)
{
    PanelSet a, b;
    QWidget window;
    window.resize(400, 300);
    {
        CurrentSet current(a);
        LogEvent(QStringLiteral("link lost on the first window"));
        ShowLargerView(&window, "big", [&] { window.resize(640, 480); });
    }
    {
        CurrentSet current(b);
        EXPECT_FALSE(EventLog().text().contains("first window"));
        // This set opened no larger view: the window keeps the size it has.
        CloseLargerView(&window, "big", [] {});
        EXPECT_EQ(window.size(), QSize(640, 480));
    }
    {
        CurrentSet current(a);
        EXPECT_TRUE(EventLog().text().contains("link lost on the first window"));
        CloseLargerView(&window, "big", [] {});
        EXPECT_EQ(window.size(), QSize(400, 300)) << "the set that grew the window gives its size back";
    }
}

} // namespace
