// The parameter image and the four copies between it and the variables.
#include "core/frame.h"
#include "core/image.h"
#include "core/table.h"

#include <gtest/gtest.h>
#include <cstring>

namespace {

void reply(uint16_t start, uint16_t code, std::initializer_list<uint16_t> words)
{
    pp[0] = start;
    pp[1] = code;
    int i = 2;
    for (uint16_t w : words)
        pp[i++] = w;
}

TEST(ParameterImage, VariablesToImageAndBackThroughAFileImage)
{
    power = 700, pmode = 1, average = 4, evalmode = 2, hold = 9, intlim = 33, maxcolno = 12, outmode = 1;
    trigger = 3, exteach = 0, calcmode = 2, dynwinlo = 100, dynwinhi = 200, colorgroup = 1;
    frei15 = 0xAAAA, frei16 = 0x5555;
    for (int r = 0; r < 31; ++r) {
        for (int j = 0; j < 5; ++j)
            ctt[r][j] = static_cast<uint16_t>(r * 10 + j);
        groupbuf[r] = static_cast<uint16_t>(r % 4);
    }
    CopyVarsToPP();
    EXPECT_EQ(pp[0], 700);
    EXPECT_EQ(pp[14], 0xAAAA);
    EXPECT_EQ(pp[15], 0x5555);
    EXPECT_EQ(pp[16], 0);     // row 0, word 0
    EXPECT_EQ(pp[21], 0);     // row 0, group
    EXPECT_EQ(pp[196], 300);  // row 30, word 0
    EXPECT_EQ(pp[201], 2);    // row 30, group

    uint16_t saved[202];
    std::memcpy(saved, pp, sizeof saved);
    power = 0, frei15 = 0, frei16 = 0, ctt[30][4] = 0, groupbuf[30] = 0;
    CopyFileParatoVars();
    EXPECT_EQ(power, 700);
    EXPECT_EQ(frei15, 0xAAAA);
    EXPECT_EQ(frei16, 0x5555);
    EXPECT_EQ(ctt[30][4], 304);
    EXPECT_EQ(groupbuf[30], 2);
    CopyVarsToPP();
    EXPECT_EQ(0, std::memcmp(saved, pp, sizeof saved));
}

TEST(ParameterImage, MaxcolnoIsCutToTheTableAfterReadAndFile)
{
    for (uint16_t sent : {31, 40}) {
        reply(0x00AA, 3, {0, 0, 0, 0, 0, 0, sent});
        CopyPPtoVars();
        EXPECT_EQ(maxcolno, 31) << sent;
    }
    std::memset(pp, 0, sizeof pp);
    pp[6] = 50;
    CopyFileParatoVars();
    EXPECT_EQ(maxcolno, 31);
}

TEST(ParameterImage, RepliesThatAreNotParameterRepliesChangeNothing)
{
    power = 123;
    ctt[2][0] = 77;
    reply(0x00AB, 3, {999});
    CopyPPtoVars();
    EXPECT_EQ(power, 123) << "wrong start word";
    reply(0x00AA, 5, {999});
    CopyPPtoVars();
    EXPECT_EQ(power, 123) << "data frame";
    reply(0x00AA, 4, {31, 1, 2, 3, 4, 5, 6});
    CopyPPtoVars(); // there is no row 31: nothing may be written past the table
    EXPECT_EQ(ctt[2][0], 77);
    reply(0x00AA, 4, {2, 11, 12, 13, 14, 15, 3});
    CopyPPtoVars();
    EXPECT_EQ(ctt[2][0], 11);
    EXPECT_EQ(ctt[2][4], 15);
    EXPECT_EQ(groupbuf[2], 3);
}

TEST(ParameterImage, DataFrameFillsTheCurrentValuesInMapOrder)
{
    for (int i = 0; i < 18; ++i)
        databuf[i] = static_cast<uint16_t>(i == 0 ? 0xFFFF : 100 + i);
    CopyDatatoVars();
    EXPECT_EQ(dataR, 102);
    EXPECT_EQ(dataINT, 107);
    EXPECT_EQ(dataCOL, 108);
    EXPECT_EQ(dataRawB, 111);
    EXPECT_EQ(dataTrigger, 114);
    EXPECT_EQ(dataFrei16, 117);
}

} // namespace
