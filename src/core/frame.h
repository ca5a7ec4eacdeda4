// Frame codec of the sensor protocol: 18 big-endian 16-bit words, 36 bytes,
// no checksum and no terminator. Shared by the program and the simulated
// sensor, so both sides agree on the wire format by construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace frame
{

inline constexpr int kWords = 18;               // anzframe
inline constexpr int kBytes = 2 * kWords;       // 36 bytes on the wire
inline constexpr int kBufferBytes = 1024;       // szWriteBuf / szReadBuf
inline constexpr uint16_t kSync = 0x0055;       // word 0 of every request
inline constexpr uint16_t kReplyStart = 0x00AA; // word 0 of every reply
inline constexpr int kParaWords = 202;          // anzpara
inline constexpr int kRows = 31;                // anzVec
inline constexpr int kRowWords = 5;             // words of one teach-table row
inline constexpr int kGeneralWords = 16;        // general parameters
inline constexpr int kDataWords = 16;           // anzdata
inline constexpr uint16_t kCubeRootBase = 0x1700;
inline constexpr int kCubeRootEntries = 256;

// Command codes of the protocol.
enum Command : uint16_t {
    kWriteGeneral = 1,
    kWriteRow = 2,
    kReadGeneral = 3,
    kReadRow = 4,
    kDataRequest = 5,
    kStoreEeprom = 6,
    kVersion = 7,
    kLoadEeprom = 8,
    kWriteCalib = 30,
    kReadCalib = 31,
    kAutoSend = 50,
    kCubeRootStart = 180,
    kCubeRootBlock = 182,
};

// Positions of the words of a data reply (command 5): the current values,
// words 2 to 17. X, Y and INT carry s, i and M in the s/i modes.
namespace DataWord
{
inline constexpr int R = 2;
inline constexpr int G = 3;
inline constexpr int B = 4;
inline constexpr int X = 5;
inline constexpr int Y = 6;
inline constexpr int Int = 7;
inline constexpr int Colour = 8;
inline constexpr int RawR = 9;
inline constexpr int RawG = 10;
inline constexpr int RawB = 11;
inline constexpr int Temperature = 12;
inline constexpr int Group = 13;
inline constexpr int Trigger = 14;
inline constexpr int Frei14 = 15;
inline constexpr int Frei15 = 16;
inline constexpr int Frei16 = 17;
} // namespace DataWord

// Positions of the general parameters in the parameter image; a reply to
// command 3 carries them from word 2 (GeneralWord::kReplyOffset) on.
namespace GeneralWord
{
inline constexpr int Power = 0;
inline constexpr int Pmode = 1;
inline constexpr int Average = 2;
inline constexpr int Evalmode = 3;
inline constexpr int Hold = 4;
inline constexpr int Intlim = 5;
inline constexpr int Maxcolno = 6;
inline constexpr int Outmode = 7;
inline constexpr int Trigger = 8;
inline constexpr int Exteach = 9;
inline constexpr int Calcmode = 10;
inline constexpr int Dynwinlo = 11;
inline constexpr int Dynwinhi = 12;
inline constexpr int Colorgroup = 13;
inline constexpr int Frei15 = 14;
inline constexpr int Frei16 = 15;
inline constexpr int kReplyOffset = 2;
} // namespace GeneralWord

// A row write (command 2) and the reply to a row read (command 4): the row
// in word 2, its five words from word 3, its group after them.
namespace RowWord
{
inline constexpr int Row = 2;
inline constexpr int First = 3;
inline constexpr int Group = First + kRowWords;
} // namespace RowWord

// What each command is called and how much of its request the sensor's
// reply echoes: the one table the link monitor, the transactions and the
// command-line program all go by.
struct CommandInfo {
    uint16_t code;
    const char *name;  // short, for the monitor: "write row"
    const char *doing; // for a failure: "writing row %1" (%1 the row, where it has one)
    int echoWords;     // words 0.. of the request the reply repeats; 0: the reply is no echo
};
// nullptr for a code the protocol does not have.
const CommandInfo *commandInfo(uint16_t code);
// The words of `request` its reply must echo (0 when the reply is no
// echo); a cube-root block's echo reaches as far as its count says, never
// past the frame.
int echoWords(const uint8_t *request);

using Words = std::array<uint16_t, kWords>;

inline void putWord(uint8_t *buf, int word, uint16_t value)
{
    buf[2 * word] = static_cast<uint8_t>(value >> 8);
    buf[2 * word + 1] = static_cast<uint8_t>(value & 0xFF);
}

inline uint16_t getWord(const uint8_t *buf, int word)
{
    return static_cast<uint16_t>(buf[2 * word] << 8 | buf[2 * word + 1]);
}

// Whole-frame conversions.
void encode(const Words &words, uint8_t *out);
Words decode(const uint8_t *in);

// Index of word j of teach-table row r in the parameter image.
constexpr int rowWordIndex(int row, int j)
{
    return kGeneralWords + 6 * row + j;
}
// Index of the group word of row r in the parameter image.
constexpr int groupWordIndex(int row)
{
    return kGeneralWords + 6 * row + 5;
}

} // namespace frame
