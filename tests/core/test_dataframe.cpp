// The data words of a reply decoded into plain values, without shared state.
#include "core/dataframe.h"
#include "core/frame.h"

#include <gtest/gtest.h>

namespace
{

TEST(DataReply, EachWordGoesToItsValue)
{
    frame::Words w{};
    w[0] = frame::kReplyStart;
    w[1] = frame::kDataRequest;
    // Distinct in both bytes, so that a swapped byte order or a word off by
    // one shows.
    for (int i = 2; i < frame::kWords; ++i)
        w[i] = static_cast<uint16_t>(0x0101 * i + 0x8000);
    uint8_t bytes[frame::kBytes];
    frame::encode(w, bytes);
    const DataValues d = decodeDataReply(bytes);
    using namespace frame::DataWord;
    const struct {
        uint16_t value;
        int word;
    } fields[] = {{d.dataR, R},
                  {d.dataG, G},
                  {d.dataB, B},
                  {d.dataX, X},
                  {d.dataY, Y},
                  {d.dataINT, Int},
                  {d.dataCOL, Colour},
                  {d.dataRawR, RawR},
                  {d.dataRawG, RawG},
                  {d.dataRawB, RawB},
                  {d.dataTemp, Temperature},
                  {d.dataGroup, Group},
                  {d.dataTrigger, Trigger},
                  {d.dataFrei14, Frei14},
                  {d.dataFrei15, Frei15},
                  {d.dataFrei16, Frei16}};
    for (const auto &f : fields)
        EXPECT_EQ(f.value, w[static_cast<size_t>(f.word)]) << "word " << f.word;
}

} // namespace
