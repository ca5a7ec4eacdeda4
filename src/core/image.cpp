/*
 * Moves parameters between a sensor's variables and its word buffer pp, and current values from
 * databuf into the variables. pp is used in two layouts: the full parameter image, which
 * CopyVarsToPP fills and CopyFileParatoVars reads, and a sensor reply headed by start word and
 * command code, which CopyPPtoVars reads.
 */
#include "core/image.h"

#include "core/dataframe.h"
#include "core/frame.h"

namespace
{

// The order must stay that of frame::GeneralWord, since the loops below use the index here as the
// position in pp.
uint16_t SensorState::*const general[frame::kGeneralWords] = {
    &SensorState::power,    &SensorState::pmode,      &SensorState::average,  &SensorState::evalmode,
    &SensorState::hold,     &SensorState::intlim,     &SensorState::maxcolno, &SensorState::outmode,
    &SensorState::trigger,  &SensorState::exteach,    &SensorState::calcmode, &SensorState::dynwinlo,
    &SensorState::dynwinhi, &SensorState::colorgroup, &SensorState::frei15,   &SensorState::frei16,
};

// Keeps a count from a reply or an image within the 31 rows of the table.
void limitMaxcolno(Sensor &s)
{
    if (s.maxcolno > frame::kRows)
        s.maxcolno = frame::kRows;
}

} // namespace

void CopyVarsToPP(Sensor &s)
{
    for (int i = 0; i < frame::kGeneralWords; ++i)
        s.pp[i] = s.*general[i];
    // Each row takes six words, its group last: row 0 fills words 16 to 21, row 30 words 196 to
    // 201.
    for (int r = 0; r < frame::kRows; ++r) {
        for (int j = 0; j < frame::kRowWords; ++j)
            s.pp[frame::rowWordIndex(r, j)] = s.ctt[r][j];
        s.pp[frame::groupWordIndex(r)] = s.groupbuf[r];
    }
}

void CopyPPtoVars(Sensor &s)
{
    // With another start word or command code, the variables keep their values.
    if (s.pp[0] != frame::kReplyStart)
        return;
    if (s.pp[1] == frame::kReadGeneral) {
        for (int i = 0; i < frame::kGeneralWords; ++i)
            s.*general[i] = s.pp[frame::GeneralWord::kReplyOffset + i];
        limitMaxcolno(s);
    } else if (s.pp[1] == frame::kReadRow) {
        const int r = s.pp[frame::RowWord::Row];
        if (r >= frame::kRows)
            return; // only rows 0 to 30 exist; anything else would write outside the table
        for (int j = 0; j < frame::kRowWords; ++j)
            s.ctt[r][j] = s.pp[frame::RowWord::First + j];
        s.groupbuf[r] = s.pp[frame::RowWord::Group];
    }
}

void CopyFileParatoVars(Sensor &s)
{
    // There is no head to check in this layout, so pp must already hold a full image.
    for (int i = 0; i < frame::kGeneralWords; ++i)
        s.*general[i] = s.pp[i];
    for (int r = 0; r < frame::kRows; ++r) {
        for (int j = 0; j < frame::kRowWords; ++j)
            s.ctt[r][j] = s.pp[frame::rowWordIndex(r, j)];
        s.groupbuf[r] = s.pp[frame::groupWordIndex(r)];
    }
    limitMaxcolno(s);
}

void CopyDatatoVars(Sensor &s)
{
    // The cast to a reference assigns just the DataValues part of the sensor and leaves its
    // parameters alone.
    static_cast<DataValues &>(s) = decodeDataWords(s.databuf);
}

void CopyVarsToPP()
{
    CopyVarsToPP(CurrentSensor());
}
void CopyPPtoVars()
{
    CopyPPtoVars(CurrentSensor());
}
void CopyFileParatoVars()
{
    CopyFileParatoVars(CurrentSensor());
}
void CopyDatatoVars()
{
    CopyDatatoVars(CurrentSensor());
}
