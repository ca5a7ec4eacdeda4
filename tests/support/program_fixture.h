// The program's panels, built once per test program, with popups scripted,
// and a simulated sensor to talk to.
#pragma once

#include "app/shell.h"
#include "core/base.h"
#include "core/link.h"
#include "core/transactions.h"
#include "link/acquisition.h"
#include "params/transfer.h"
#include "simulator.h"
#include "ui/navigation.h"
#include "ui/panels.h"
#include "ui/toolkit.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

// GO, a recording and the calibration run on the event loop after the
// press has returned: this waits until whatever holds the link (the loop
// and the flow around it) has given it back. False when it had not
// within `ms`. What the end queued for the free link (a lost link's
// popup) has run too.
inline bool WaitUntilLinkFree(int ms = 30000)
{
    const bool free = QTest::qWaitFor([] { return !CurrentLink().busy(); }, ms);
    QCoreApplication::processEvents();
    return free;
}

inline void EnsurePanelsLoaded()
{
    static bool loaded = false;
    if (!loaded) {
        toolkit::script::enable(true);
        ASSERT_EQ(LoadAndShowPanels(), 0);
        loaded = true;
    }
}

class ProgramTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        EnsurePanelsLoaded();
        toolkit::script::enable(true);
        toolkit::script::reset();
        CurrentLink().poll = 0;
        Panels().target = RAM;
    }
    void TearDown() override
    {
        // A loop this test left running ends before its sensor goes.
        CurrentLink().poll = 0;
        WaitUntilLinkFree(10000);
        CloseTCP_IP();
        CloseRS232();
        CurrentLink().comportPath.clear();
        CurrentLink().comprotocol = PROTOCOL_RS232;
        // Let the sockets of this test wind down before the next one.
        QCoreApplication::processEvents();
    }

    // Connects the link to `s` over TCP on loopback.
    void connectTcp(sim::Simulator &s)
    {
        CurrentLink().comprotocol = PROTOCOL_TCP;
        CurrentLink().ipBuf = QStringLiteral("127.0.0.1");
        CurrentLink().portNum = s.tcpPort();
        InitTCP_IP();
        ASSERT_EQ(CurrentLink().ret, 0);
        ASSERT_EQ(CurrentLink().tcpcon, 1);
    }

    // Connects the link to `s` over its pseudo-terminal.
    void connectPty(sim::Simulator &s)
    {
        const QString path = s.openPty();
        ASSERT_FALSE(path.isEmpty());
        CurrentLink().comprotocol = PROTOCOL_RS232;
        CurrentLink().comportPath = path;
        InitRS232();
        ASSERT_EQ(CurrentLink().ret, 0) << CurrentLink().szStatus.toStdString();
    }

    static QStringList popupTitles()
    {
        QStringList t;
        for (const auto &p : toolkit::script::shown())
            t << p.title;
        return t;
    }
};

// A test run once over TCP (true) and once over the pseudo-terminal (false).
class EitherLinkTest : public ProgramTest, public ::testing::WithParamInterface<bool>
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_TRUE(sensor.listenTcp());
        if (GetParam())
            connectTcp(sensor);
        else
            connectPty(sensor);
    }
    sim::Simulator sensor{7};
};

inline std::string LinkName(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "Tcp" : "Pty";
}
