// The real panels with a clean live-display state: empty histories, zero
// current values, an empty teach table in the X/Y INT mode.
#pragma once

#include "program_fixture.h"

#include "core/image.h"
#include "core/sensor.h"
#include "core/table.h"
#include "display/dataview.h"
#include "display/history.h"
#include "ui/toolkit.h"
#include "ui/windowfit.h"

#include "ui_para_panel.h"
#include "ui_teachtable_panel.h"

#include <QTest>
#include <algorithm>
#include <cstring>
#include <iterator>

class DisplayTest : public ProgramTest
{
  protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The panels' content scrolls in a window smaller than it: these
        // tests look at graphs that must be in sight.
        QWidget *window = GetPanel(mainpanel);
        SettleLayouts(window);
        window->resize(window->size().expandedTo(window->sizeHint()));
        // Empty histories, zero current values, an empty teach table: the
        // sensor's first values.
        CurrentSensor().resetState();
        Panels().source = 0;
        setCalcmode(0);
        ttUi().EditNo->setValue(0);
        for (int row = 1; row <= 31; ++row)
            for (int col = 1; col <= 5; ++col)
                SetTableCellVal(ttUi().GridCtt, col, row, 1);
    }

    static void setCalcmode(int mode)
    {
        setRingValue(paraUi().Calcmode, mode);
        CurrentSensor().calcmode = static_cast<uint16_t>(mode);
    }

    // Lets the waiting redraws and repaints run: graphs are redrawn a few
    // milliseconds after a frame.
    static void settle() { QTest::qWait(30); }
};
