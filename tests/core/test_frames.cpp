// Request frames as they go on the wire, and replies decoded into words.
#include "core/commands.h"
#include "core/factors.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/link.h"
#include "core/sensor.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{

// Builds request frames with FillTxBuf in the current link's write buffer and reads them back as
// 16-bit words; the last test goes the other way, from the read buffer into the sensor. The buffer
// keeps its content from one FillTxBuf call to the next, and two tests depend on that. The fixture
// therefore clears it and gives the image known values first.
uint16_t word(int i)
{
    return frame::getWord(CurrentLink().szWriteBuf, i);
}

class Frames : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Sensor &cs = CurrentSensor();
        std::memset(CurrentLink().szWriteBuf, 0, sizeof CurrentLink().szWriteBuf);
        // Image word i holds 1000 + i, so a wrong index shows in the value. The 202 words are 16
        // general ones and 31 rows of 6.
        for (int i = 0; i < 202; ++i)
            cs.pp[i] = static_cast<uint16_t>(1000 + i);
    }
};

TEST_F(Frames, SyncAndCommandAreBigEndianWords)
{
    FillTxBuf(frame::kCubeRootStart, 0, frame::kCubeRootBase, 0);
    // Word 2 comes from the third argument, the address 0x1700, high byte first.
    const uint8_t head[] = {0x00, 0x55, 0x00, 180, 0x17, 0x00};
    EXPECT_EQ(0, std::memcmp(CurrentLink().szWriteBuf, head, sizeof head));
}

TEST_F(Frames, GeneralParameterCommandsCarryTheFirstSixteenImageWords)
{
    Sensor &cs = CurrentSensor();
    for (uint16_t cmd : {1, 3, 5, 6, 7, 8, 31}) {
        FillTxBuf(cmd, 0, 0, 0);
        EXPECT_EQ(word(1), cmd);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(word(2 + i), cs.pp[i]) << "command " << cmd << " word " << 2 + i;
    }
}

TEST_F(Frames, RowFrameCarriesTheRowsSixImageWords)
{
    Sensor &cs = CurrentSensor();
    FillTxBuf(frame::kWriteRow, 30, 0, 0);
    EXPECT_EQ(word(2), 30);
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(word(3 + j), cs.pp[196 + j]);
}

TEST_F(Frames, ShortPayloadsLeaveTheWordsBehindThemAsTheyWere)
{
    Sensor &cs = CurrentSensor();
    FillTxBuf(frame::kWriteGeneral, 0, 0, 0); // words 2..17 = pp[0..15]
    FillTxBuf(frame::kReadRow, 4, 0, 0);
    EXPECT_EQ(word(1), frame::kReadRow);
    EXPECT_EQ(word(2), 4);
    // The row read sets word 2 alone; word 3 is still pp[1] from the general frame before it.
    EXPECT_EQ(word(3), cs.pp[1]);
    EXPECT_EQ(word(17), cs.pp[15]);
    FillTxBuf(frame::kAutoSend, 1, 0, 0);
    EXPECT_EQ(word(2), 1);
    EXPECT_EQ(word(3), cs.pp[1]);
}

TEST_F(Frames, CalibrationAndCubeRootFrames)
{
    Sensor &cs = CurrentSensor();
    cs.cfrot = 1100;
    cs.cfgruen = 990;
    cs.cfblau = 1024;
    FillTxBuf(frame::kWriteCalib, 0, 0, 0);
    EXPECT_EQ(word(2), 1100);
    EXPECT_EQ(word(3), 990);
    EXPECT_EQ(word(4), 1024);

    for (int i = 0; i < 256; ++i)
        cs.data3rdRoot[i] = static_cast<uint16_t>(i * 3);
    // A full block fills words 4 to 17. The block of 4 after it replaces words 4 to 7.
    FillTxBuf(frame::kCubeRootBlock, 14 * 17, frame::kCubeRootBase + 14 * 17, 14);
    FillTxBuf(frame::kCubeRootBlock, 252, frame::kCubeRootBase + 252, 4);
    EXPECT_EQ(word(2), 0x1700 + 252);
    EXPECT_EQ(word(3), 4);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(word(4 + j), (252 + j) * 3);
    // Words 8..17 still hold the block before.
    for (int j = 4; j < 14; ++j)
        EXPECT_EQ(word(4 + j), (14 * 17 + j) * 3);
}

TEST_F(Frames, RepliesDecodeIntoTheImageAndTheDataBuffer)
{
    Sensor &cs = CurrentSensor();
    // The two bytes of a word differ, so a swapped byte order shows.
    for (int i = 0; i < 18; ++i)
        frame::putWord(CurrentLink().szReadBuf, i, static_cast<uint16_t>(0x0102 * (i + 1)));
    GetRxBufPara();
    GetRxBufData();
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(cs.pp[i], 0x0102 * (i + 1));
        EXPECT_EQ(cs.databuf[i], 0x0102 * (i + 1));
    }
    EXPECT_EQ(cs.pp[18], 1018); // the rest of the image is untouched
}

} // namespace
