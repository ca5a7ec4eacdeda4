// The parameter image and the four copies between it and the variables,
// each on the sensor it is given; the forms without one act on the current
// sensor.
#include "core/frame.h"
#include "core/image.h"
#include "core/sensor.h"
#include "core/table.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{

// Copies values between a sensor's variables, its 202-word image and its data buffer, and checks
// which sensor the calls without an argument reach. This helper lays a reply straight into the
// image: start word, code, then the payload from word 2 on, with the words behind it left as they
// were. CopyPPtoVars reads that layout, while CopyFileParatoVars expects the image without the two
// leading words.
void reply(Sensor &s, uint16_t start, uint16_t code, std::initializer_list<uint16_t> words)
{
    s.pp[0] = start;
    s.pp[1] = code;
    int i = 2;
    for (uint16_t w : words)
        s.pp[i++] = w;
}

class ParameterImage : public ::testing::Test
{
  protected:
    // The fixture is built anew for each test, so s starts with a sensor's first values.
    Sensor s;
};

TEST_F(ParameterImage, VariablesToImageAndBackThroughAFileImage)
{
    s.power = 700, s.pmode = 1, s.average = 4, s.evalmode = 2, s.hold = 9, s.intlim = 33, s.maxcolno = 12,
    s.outmode = 1;
    s.trigger = 3, s.exteach = 0, s.calcmode = 2, s.dynwinlo = 100, s.dynwinhi = 200, s.colorgroup = 1;
    s.frei15 = 0xAAAA, s.frei16 = 0x5555;
    for (int r = 0; r < 31; ++r) {
        for (int j = 0; j < 5; ++j)
            s.ctt[r][j] = static_cast<uint16_t>(r * 10 + j);
        s.groupbuf[r] = static_cast<uint16_t>(r % 4);
    }
    CopyVarsToPP(s);
    EXPECT_EQ(s.pp[0], 700);
    EXPECT_EQ(s.pp[14], 0xAAAA);
    EXPECT_EQ(s.pp[15], 0x5555);
    EXPECT_EQ(s.pp[16], 0);    // row 0, word 0
    EXPECT_EQ(s.pp[21], 0);    // row 0, group
    EXPECT_EQ(s.pp[196], 300); // row 30, word 0
    EXPECT_EQ(s.pp[201], 2);   // row 30, group

    uint16_t saved[202];
    std::memcpy(saved, s.pp, sizeof saved);
    // The variables are cleared but the image is not, so the values can come back from the image
    // alone.
    s.power = 0, s.frei15 = 0, s.frei16 = 0, s.ctt[30][4] = 0, s.groupbuf[30] = 0;
    CopyFileParatoVars(s);
    EXPECT_EQ(s.power, 700);
    EXPECT_EQ(s.frei15, 0xAAAA);
    EXPECT_EQ(s.frei16, 0x5555);
    EXPECT_EQ(s.ctt[30][4], 304);
    EXPECT_EQ(s.groupbuf[30], 2);
    CopyVarsToPP(s);
    EXPECT_EQ(0, std::memcmp(saved, s.pp, sizeof saved));
}

TEST_F(ParameterImage, MaxcolnoIsCutToTheTableAfterReadAndFile)
{
    // 31 is the largest value kept and 40 is cut to it. In the reply maxcolno is word 8, behind
    // start word, code and six other values; in the file image below the same value is pp[6].
    for (uint16_t sent : {31, 40}) {
        reply(s, 0x00AA, 3, {0, 0, 0, 0, 0, 0, sent});
        CopyPPtoVars(s);
        EXPECT_EQ(s.maxcolno, 31) << sent;
    }
    std::memset(s.pp, 0, sizeof s.pp);
    s.pp[6] = 50;
    CopyFileParatoVars(s);
    EXPECT_EQ(s.maxcolno, 31);
}

TEST_F(ParameterImage, RepliesThatAreNotParameterRepliesChangeNothing)
{
    s.power = 123;
    s.ctt[2][0] = 77;
    reply(s, 0x00AB, 3, {999});
    CopyPPtoVars(s);
    EXPECT_EQ(s.power, 123) << "wrong start word";
    reply(s, 0x00AA, 5, {999});
    CopyPPtoVars(s);
    EXPECT_EQ(s.power, 123) << "data frame";
    reply(s, 0x00AA, 4, {31, 1, 2, 3, 4, 5, 6});
    CopyPPtoVars(s); // there is no row 31: nothing may be written past the table
    EXPECT_EQ(s.ctt[2][0], 77);
    // A row that exists is taken: word 2 is the row, words 3 to 7 its five table values and word 8
    // its group.
    reply(s, 0x00AA, 4, {2, 11, 12, 13, 14, 15, 3});
    CopyPPtoVars(s);
    EXPECT_EQ(s.ctt[2][0], 11);
    EXPECT_EQ(s.ctt[2][4], 15);
    EXPECT_EQ(s.groupbuf[2], 3);
}

TEST_F(ParameterImage, DataFrameFillsTheCurrentValuesInMapOrder)
{
    // Word 0 is deliberately no reply start: the data copy does not test it. The values begin at
    // word 2, which is why dataR is 102.
    for (int i = 0; i < 18; ++i)
        s.databuf[i] = static_cast<uint16_t>(i == 0 ? 0xFFFF : 100 + i);
    CopyDatatoVars(s);
    EXPECT_EQ(s.dataR, 102);
    EXPECT_EQ(s.dataINT, 107);
    EXPECT_EQ(s.dataCOL, 108);
    EXPECT_EQ(s.dataRawB, 111);
    EXPECT_EQ(s.dataTrigger, 114);
    EXPECT_EQ(s.dataFrei16, 117);
}

TEST_F(ParameterImage, TheFormsWithoutASensorActOnTheCurrentOneOnly)
{
    Sensor other;
    // Both sensors get the same data, so a copy made on the wrong one would show as a dataR other
    // than 0.
    for (int i = 0; i < 18; ++i)
        s.databuf[i] = other.databuf[i] = static_cast<uint16_t>(200 + i);
    SetCurrentSensor(&s);
    CopyDatatoVars();
    EXPECT_EQ(s.dataR, 202);
    EXPECT_EQ(other.dataR, 0);

    SetCurrentSensor(&other);
    other.power = 42;
    CopyVarsToPP();
    EXPECT_EQ(other.pp[0], 42);
    EXPECT_EQ(s.pp[0], 0);
    EXPECT_EQ(&CurrentSensor(), &other);
    EXPECT_EQ(&CurrentLink(), &other.link());
}

TEST_F(ParameterImage, ASensorThatGoesStopsBeingCurrent)
{
    {
        Sensor passing;
        SetCurrentSensor(&passing);
        EXPECT_EQ(&CurrentSensor(), &passing);
    }
    // A sensor of the process's own takes its place, with a sensor's first
    // values.
    Sensor &own = CurrentSensor();
    // The fixture's sensor is still alive but was not made current here, so it must not be the one
    // returned.
    EXPECT_NE(&own, &s);
    EXPECT_EQ(own.cfrot, 1024);
    EXPECT_EQ(own.order, 1);
}

TEST_F(ParameterImage, ResetStateGivesBackTheFirstValuesAndKeepsTheLink)
{
    s.pp[7] = 9;
    // The last element of the table, like the last of rawbuf below, shows a reset that stops
    // short.
    s.ctt[30][4] = 5;
    s.sicolarr[0] = 0x123456;
    s.cfrot = 900;
    s.rawbuf[299] = 1.5;
    s.anzwerte = 3;
    s.link().portNum = 10001;
    s.confirmed.confirm(unsent::Image{});
    // Without something confirmed beforehand, the check after the reset would pass even if the
    // reset did nothing.
    ASSERT_TRUE(s.confirmed.anyKnown());
    s.resetState();
    const Sensor fresh;
    EXPECT_EQ(s.pp[7], 0);
    EXPECT_EQ(s.ctt[30][4], 0);
    EXPECT_EQ(s.sicolarr[0], fresh.sicolarr[0]);
    EXPECT_EQ(s.sicolarr[0], 0xFF0000);
    EXPECT_EQ(s.cfrot, 1024);
    EXPECT_EQ(s.rawbuf[299], 0.0);
    EXPECT_EQ(s.anzwerte, 10);
    EXPECT_FALSE(s.confirmed.anyKnown()) << "what a sensor was confirmed to hold is forgotten with it";
    EXPECT_EQ(s.link().portNum, 10001);
}

} // namespace
