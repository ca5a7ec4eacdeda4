#include "core/image.h"

#include "core/frame.h"
#include "core/table.h"

uint16_t pp[202];

uint16_t power, pmode, average, evalmode, hold, intlim, maxcolno, outmode, trigger, exteach, calcmode, dynwinlo,
    dynwinhi, colorgroup, frei15, frei16;

uint16_t dataR, dataG, dataB, dataX, dataY, dataINT, dataCOL, dataRawR, dataRawG, dataRawB, dataTemp, dataGroup,
    dataTrigger, dataFrei14, dataFrei15, dataFrei16;
uint16_t databuf[18];

namespace {

uint16_t *const general[frame::kGeneralWords] = {
    &power,   &pmode,    &average,  &evalmode, &hold,       &intlim, &maxcolno, &outmode,
    &trigger, &exteach,  &calcmode, &dynwinlo, &dynwinhi,   &colorgroup, &frei15, &frei16,
};

uint16_t *const current[anzdata] = {
    &dataR,    &dataG,    &dataB,    &dataX,    &dataY,     &dataINT,     &dataCOL,     &dataRawR,
    &dataRawG, &dataRawB, &dataTemp, &dataGroup, &dataTrigger, &dataFrei14, &dataFrei15, &dataFrei16,
};

void limitMaxcolno()
{
    if (maxcolno > frame::kRows)
        maxcolno = frame::kRows;
}

} // namespace

void CopyVarsToPP()
{
    for (int i = 0; i < frame::kGeneralWords; ++i)
        pp[i] = *general[i];
    for (int r = 0; r < frame::kRows; ++r) {
        for (int j = 0; j < frame::kRowWords; ++j)
            pp[frame::rowWordIndex(r, j)] = ctt[r][j];
        pp[frame::groupWordIndex(r)] = groupbuf[r];
    }
}

void CopyPPtoVars()
{
    if (pp[0] != frame::kReplyStart)
        return;
    if (pp[1] == frame::kReadGeneral) {
        for (int i = 0; i < frame::kGeneralWords; ++i)
            *general[i] = pp[frame::GeneralWord::kReplyOffset + i];
        limitMaxcolno();
    } else if (pp[1] == frame::kReadRow) {
        const int r = pp[frame::RowWord::Row];
        if (r >= frame::kRows)
            return; // only rows 0 to 30 exist; anything else would write outside the table
        for (int j = 0; j < frame::kRowWords; ++j)
            ctt[r][j] = pp[frame::RowWord::First + j];
        groupbuf[r] = pp[frame::RowWord::Group];
    }
}

void CopyFileParatoVars()
{
    for (int i = 0; i < frame::kGeneralWords; ++i)
        *general[i] = pp[i];
    for (int r = 0; r < frame::kRows; ++r) {
        for (int j = 0; j < frame::kRowWords; ++j)
            ctt[r][j] = pp[frame::rowWordIndex(r, j)];
        groupbuf[r] = pp[frame::groupWordIndex(r)];
    }
    limitMaxcolno();
}

void CopyDatatoVars()
{
    for (int i = 0; i < anzdata; ++i)
        *current[i] = databuf[frame::DataWord::R + i];
}
