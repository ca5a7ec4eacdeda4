// What the bar says of the link when it ends other than by a missing
// answer, and before there ever was one.
#include "program_fixture.h"

#include "ui/linkbar.h"

#include <QCoreApplication>

namespace
{

using LinkBarStates = ProgramTest;

TEST_F(LinkBarStates, ASensorThatClosesTheConnectionDuringGoIsNamedAsTheReason)
{
    sim::Simulator sensor{3};
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    ShowLinkState(eventlog::LinkState::Connected, QStringLiteral("VANTOR-SIM"));
    sim::Faults f;
    f.disconnectAfter = 3;
    sensor.setFaults(f);
    GetData();
    ASSERT_TRUE(WaitUntilLinkFree());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(LinkStateShown(), QStringLiteral("Link lost: the sensor closed the connection"));
    EXPECT_EQ(ShownLinkState(), eventlog::LinkState::Lost);
}

// A start whose sensor does not answer has lost nothing; once a sensor
// was there, the same failure is a loss.
TEST_F(LinkBarStates, NothingIsLostBeforeTheFirstLink)
{
    // GO on a link that is not open (closed by us, not by the sensor)
    // fails at once, as a first start's attempt on a port without a
    // sensor does after its wait.
    sim::Simulator sensor{4};
    ASSERT_TRUE(sensor.listenTcp());
    connectTcp(sensor);
    CloseTCP_IP();
    ResetLinkBar();
    EXPECT_EQ(LinkStateShown(), QStringLiteral("No link yet"));
    GetData();
    ASSERT_TRUE(WaitUntilLinkFree());
    EXPECT_EQ(LinkStateShown(), QStringLiteral("No link yet: no answer (TIMEOUT)"));
    EXPECT_EQ(ShownLinkState(), eventlog::LinkState::NoLink);
    EXPECT_TRUE(EventLog().text().contains("No link yet: no answer (TIMEOUT)"));

    ShowLinkState(eventlog::LinkState::Connected, QStringLiteral("VANTOR-SIM"));
    GetData();
    ASSERT_TRUE(WaitUntilLinkFree());
    EXPECT_EQ(LinkStateShown(), QStringLiteral("Link lost: no answer (TIMEOUT)"));
    EXPECT_EQ(ShownLinkState(), eventlog::LinkState::Lost);
}

} // namespace
