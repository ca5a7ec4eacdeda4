// The cube-root lookup table the sensor keeps at word address 0x1700, and
// its transfer.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

class Sensor;
struct TransferStop;

// Entry i: the cube root of 16 i, times 1000, truncated. The exponent is the
// double nearest to 1/3, slightly below it, so the perfect cubes come out
// one below the exact root (64 gives 3999): the sensor was built against
// these very values.
std::array<uint16_t, 256> CubeRootTable();
// Fills the sensor's data3rdRoot.
void Calc3rdRoot(Sensor &s);
void Calc3rdRoot(); // on CurrentSensor()

inline constexpr int kCubeRootBlockEntries = 14; // entries per frame
inline constexpr int kCubeRootBlocks = 19;       // 18 of 14 entries and one of 4
// Entries carried by block k.
constexpr int CubeRootBlockCount(int k)
{
    return k < kCubeRootBlocks - 1 ? kCubeRootBlockEntries : 256 - 14 * 18;
}

// How far a table transfer came, for the operator: the blocks before
// `stoppedAt` were echoed and are in the sensor, that one and those after
// it not.
struct CubeRootSent {
    int stoppedAt = kCubeRootBlocks; // -1 the start frame, a block, or kCubeRootBlocks for none
    QString reason;                  // why it stopped ("TIMEOUT", "echo differs"); empty when it did not
    bool complete() const { return stoppedAt == kCubeRootBlocks; }
    int entriesWritten() const; // of the 256, counted from the first
};

// Computes the table and writes it into the sensor: command 180 with the
// base address, a 0.2 s pause, then 19 blocks of command 182, every frame
// echo-checked; stops at the first missing or differing echo, the blocks
// before it staying written. Sets comecho.
CubeRootSent SendCubeRootTable(Sensor &s);
// How far the table came, from where its transaction (CubeRootTableWrite)
// stopped.
CubeRootSent CubeRootSentOf(const TransferStop &stop);
CubeRootSent SendCubeRootTable(); // on CurrentSensor()
// The same; `failedBlock`, when given, receives CubeRootSent::stoppedAt.
bool Send3rdRoot(Sensor &s, int *failedBlock = nullptr);
bool Send3rdRoot(int *failedBlock = nullptr); // on CurrentSensor()
