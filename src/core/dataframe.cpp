/*
 * Turns the words of a data reply into a DataValues. Both entry points hand one shared decoder a
 * small accessor for word i, from unpacked words or from bytes, so the mapping of positions to
 * fields exists only once.
 */
#include "core/dataframe.h"

#include "core/frame.h"

namespace
{

template <class Word> DataValues decode(Word word)
{
    using namespace frame::DataWord;
    DataValues v;
    v.dataR = word(R);
    v.dataG = word(G);
    v.dataB = word(B);
    v.dataX = word(X);
    v.dataY = word(Y);
    v.dataINT = word(Int);
    v.dataCOL = word(Colour);
    v.dataRawR = word(RawR);
    v.dataRawG = word(RawG);
    v.dataRawB = word(RawB);
    v.dataTemp = word(Temperature);
    v.dataGroup = word(Group);
    v.dataTrigger = word(Trigger);
    v.dataFrei14 = word(Frei14);
    v.dataFrei15 = word(Frei15);
    v.dataFrei16 = word(Frei16);
    return v;
}

} // namespace

DataValues decodeDataWords(const uint16_t *words18)
{
    return decode([words18](int i) { return words18[i]; });
}

DataValues decodeDataReply(const uint8_t *reply36)
{
    // Word 17 reads bytes 34 and 35, so a whole frame must be there.
    return decode([reply36](int i) { return frame::getWord(reply36, i); });
}
