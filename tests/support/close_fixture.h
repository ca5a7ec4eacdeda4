// Closing the program as the operator does it, and what the program does
// once its main loop has returned, for tests that close it in the middle
// of some work.
#pragma once

#include "app/closing.h"
#include "core/link.h"
#include "ui/panels.h"

#include "ui_main_panel.h"

#include <QApplication>
#include <QStringList>
#include <QTest>

// A key reaches a window-wide shortcut only in the active window.
inline bool ActivateMainWindow()
{
    QWidget *window = GetPanel(mainpanel);
    window->raise();
    window->activateWindow();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000);
}

inline void PressCtrlQ()
{
    QTest::keyClick(mainUi().ButtonGo, Qt::Key_Q, Qt::ControlModifier);
}

// As the program's entry goes on after its main loop: the close finished,
// then the link closed. Returns what could not be put back.
inline QStringList EndAsTheProgramDoes()
{
    const QStringList failed = FinishProgramClose();
    CloseTCP_IP();
    CloseRS232();
    return failed;
}
