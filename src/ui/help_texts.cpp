/*
 * Holds the help texts of the panels' controls and finds the one that belongs to a callback. Each
 * text is a string constant, and a table at the end ties callback names to a popup title and one
 * of these constants. Some texts serve several callbacks and must stay true for each of them.
 * FindHelpText looks up a single name, HelpTable hands out all rows. Everything is constant and
 * lasts as long as the program, so callers own nothing they receive.
 */
#include "ui/help_texts.h"
#include "ui/toolkit.h"

#include <QString>

// FindHelpText returns a new text only after a row of `helpTable` names it. The leading blank and
// the line breaks are part of the string.
const char *const InfoButtonPara = " Switch to sensor parameters.";
const char *const InfoButtonTeachTable = " Switch to color teach table.";
// Adjacent literals are joined with nothing between them, so the blank at a break has to stand
// inside one of them, as in "target " before "of". The keys F9 to F12 in this and the next three
// texts are plain words: nothing here binds them, so a changed shortcut has to be changed here
// too.
const char *const InfoButtonSend =
    " All the parameters of the PC-User-Interface are transferred to the sensor or to a selectable file. \n The target "
    "of the parameter transfer is determined by the select button (RAM, EEPROM, FILE). \n\n Shortcut Key: F9. ";
const char *const InfoButtonGet =
    " Sensor or file parameters are transferred to the PC-User-Interface. \n The source of the parameter transfer is "
    "determined by the select button (RAM, EEPROM, FILE). \n\n Shortcut Key: F10. ";
// One text serves both families of calculation modes: X, Y and INT in one, s, i and M in the
// other. R, G, B, C-No: and TEMP are named for both.
const char *const InfoButtonGo =
    " Starts data transfer (R,G,B,X,Y,INT,C-No:,TEMP respectively \n R,G,B,s,i,M,C-No:,TEMP from sensor to PC. \n The "
    "data are shown in the displays, color bars and in the graph.\n\n Shortcut Key: F11. ";
const char *const InfoButtonStop = " Stops data transfer from sensor to PC.\n\n Shortcut Key: F12. ";
// Shared by SelectRAM, SelectEEPROM and SelectFILE, so it has to fit all three places and both
// directions, Send and Get.
const char *const InfoSelectMEM = " Select source respectively the target for the parameter transfer.";
const char *const InfoSelectSource = " Select a signal to be displayed in the graph.";
const char *const InfoEditEvalmode = "See manual.";
// The table lists this text under "Calcmode", without the "Edit" of the constant: a lookup of
// "EditCalcmode" gives null. The same holds for "Evalmode" and the text above.
const char *const InfoEditCalcMode = " Select a calculation mode: \n X/Y  INT = X/Y pairs and intensity. \n s/i  M   = "
                                     "s/i pairs and M. \n X/Y/INT = X/Y/INT pairs. \n s/i/M = s/i/M pairs.";
// EXT1 to EXT3 differ in what the outputs hold once IN0 goes low. If colours 2, 2, 2 and 5 were
// detected while it was high, EXT1 holds 5, EXT3 holds 2 and EXT2 gives the fail condition. Seven
// blanks after a line break indent the continuation lines; for EXT1 they are split into three and
// four over two literals, so both parts have to be kept.
const char *const InfoEditTrigger =
    " Select the trigger mode for the sensor. \n\n CONT: Continuous color detection (no trigger event required). \n\n "
    "SELF: Self Trigger! 'Trigger' is given, when the actual color is anything else than color 0. \n       Color "
    "detection as long as trigger (color is not color 0). \n       When trigger goes low (redetection of color 0), the "
    "most detected color will be hold at the output. \n\n EXT1: Color detection as long as trigger (IN0) is high. \n   "
    "    When trigger goes low, the last detected color will be hold at the output. \n\n EXT2: Color detection as long "
    "as trigger (IN0) is high. \n       When trigger goes low, fail condition is output. \n\n EXT3: Color detection as "
    "long as trigger (IN0) is high. \n       When trigger goes low, the most detected color will be hold at the "
    "output. \n\n EXT4: Transmitter is aktiv when trigger (IN0) is high. \n\n LED TRIG is green when the sensor is "
    "triggered.";
// The modes differ in the rows they reach and the memory they end in: ON covers all rows and
// stores into the EEPROM, STAT1 and DYN1 teach row 0 and store into the RAM. The TIMEOUT remark
// therefore belongs to ON alone.
const char *const InfoEditExteach =
    " Select external teach mode. \n\n OFF: No external teach. \n\n ON: External teach to all rows of the teach table "
    "(See manual). \n ATTENTION! The taught values are stored into the EEPROM of the sensor. \n If you are in the GO "
    "mode during an external teach, \n you will get a TIMEOUT, because of the EEPROM transfer. \n\n STAT1: External "
    "teach to row 0 of the teach table. \n Transmitter power is the power selected with the power slider. \n The "
    "taught values are stored into the RAM of the sensor. \n\n DYN1: External teach to row 0 of the teach table. \n "
    "The transmitter power is adjusted dynamically, when IN0 goes high. \n After the power is adjusted, the sensor "
    "works on static with this detected power value. \n The taught values are stored into the RAM of the sensor. ";
// The 1 is `kResetValue` in teach/teachtable.cpp, which ResetTable writes into the five value
// columns; the two have to change together.
const char *const InfoButtonResetTable = " Reset the COLOR TEACH TABLE. \n All cells are set to 1.";
// TeachDataTo does this. Besides the measured values it sets the tolerance cells of the row, and
// it teaches nothing while one of the three displays is blank.
const char *const InfoButtonTeachDataTo = " Current measured values (X,Y,INT respectively s,i,M) are assigned to the "
                                          "\n COLOR TEACH TABLE row selected in the No.: function field.";
// The tolerance is the radius, not the diameter: a CTO of 20 gives a circle that reaches 20 units
// to each side of the taught point.
const char *const InfoButtonApplyFromAll = " Displays the graph with all the taught colors in the COLOR TEACH TABLE \n "
                                           "and the corresponding tolerance circles (radius = CTO respectively siTO).";
// Shared by GraphRGB, GraphData1 and GraphData2, so it names no particular signal.
const char *const InfoGraph = " Displays a signal selected with SOURCE.";
// The setting is a count while rows are numbered from 0: a value of 5 checks rows 0 to 4, and row
// 5 is the first one left out. NoteTaughtRow tells the operator when a colour was taught into such
// a row.
const char *const InfoEditMaxcolNo =
    " Select the number of color-vectors in the COLOR TEACH TABLE \n to be checked (beginning from row 0). \n Aktive "
    "rows in the color teach table \n are labelled green, inaktive are labelled red.";
// Five outputs give 32 binary patterns; rows 0 to 30 use 31 of them and leave all HI, the number
// 31, for no colour. In the direct modes an output stands for a single colour or group, hence the
// limit of five. C-No: is 255 without a colour in all three modes, but the outputs then rest at HI
// in BINARY and DIRECT LO and at LO in DIRECT HI.
const char *const InfoEditOutmode =
    " Select how to control the 5 digital outputs. \n\n BINARY:\n If a color (row 0-30 in the COLOR TEACH TABLE) is "
    "detected, \n this color is displayed in C-No: and is set binary to the digital outputs (OUT0-OUT4). \n If color "
    "groups is enabled, the detected group is dsplayed in GRP, and is set to the outputs. \n If no color is detected, "
    "C-No: is 255. The digital outputs (OUT0-OUT4) are set to HI \n\n DIRECT LO:\n If color group is disabled, the "
    "maximum number of colors to be taught is 5. \n If a color (row 0-4 in the COLOR TEACH TABLE) is detected, the "
    "special digital output is set to LO, all others are HI. \n If color group is enabled, the maximum number of "
    "colors to be taught is 31, but only 5 groups are possible. \n If a group is detected, the digital output is set "
    "to LO, all others are HI. \n If no color is detected, C-No: is 255. The digital outputs (OUT0-OUT4) are set to HI "
    "\n\n DIRECT HI:\n If color group is disabled, the maximum number of colors to be taught is 5. \n If a color (row "
    "0-4 in the COLOR TEACH TABLE) is detected, the special digital output is set to HI, all others are LO. \n If "
    "color group is enabled, the maximum number of colors to be taught is 31, but only 5 groups are possible. \n If a "
    "group is detected, the digital output is set to HI, all others are LO. \n If no color is detected, C-No: is 255. "
    "The digital outputs (OUT0-OUT4) are set to LO";
// The window named under DYN has a help text of its own, the next one, which in turn refers back
// to this mode. The table's key is "EditPmode", with the final "e" that the constant lacks.
const char *const InfoEditPmod =
    " Select the operating mode of the transmitter unit. \n\n STAT: Transmitter power is constantly kept at the "
    "POWER-SLIDER value. \n\n DYN : Transmitter power is dynamically tuned in accordance with the amount of radiation "
    "that \n       is diffusely reflected from the target. Sensor should not exceed the dynamic range. \n       The "
    "dynamic range can be selected with DYN WIN LO and DYN WIN HI.";
const char *const InfoEditDynWinLoHi = " Select a window for dynamic \n regaluation when PMOD = DYNAMIC.";
// As an example, four raw values of 100, 100, 100 and 140 average to 110, so a short peak shows up
// weakened.
const char *const InfoEditAverage =
    " Select the number of scanning values (measured values) \n over which the raw signal is averaged (meanvalue!).";
// "Below" leaves the limit itself in: with a limit of 500 an INT of 500 is still evaluated and 499
// is not. The 255 is also what C-No: shows when no colour matches, so the number alone does not
// tell the two cases apart.
const char *const InfoEditIntlim = " Select an intensity limit. \n Color evaluation is stopped, if the current "
                                   "intensity INT falls below this limit. \n ERROR STATE is output (C-No: = 255).";
const char *const InfoEditHold = " Select the minimum pulse length when a digital output changes.";
// TeachDataTo reads this field, whose rows count from 0. With the auto increment of the next text
// switched on, the field moves on after a row was taught, so it then shows the row to be taught
// next and not the last one.
const char *const InfoEditNo = " Select the current number of a row in the COLOR TEACH TABLE for TEACH DATA TO.";
const char *const InfoRadioInc = " Auto increment of Edit Field No.:";
const char *const InfoDispX = " Displays the red content of the color currently arriving at the receiver.";
const char *const InfoDispY = " Displays the green content of the color currently arriving at the receiver. ";
const char *const InfoDispINT = " Displays the intensity of the color currently arriving at the receiver. ";
// Shared by DispRGB, DispRED, DispGREEN and DispBLUE, which is why it speaks of the three colours
// together.
const char *const InfoDispRAW = " Displays the current color intensity of RED,GREEN and BLUE. ";
// 255 cannot be mistaken for a row, since the rows of the teach table end at 30. The next text
// describes the group display in the same words; a change to how the big display opens or closes
// concerns both.
const char *const InfoDispCOL =
    " Displays the current detected color number in \n accordance with the row in the COLOR TEACH TABLE. \n Double "
    "click opens a big display. \n Close the big display with a right mouse click. \n\n Failure condition is 255.";
const char *const InfoDispGroup = " Displays the current detected color group. \n Double click opens a big display. \n "
                                  "Close the big display with a right mouse click.\n\n Failure condition is 255.";
const char *const InfoDispTemp = " Displays actual temperature in the sensor.";
const char *const InfoStatus = " Displays interface status.";
// Listed under "SlidePower". Both ends of the scale are written out here, so a different slider
// range would need a new text.
const char *const InfoEditPower =
    " Select the intensity of the transmitter LED. \n 0 = no intensity,  1000 = full intensity.";
// This text and the seven after it, up to the one on the startup file, have the title "Info" in
// the table; the other rows have "INFO!".
const char *const InfoButtonTableAttr = " Switch to table attributes.";
// "Automatically" is the setting that TeachDataTo compares with `kAutomaticColours`: it then
// paints the taught row's indicator in the measured colour. With the manual setting teaching
// leaves the indicator as it was.
const char *const InfoEditSetColor =
    "Set mode for the row indicator colors. \n\n Manually: Indicator colors can be set manually. \n\n Automatically: "
    "Indicator colors will be set automatically, \n according to the color detected from the sensor.";
const char *const InfoEditRow = "Select a row, which should be set.";
const char *const InfoEditColorNumRow = "Select a indicator color.";
const char *const InfoButtonSetRowColor = "Assign selected color to row.";
// The attention line is there because indicator colours do not travel with the parameters: reading
// the same sensor on another PC brings its taught values but not these colours.
const char *const InfoButtonSaveArray =
    "Indicator colors and row specifications \n will be saved to a selectable file. \n Attention! The table attributes "
    "will be stored \n at the hard disk and NOT in the sensor.";
const char *const InfoButtonGetArray = "Indicator colors and row specifications will be \n read from a selectable file "
                                       "from the hard disk \n and assigned to the teach table and specification table.";
const char *const InfoButtonSetStartupArray = "Present table attributes will be set as startup file.";
const char *const InfoButtonOpenRecorder = " Switch to data recorder.";
const char *const InfoButtonSelRecFile = " Select a record file for data save. ";
const char *const InfoDisRecFile = " Shows the path of the record file. ";
// Shared by ButtonStartRecord and ButtonStartTrigRec, so it says nothing about what sets off each
// record. The text for stopping serves the two matching stop buttons in the same way.
const char *const InfoButtonStartRecord =
    " Start record. \n Record R,G,B,X,Y,INT, TEMP \n respectively R,G,B,s,i,M,TEMP.";
const char *const InfoButtonStopRecord = " Stop data record.";
const char *const InfoButtonManualRecord = " Record one frame manually \n and append to existing file. ";
const char *const InfoEditSelDataRec = " Select how to record data frame. ";
// Together with the number of values from the next text this gives the time that the record time
// display is about: 60 values at an interval of 10 seconds take about 600 seconds, or ten minutes.
const char *const InfoEditInterval = " Choose a interval in secondes for recording. \n Minimum interval is 1 second. ";
const char *const InfoEditRecVal = " Choose how many Data should be recorded. ";
const char *const InfoDispRecordTime = " Displays the time for recording \n when all VALUES will be recorded.";
const char *const InfoDispRecordedValues = " Displays how many values are already recorded.";
const char *const InfoDispRemaining = " Displays how many values remain to be recorded.";
// Shared by EditSplitBy and EditSplitEvery, because N means nothing without its unit. With a split
// every 60 minutes, a recording of 150 minutes fills three files, the last one with 30 minutes.
const char *const InfoEditSplit =
    " INTERVAL / CONTINUOUS and SENSOR TRIGGER: start a new file \n every N minutes or every N MB, named after the "
    "chosen file \n with its start time (record_2026-03-01T06-00-00.dat), \n each with its header. NEVER: one file.";
const char *const InfoButtonShowGraph = " Switch to a graphical display for each signal.";
// The remark on the outputs explains why the operator is asked first: reading the EEPROM replaces
// the contents of the sensor's RAM for a while, and the sensor works with other parameters during
// that time.
const char *const InfoButtonCompare =
    " Compares the parameters of the panel with those in the RAM \n and in the EEPROM of the sensor, in a table with "
    "the differences marked: \n it shows what Send to EEPROM would change. \n To read its EEPROM the sensor loads it "
    "into its RAM for about 2.4 s \n (its outputs may switch); you are asked first. \n Afterwards the sensor holds "
    "what it held before.";
// The folder is given by the name of the environment variable. A string literal is not expanded,
// so the operator reads "$XDG_DATA_HOME" as it stands here and not the actual path.
const char *const InfoListRecipes =
    " The recipes: named sets of parameters kept in one folder \n ($XDG_DATA_HOME/VANTOR-Scope/recipes). \n Choose one "
    "and press LOAD, or double-click it.";
const char *const InfoButtonSaveRecipe =
    " Saves the values of the panels as a recipe under a name you give. \n A recipe of that name is replaced only "
    "after you agreed.";
// Loading and sending are two separate steps: between them the panels and the sensor may hold
// different values, which is what the mark "not sent" stands for.
const char *const InfoButtonLoadRecipe =
    " Puts the recipe chosen in the list onto the panels. \n The sensor is not written: what differs from it is "
    "marked \n as not sent, and Send writes it.";
const char *const InfoButtonViewFile =
    " Opens a record file (.dat or .csv) in a window that plots its values \n over time or sample number: signals "
    "chosen by check boxes, \n zoom with the wheel, pan by dragging, a cursor that reads the values, \n and SAVE "
    "IMAGE. Damaged lines are skipped and counted.";
const char *const InfoButtonGpSaveImage = " Saves the graph as a PNG or PDF file.";
// Shared by ButtonGpClose and ButtonTpClose, so it names neither of the two panels.
const char *const InfoButtonClosePanel = " Close PANEL and return to MAIN PANEL. ";
const char *const InfoEditSignal = " Select Signal to be displayed in the graph. ";
const char *const InfoGraphPanel = " Displays the signals selected with SIGNAL. ";
const char *const InfoButtonTeachMeanVal = " Opens a panel to teach a mean value. ";
// The frame comes from the running transfer: TakeFrameForTeaching keeps the last complete one, and
// a capture takes that.
const char *const InfoButtonTpCapture =
    " Get frame of R,G,B,X,Y,INT \n respectively R,G,B,s,i,M \n and assign to table. ";
const char *const InfoButtonTpUndo = " Remove the last frame from table. ";
// Zero here, against the 1 that resets the colour teach table: this table lists captured frames,
// not taught rows. The group table further down is reset to 0 as well.
const char *const InfoButtonTpResetTable = " Set all table cell to 0.";
const char *const InfoButtonTpTeachToTable =
    " Mean values are assigned to the \n COLOR TEACH TABLE row selected \n in the ROW No.: function field.";
const char *const InfoGridTpValues = " Table to list the captured values. ";
const char *const InfoGridTpMean = " Table to list the mean values. ";
const char *const InfoDispTpCounter = " Displays the amount of captured frames. ";
// The table's key is "DispTpMaxDeltaXY", with a "Tp" that this constant lacks. This distance and
// the next one are the MAX DELTA values that the two following choices offer as tolerances.
const char *const InfoDispMaxDeltaXY = " Displays the maximum (X/Y) to (Xmean/Ymean) distance. Dito (s/i).";
const char *const InfoDispTpMaxDeltaInt = " Displays the maximum INT to INTmean distance. Dito M.";
// With a VALUE CTO of 20 and a MAX DELTA of 12 the four choices write 20, write 12, write 32 or
// leave the cell alone. The next text offers the same four for ITO, taking MAX DELTA INT instead.
const char *const InfoEditTpTeachCtoWith =
    " Select which CTO should be transferred  to COLOR TEACH TABLE. \n VALUE CTO will be assigned to CTO in CTT. \n "
    "MAX DELTA (X/Y) will be assigned to CTO in CTT. \n MAX DELTA (X/Y) + VALUE CTO will be assigned to CTO in CTT. \n "
    "NO CHANGE of CTO in CTT. \n Dito siTO.";
const char *const InfoEditTpTeachItoWith =
    " Select which ITO should be transferred to COLOR TEACH TABLE. \n VALUE ITO will be assigned to ITO in CTT. \n MAX "
    "DELTA INT will be assigned to ITO in CTT. \n MAX DELTA INT + VALUE ITO will be assigned to ITO in CTT. \n NO "
    "CHANGE of ITO in CTT. \n Dito M.";
const char *const InfoEditTpValueCto = " Select CTO respectively siTO. ";
const char *const InfoEditTpValueIto = " Select ITO respectively MTO. ";
const char *const InfoEditTpRowNo = " Select row in COLOR TEACH TABLE.";
const char *const InfoButtonConnect = " Switch to connection settings.";
const char *const InfoButtonTryToConnect = " Try to connect sensor.";
const char *const InfoButtonLinkMonitor = " Opens a window that lists the latest frames \n sent to and received from "
                                          "the sensor, \n with the time-outs. It can pause and save them as text.";
const char *const InfoButtonAccept = " Accept settings for communication \n and switch to parapanel. ";
const char *const InfoButtonDiscard = " Adjust old settings \n and switch to parapanel. ";
const char *const InfoEditCommunicationProtocol = " Select RS232 or TCP/IP Interface. ";
// The table lists this under "EditSelectComPort", so a search for the callback's name does not
// lead to this constant.
const char *const InfoEditConnect = " Select a serial COM-PORT.";
const char *const InfoStringIpAdress = " Select a Server by name or IP address.";
const char *const InfoStringPortNumber = " Select a port number.";
const char *const InfoEditID =
    " Insert sensor identification. \n This ID will be displayed in some panels of the software.";
// The last sentence matters after a retry succeeds: the panels may differ from what the sensor
// holds, and no data arrive until GO is pressed again.
const char *const InfoCheckReconnect =
    " When the link to the sensor is lost, try it again every 2 seconds \n until the sensor answers. STOP, TRY TO "
    "CONNECT or a changed setting \n ends the retries. Parameters are not read and GO is not restarted.";
// The hint on double-click and Enter stands here and in the next text, because the result table is
// a control with a help entry of its own; both have to change together.
const char *const InfoButtonSearch =
    " Look for the sensor on every serial port and every server of the history \n (with the port entered). "
    "Double-click a place that answered \n (or choose it and press Enter) to take its settings.";
const char *const InfoTableSearchResults =
    " Places tried by SEARCH, with the version text of the sensor that answered \n or the reason there is none. "
    "Double-click a sensor \n (or choose it and press Enter) to take its settings.";
const char *const InfoButtonColorGroups = " Swicht to color groups.";
const char *const InfoEditColorGroups = " Activate color groups.";
const char *const InfoButtonResetGroupTable = " Reset the GROUP TABLE. \n All cells are set to 0.";
const char *const InfoButtonCalibration = " Switch to white light correction.";
// The target is fixed here: the factors go to the EEPROM whatever the RAM, EEPROM and FILE buttons
// of the parameter transfer say.
const char *const InfoButtonSendCF =
    " Calibration factors for RED,GREEN and BLUE will be send to the EEPROM of the sensor.";
const char *const InfoButtonGetCF = " Calibration factors for RED,GREEN and BLUE will be read from the sensor.";
const char *const InfoButtonCalcCF = " Calculate the calibration factors for RED, GREEN and BLUE. ";
// Shared by EditCFR, EditCFG and EditCFB, so it names no colour.
const char *const InfoEditCF = " Edit Box for the calibration factor. ";
const char *const InfoEditSetValue = " Choose the setvalue for RED,GREEN and BLUE. ";
const char *const InfoEditMaxDelta = " Choose the maximum DELTA value of RED,GREEN and BLUE. ";
const char *const InfoDispBarsRAW = " Displays the RAW values of RED, GREEN and BLUE.";
// With raw values of 2000 for RED, 2050 for GREEN and 1980 for BLUE the delta is 2050 - 1980 = 70.
// That is the kind of number the maximum DELTA above is set for.
const char *const InfoDispRawDelta =
    " Displays the delta of the raw values of RED, GREEN and BLUE. \n Delta is the peak to peak value of the lowest "
    "number of RED, GREEN or BLUE \n and the highest number of RED, GREEN or BLUE of the RAW-DATAS.";
// A factor of 1024 leaves the raw value as it is; 1536 turns a raw 2000 into 2000 * 1536 / 1024 =
// 3000, and 512 halves it to 1000.
const char *const InfoDispCalibBars =
    " Displays the calibrated values of RED, GREEN and BLUE. \n Formula: CALIBRATED DATA = (RAW DATA * CF) / 1024 ";
const char *const InfoGraph3SidesView =
    "The four graph display a 3 sides view of the color/intensity sphere \n plus the intensity in an extra graph.";

// Callback (without CBF_) -> popup title and help text.
static const HelpText helpTable[] = {
    {"ButtonPara", "INFO!", InfoButtonPara},
    {"ButtonTeachTable", "INFO!", InfoButtonTeachTable},
    {"ButtonSend", "INFO!", InfoButtonSend},
    {"ButtonGet", "INFO!", InfoButtonGet},
    {"ButtonGo", "INFO!", InfoButtonGo},
    {"ButtonStop", "INFO!", InfoButtonStop},
    {"SelectRAM", "INFO!", InfoSelectMEM},
    {"SelectEEPROM", "INFO!", InfoSelectMEM},
    {"SelectFILE", "INFO!", InfoSelectMEM},
    {"SelectSource", "INFO!", InfoSelectSource},
    {"Evalmode", "INFO!", InfoEditEvalmode},
    {"Calcmode", "INFO!", InfoEditCalcMode},
    {"EditTrigger", "INFO!", InfoEditTrigger},
    {"EditExteach", "INFO!", InfoEditExteach},
    {"ButtonResetTable", "INFO!", InfoButtonResetTable},
    {"ButtonTeachDataTo", "INFO!", InfoButtonTeachDataTo},
    {"ButtonApplyFromAll", "INFO!", InfoButtonApplyFromAll},
    {"GraphData2", "INFO!", InfoGraph},
    {"EditMaxcolNo", "INFO!", InfoEditMaxcolNo},
    {"EditOutmode", "INFO!", InfoEditOutmode},
    {"EditPmode", "INFO!", InfoEditPmod},
    {"EditDynWinLoHi", "INFO!", InfoEditDynWinLoHi},
    {"EditAverage", "INFO!", InfoEditAverage},
    {"EditIntlim", "INFO!", InfoEditIntlim},
    {"EditHold", "INFO!", InfoEditHold},
    {"EditNo", "INFO!", InfoEditNo},
    {"RadioInc", "INFO!", InfoRadioInc},
    {"DispX", "INFO!", InfoDispX},
    {"DispY", "INFO!", InfoDispY},
    {"DispINT", "INFO!", InfoDispINT},
    {"DispRGB", "INFO!", InfoDispRAW},
    {"DispCOL", "INFO!", InfoDispCOL},
    {"DispGroup", "INFO!", InfoDispGroup},
    {"DispRED", "INFO!", InfoDispRAW},
    {"DispGREEN", "INFO!", InfoDispRAW},
    {"DispBLUE", "INFO!", InfoDispRAW},
    {"DispTemp", "INFO!", InfoDispTemp},
    {"DispStatus", "INFO!", InfoStatus},
    {"GraphRGB", "INFO!", InfoGraph},
    {"GraphData1", "INFO!", InfoGraph},
    {"SlidePower", "INFO!", InfoEditPower},
    {"ButtonTableAttr", "Info", InfoButtonTableAttr},
    {"EditSetColor", "Info", InfoEditSetColor},
    {"EditRow", "Info", InfoEditRow},
    {"EditColorNumericRow", "Info", InfoEditColorNumRow},
    {"ButtonSetRowColor", "Info", InfoButtonSetRowColor},
    {"ButtonSaveArray", "Info", InfoButtonSaveArray},
    {"ButtonGetArray", "Info", InfoButtonGetArray},
    {"ButtonSetStartupArray", "Info", InfoButtonSetStartupArray},
    {"ButtonRecorder", "INFO!", InfoButtonOpenRecorder},
    {"ButtonSelRecFile", "INFO!", InfoButtonSelRecFile},
    {"DispRecFile", "INFO!", InfoDisRecFile},
    {"ButtonStartRecord", "INFO!", InfoButtonStartRecord},
    {"ButtonStopRecord", "INFO!", InfoButtonStopRecord},
    {"ButtonStartTrigRec", "INFO!", InfoButtonStartRecord},
    {"ButtonStopTrigRec", "INFO!", InfoButtonStopRecord},
    {"ButtonManualRecord", "INFO!", InfoButtonManualRecord},
    {"EditSelectDataRec", "INFO!", InfoEditSelDataRec},
    {"EditInterval", "INFO!", InfoEditInterval},
    {"EditRecVal", "INFO!", InfoEditRecVal},
    {"DispRecordTime", "INFO!", InfoDispRecordTime},
    {"DispRecordedValues", "INFO!", InfoDispRecordedValues},
    {"DispRemaining", "INFO!", InfoDispRemaining},
    {"EditSplitBy", "INFO!", InfoEditSplit},
    {"EditSplitEvery", "INFO!", InfoEditSplit},
    {"ButtonShowGraph", "INFO!", InfoButtonShowGraph},
    {"ButtonCompare", "INFO!", InfoButtonCompare},
    {"ListRecipes", "INFO!", InfoListRecipes},
    {"ButtonSaveRecipe", "INFO!", InfoButtonSaveRecipe},
    {"ButtonLoadRecipe", "INFO!", InfoButtonLoadRecipe},
    {"ButtonViewFile", "INFO!", InfoButtonViewFile},
    {"ButtonGpSaveImage", "INFO!", InfoButtonGpSaveImage},
    {"ButtonGpClose", "INFO!", InfoButtonClosePanel},
    {"EditSignal", "INFO!", InfoEditSignal},
    {"PanelGraphGraph", "INFO!", InfoGraphPanel},
    {"ButtonTeachMeanVal", "INFO!", InfoButtonTeachMeanVal},
    {"ButtonTpCapture", "INFO!", InfoButtonTpCapture},
    {"ButtonTpUndo", "INFO!", InfoButtonTpUndo},
    {"ButtonTpResetTable", "INFO!", InfoButtonTpResetTable},
    {"ButtonTpTeachToTable", "INFO!", InfoButtonTpTeachToTable},
    {"ButtonTpClose", "INFO!", InfoButtonClosePanel},
    {"GridTpValues", "INFO!", InfoGridTpValues},
    {"GridTpMean", "INFO!", InfoGridTpMean},
    {"DispTpCounter", "INFO!", InfoDispTpCounter},
    {"DispTpMaxDeltaXY", "INFO!", InfoDispMaxDeltaXY},
    {"DispTpMaxDeltaInt", "INFO!", InfoDispTpMaxDeltaInt},
    {"EditTpTeachCtoWith", "INFO!", InfoEditTpTeachCtoWith},
    {"EditTpTeachItoWith", "INFO!", InfoEditTpTeachItoWith},
    {"EditTpValueCto", "INFO!", InfoEditTpValueCto},
    {"EditTpValueIto", "INFO!", InfoEditTpValueIto},
    {"EditTpRowNo", "INFO!", InfoEditTpRowNo},
    {"ButtonConnect", "INFO!", InfoButtonConnect},
    {"ButtonTryToConnect", "INFO!", InfoButtonTryToConnect},
    {"ButtonLinkMonitor", "INFO!", InfoButtonLinkMonitor},
    {"ButtonAccept", "INFO!", InfoButtonAccept},
    {"ButtonDiscard", "INFO!", InfoButtonDiscard},
    {"EditCommunicationProtocol", "INFO!", InfoEditCommunicationProtocol},
    {"EditSelectComPort", "INFO!", InfoEditConnect},
    {"StringIpAdress", "INFO!", InfoStringIpAdress},
    {"StringPortNumber", "INFO!", InfoStringPortNumber},
    {"EditID", "INFO!", InfoEditID},
    {"CheckReconnect", "INFO!", InfoCheckReconnect},
    {"ButtonSearch", "INFO!", InfoButtonSearch},
    {"TableSearchResults", "INFO!", InfoTableSearchResults},
    {"ButtonColorGroups", "INFO!", InfoButtonColorGroups},
    {"EditColorGroups", "INFO!", InfoEditColorGroups},
    {"ButtonResetGroupTable", "INFO!", InfoButtonResetGroupTable},
    {"ButtonCalibrate", "INFO!", InfoButtonCalibration},
    {"ButtonSendCF", "INFO!", InfoButtonSendCF},
    {"ButtonGetCF", "INFO!", InfoButtonGetCF},
    {"ButtonCalcCF", "INFO!", InfoButtonCalcCF},
    {"EditCFR", "INFO!", InfoEditCF},
    {"EditCFG", "INFO!", InfoEditCF},
    {"EditCFB", "INFO!", InfoEditCF},
    {"EditSetValue", "INFO!", InfoEditSetValue},
    {"EditMaxDelta", "INFO!", InfoEditMaxDelta},
    {"DispBarsRAW", "INFO!", InfoDispBarsRAW},
    {"DispRawDelta", "INFO!", InfoDispRawDelta},
    {"DispBars", "INFO!", InfoDispCalibBars},
    {"Graph3SidesView", "INFO!", InfoGraph3SidesView},
};

// The span points into the static table, so it stays valid for the whole run; its rows come in the
// order written above.
std::span<const HelpText> HelpTable()
{
    return helpTable;
}

// Compares the whole name, case included, row by row: "EditNo" is found, "editno" and "CBF_EditNo"
// are not. The first match wins, so a second row for the same callback would never be returned.
// Callers have to expect null for a control without a help text.
const HelpText *FindHelpText(const QString &callbackName)
{
    // Taken by reference, because the address of `h` is returned: it has to be that of the table's
    // row and not of a copy that ends with the loop.
    for (const HelpText &h : helpTable)
        if (callbackName == QLatin1String(h.callback))
            return &h;
    return nullptr;
}
