/*
 * Converts whole frames between word arrays and wire bytes, and tells what a command is called and
 * how much of it the reply echoes. Both answers come from one table, searched by command code.
 */
#include "core/frame.h"

#include <algorithm>

namespace frame
{

void encode(const Words &words, uint8_t *out)
{
    for (int i = 0; i < kWords; ++i)
        putWord(out, i, words[static_cast<size_t>(i)]);
}

Words decode(const uint8_t *in)
{
    Words w{};
    for (int i = 0; i < kWords; ++i)
        w[static_cast<size_t>(i)] = getWord(in, i);
    return w;
}

namespace
{

// The last column counts from word 0, so it includes the start word and the code: the 9 of "write
// row" are those two, the row number, its five words and its group.
constexpr CommandInfo kCommands[] = {
    {kWriteGeneral, "write general", "writing the general parameters", kWords},
    {kWriteRow, "write row", "writing row %1", 9},
    {kReadGeneral, "read general", "reading the general parameters", 0},
    {kReadRow, "read row", "reading row %1", 0},
    {kDataRequest, "data request", "the data request", 0},
    {kStoreEeprom, "store EEPROM", "storing into the EEPROM", 2},
    {kVersion, "version", "the version request", 0},
    {kLoadEeprom, "load EEPROM", "loading the EEPROM", 2},
    {kWriteCalib, "write factors", "writing the calibration factors", 5},
    {kReadCalib, "read factors", "reading the calibration factors", 0},
    {kAutoSend, "auto send", "switching automatic sending", 0},
    {kCubeRootStart, "cube-root start", "starting the cube-root table", 2},
    {kCubeRootBlock, "cube-root block", "writing the cube-root table", 4},
};

} // namespace

const CommandInfo *commandInfo(uint16_t code)
{
    for (const CommandInfo &c : kCommands)
        if (c.code == code)
            return &c;
    return nullptr;
}

// An unknown code gives 0, just like a reply that is no echo. For a cube-root block, a count of 10
// gives 4 + 10 = 14 words, while 20 would give 24 and is held to 18.
int echoWords(const uint8_t *request)
{
    const uint16_t code = getWord(request, 1);
    const CommandInfo *c = commandInfo(code);
    if (!c)
        return 0;
    // The count in word 3 says how many table words follow the four.
    if (code == kCubeRootBlock)
        return std::min(c->echoWords + getWord(request, 3), kWords);
    return c->echoWords;
}

} // namespace frame
