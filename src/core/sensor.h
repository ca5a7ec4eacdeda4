// One sensor as the program knows it: its link, the parameter image and the
// variables it is built from, the tables, the current values of the last
// data frame, the calibration figures, the recorder's counters, the signal
// histories and the image it was last confirmed to hold. The program keeps one, a test as many as it likes.
//
// The text's operations without an argument act on CurrentSensor().
#pragma once

#include "core/attributes.h"
#include "core/dataframe.h"
#include "core/frame.h"
#include "core/link.h"
#include "core/unsent.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class MeasuringLoop;
struct RecorderState;

// What a sensor holds that is not its link: plain values, copied and reset
// as a whole.
struct SensorState : DataValues {
    // --- the parameter image and its variables (core/image.h)
    uint16_t pp[frame::kParaWords] = {};
    // General parameters, in image order.
    uint16_t power = 0, pmode = 0, average = 0, evalmode = 0, hold = 0, intlim = 0, maxcolno = 0, outmode = 0,
             trigger = 0, exteach = 0, calcmode = 0, dynwinlo = 0, dynwinhi = 0, colorgroup = 0, frei15 = 0, frei16 = 0;
    // The current values, dataR ... dataFrei16, are the DataValues this
    // state is made of: decoded from every data frame by the one decoding
    // the poller of a line uses too (core/dataframe.h).
    uint16_t databuf[frame::kWords] = {};
    int32_t rgbcolor = 0; // colour of the current measurement, 0xRRGGBB

    // --- the colour teach table and the colour group table (core/table.h)
    uint16_t ctt[frame::kRows][frame::kRowWords] = {}; // row r: the five words of teach-table row r
    uint16_t groupbuf[frame::kRows] = {};              // colour group of each row
    // Indicator colour of each teach-table row (core/attributes.h): fifteen
    // distinct colours, repeated, so neighbouring rows stay apart on the
    // graphs until the operator or the startup file chooses otherwise.
    int32_t sicolarr[kIndicatorColours] = {
        0xFF0000, 0x80FF00, 0x0000FF, 0x000000, 0xFF80C0, 0xFFFF00, 0x808000, 0x800080, 0x80FFFF,
        0xFF0080, 0x400080, 0xFF00FF, 0x008000, 0x408080, 0x800000, 0xFF0000, 0x80FF00, 0x0000FF,
        0x000000, 0xFF80C0, 0xFFFF00, 0x808000, 0x800080, 0x80FFFF, 0xFF0080, 0x400080, 0xFF00FF,
        0x008000, 0x408080, 0x800000, 0xFF0000, 0x80FF00, 0x0000FF, 0x000000, 0xFF80C0, 0xFFFF00,
        0x808000, 0x800080, 0x80FFFF, 0xFF0080, 0x400080, 0xFF00FF, 0x008000, 0x408080, 0x800000,
    };

    // --- white-light calibration (core/factors.h)
    uint16_t cfrot = 1024, cfgruen = 1024, cfblau = 1024;
    uint16_t setvalue = 2000;                 // raw level the factors scale each channel to
    uint16_t maxdelta = 200;                  // largest accepted mean spread of the raw channels
    uint16_t deltaraw = 0;                    // spread of the raw channels of the current frame
    uint16_t meanR = 0, meanG = 0, meanB = 0; // raw channels averaged over the calibration frames
    uint16_t meanD = 0;                       // deltaraw averaged over the same frames
    uint16_t data3rdRoot[frame::kCubeRootEntries] = {};

    // --- the transaction under way (core/commands.h)
    uint16_t order = 1; // command code of the current transaction

    // --- the recorder's counters
    uint16_t zeitint = 1;   // recording interval in seconds
    uint16_t anzwerte = 10; // frames to record in mode 0
    // 16 bits wide in the sensor's protocol era; a recording of more than 65535
    // values (or manual records) counts on.
    uint32_t otcrec = 0;  // frames recorded in mode 0, manual records in mode 2
    uint32_t reczeit = 0; // scratch value of the record-time display
    double recstart = 0;  // clock at the start of the current recording cycle

    // --- the signal histories
    double rawbuf[300] = {}; // 100 samples of R, G, B, oldest first
    double intbuf[300] = {}; // 100 samples of INT, upper and lower band limit

    // --- what the sensor holds as far as the transfers told, against which
    // the panels mark the values not sent
    unsent::SensorCopy confirmed;

    // --- for the change log: the file or recipe the parameter variables
    // were last loaded from (empty: they are the panels' own), and the
    // calibration factors the sensor was last confirmed to hold
    QString variablesSource;
    std::optional<std::array<uint16_t, 3>> confirmedFactors;
};

class Sensor : public SensorState
{
  public:
    Sensor();
    ~Sensor();
    Sensor(const Sensor &) = delete;
    Sensor &operator=(const Sensor &) = delete;

    SensorLink &link() { return link_; }
    const SensorLink &link() const { return link_; }
    // Its measuring loop (core/measuring.h): GO, the calibration
    // measurement and the timed recordings run in it, one at a time.
    MeasuringLoop &measuring() { return *measuring_; }
    // Its recorder's file, writer and counts (core/recorderstate.h).
    RecorderState &recorder() { return *recorder_; }

    // Every value back to how a sensor starts; the link is left as it is.
    void resetState() { static_cast<SensorState &>(*this) = SensorState{}; }

  private:
    SensorLink link_;
    std::unique_ptr<RecorderState> recorder_;  // outlives the loop that writes to it
    std::unique_ptr<MeasuringLoop> measuring_; // after the link: it ends first
};

// The sensor the text's operations act on. The program and vantor-cli set
// it; without one set, a sensor of the process's own is made on first use.
// A sensor that is destroyed while current stops being current.
Sensor &CurrentSensor();
void SetCurrentSensor(Sensor *sensor);
