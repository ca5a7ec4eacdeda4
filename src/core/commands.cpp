#include "core/commands.h"

#include "core/factors.h"
#include "core/frame.h"
#include "core/link.h"
#include "core/image.h"

namespace tx {
uint16_t sync = frame::kSync;
}
uint16_t order = 1;

void FillTxBuf(uint16_t command, uint16_t start, uint16_t address, uint16_t count)
{
    using frame::putWord;
    putWord(CurrentLink().szWriteBuf, 0, tx::sync);
    putWord(CurrentLink().szWriteBuf, 1, command);
    switch (command) {
    case frame::kWriteRow:
        putWord(CurrentLink().szWriteBuf, 2, start);
        for (int j = 0; j < 6 && start < frame::kRows; ++j)
            putWord(CurrentLink().szWriteBuf, 3 + j, pp[frame::rowWordIndex(start, j)]);
        break;
    case frame::kReadRow:
    case frame::kAutoSend:
        putWord(CurrentLink().szWriteBuf, 2, start);
        break;
    case frame::kWriteCalib:
        putWord(CurrentLink().szWriteBuf, 2, cfrot);
        putWord(CurrentLink().szWriteBuf, 3, cfgruen);
        putWord(CurrentLink().szWriteBuf, 4, cfblau);
        break;
    case frame::kCubeRootStart:
        putWord(CurrentLink().szWriteBuf, 2, address);
        break;
    case frame::kCubeRootBlock:
        putWord(CurrentLink().szWriteBuf, 2, address);
        putWord(CurrentLink().szWriteBuf, 3, count);
        // 14 entries fill the frame; never read past the table.
        for (int j = 0; j < count && j < frame::kWords - 4 && start + j < frame::kCubeRootEntries; ++j)
            putWord(CurrentLink().szWriteBuf, 4 + j, data3rdRoot[start + j]);
        break;
    default:
        for (int i = 0; i < frame::kGeneralWords; ++i)
            putWord(CurrentLink().szWriteBuf, 2 + i, pp[i]);
        break;
    }
}

void GetRxBufPara()
{
    for (int i = 0; i < frame::kWords; ++i)
        pp[i] = frame::getWord(CurrentLink().szReadBuf, i);
}

void GetRxBufData()
{
    for (int i = 0; i < frame::kWords; ++i)
        databuf[i] = frame::getWord(CurrentLink().szReadBuf, i);
}
