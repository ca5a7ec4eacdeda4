/*
 * Translates between a sensor's word arrays and the byte buffers of its link. A request is built
 * in the write buffer from the sensor's current fields, so these must be set before the call. A
 * reply is decoded from the read buffer, which must already hold it, since nothing here sends,
 * receives or checks a frame.
 */
#include "core/commands.h"

#include "core/factors.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/link.h"

void FillTxBuf(Sensor &s, uint16_t command, uint16_t start, uint16_t address, uint16_t count)
{
    using frame::putWord;
    uint8_t *const out = s.link().szWriteBuf;
    putWord(out, 0, tx::sync);
    putWord(out, 1, command);
    switch (command) {
    case frame::kWriteRow:
        putWord(out, 2, start);
        // A start beyond the last row copies nothing, so words 3 to 8 keep the previous frame's
        // content although word 2 holds the new start.
        for (int j = 0; j < 6 && start < frame::kRows; ++j)
            putWord(out, 3 + j, s.pp[frame::rowWordIndex(start, j)]);
        break;
    case frame::kReadRow:
    case frame::kAutoSend: putWord(out, 2, start); break;
    case frame::kWriteCalib:
        putWord(out, 2, s.cfrot);
        putWord(out, 3, s.cfgruen);
        putWord(out, 4, s.cfblau);
        break;
    case frame::kCubeRootStart: putWord(out, 2, address); break;
    case frame::kCubeRootBlock:
        putWord(out, 2, address);
        putWord(out, 3, count);
        // 14 entries fill the frame; never read past the table.
        for (int j = 0; j < count && j < frame::kWords - 4 && start + j < frame::kCubeRootEntries; ++j)
            putWord(out, 4 + j, s.data3rdRoot[start + j]);
        break;
    // Any command without a case of its own carries the general parameters from word 2 on.
    default:
        for (int i = 0; i < frame::kGeneralWords; ++i)
            putWord(out, 2 + i, s.pp[i]);
        break;
    }
}

void GetRxBufPara(Sensor &s)
{
    // This overwrites the first kWords parameters, including values edited but not yet sent.
    for (int i = 0; i < frame::kWords; ++i)
        s.pp[i] = frame::getWord(s.link().szReadBuf, i);
}

void GetRxBufData(Sensor &s)
{
    for (int i = 0; i < frame::kWords; ++i)
        s.databuf[i] = frame::getWord(s.link().szReadBuf, i);
}

void FillTxBuf(uint16_t command, uint16_t start, uint16_t address, uint16_t count)
{
    FillTxBuf(CurrentSensor(), command, start, address, count);
}
void GetRxBufPara()
{
    GetRxBufPara(CurrentSensor());
}
void GetRxBufData()
{
    GetRxBufData(CurrentSensor());
}
