// Frame codec of the sensor protocol: 18 big-endian 16-bit words, 36 bytes,
// no checksum and no terminator. Shared by the program and the simulated
// sensor, so both sides agree on the wire format by construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace frame {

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
constexpr int rowWordIndex(int row, int j) { return kGeneralWords + 6 * row + j; }
// Index of the group word of row r in the parameter image.
constexpr int groupWordIndex(int row) { return kGeneralWords + 6 * row + 5; }

} // namespace frame
