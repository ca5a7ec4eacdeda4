// Two panel sets side by side: the free panel operations, the handles and
// the panel state all follow the current set, and neither set sees the
// other's panels.
#include "ui/panels.h"

#include "core/link.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace {

Panel *bare(int handle) { return new Panel(handle, nullptr); }

// Makes `set` current for the test's length, then puts the earlier one back.
class CurrentSet {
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

} // namespace
