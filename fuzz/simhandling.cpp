// The simulated sensor's handling of requests, one after another: a write
// is echoed and reads back the same, a read answers with what the memory
// holds and changes nothing, a row or table address beyond the memory
// changes nothing, the EEPROM and the RAM copy each other only when told,
// and a command the sensor does not know is echoed and changes nothing.
#include "fuzz_check.h"

#include "simulator.h"

#include <QCoreApplication>

#include <algorithm>

namespace
{

// What the checks compare before and after a request. The defaulted equality covers all four
// parts, so "changes nothing" is one comparison. The auto-send state is not among them and needs
// checks of its own.
struct Memory {
    sim::Image ram, eeprom;
    sim::Factors factors;
    sim::CubeTable table;
    bool operator==(const Memory &) const = default;
};

// Returns copies, so a snapshot keeps its values while the simulator goes on answering.
Memory memoryOf(sim::Simulator &s)
{
    return {s.ram(), s.eeprom(), s.factors(), s.cubeTable()};
}

frame::Words request(uint16_t command, uint16_t w2 = 0)
{
    frame::Words w{};
    w[0] = frame::kSync;
    w[1] = command;
    w[2] = w2;
    return w;
}

frame::Words echoOf(frame::Words w)
{
    w[0] = frame::kReplyStart;
    return w;
}

// One simulator serves every input of the process, so each run must first put its state back. The
// application is built before the simulator and so outlives it; argc and argv are static because
// QCoreApplication needs them for its whole life.
sim::Simulator &sensor()
{
    static int argc = 1;
    static char name[] = "fuzz_simhandling";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static sim::Simulator s(7);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    sim::Simulator &s = sensor();
    // Taken once, on the first input and before any request is answered; later inputs start from
    // this same memory.
    static const Memory powerOn = memoryOf(s);
    s.ram() = powerOn.ram;
    s.eeprom() = powerOn.eeprom;
    s.factors() = powerOn.factors;
    s.cubeTable() = powerOn.table;
    // Auto-send lies outside the snapshot, so a request with word 2 zero turns it off.
    s.answer(request(frame::kAutoSend, 0));

    // Memory carries over from frame to frame within one input; a tail shorter than a frame is
    // ignored.
    for (size_t at = 0; at + frame::kBytes <= size; at += frame::kBytes) {
        frame::Words w = frame::decode(data + at);
        // The commands the sensor knows come up often; others stay possible.
        if (w[0] % 4 != 0)
            w[1] =
                static_cast<uint16_t>(std::array<int, 14>{1, 2, 3, 4, 5, 6, 7, 8, 30, 31, 50, 180, 182, 99}[w[1] % 14]);
        // Only now may the first word be overwritten, as it chose the command above: with w[0] = 5
        // and w[1] = 20, 5 % 4 is 1, so entry 20 % 14 = 6 makes the command 7.
        w[0] = frame::kSync;
        const Memory before = memoryOf(s);
        const sim::Simulator::Answer a = s.answer(w);
        const Memory after = memoryOf(s);
        const uint16_t cmd = w[1];

        if (cmd == frame::kVersion) {
            FUZZ_CHECK(a.version && !a.words);
            FUZZ_CHECK(s.versionText().size() == frame::kBytes);
            FUZZ_CHECK(after == before);
            continue;
        }
        FUZZ_CHECK(!a.version);
        if (cmd == frame::kAutoSend) {
            FUZZ_CHECK(!a.words && after == before);
            FUZZ_CHECK(s.autoSend() == (w[2] != 0));
            continue;
        }
        // Must hold before the words are dereferenced below.
        FUZZ_CHECK(a.words.has_value());
        const frame::Words &r = *a.words;
        FUZZ_CHECK(r[0] == frame::kReplyStart);
        FUZZ_CHECK(r[1] == cmd);
        switch (cmd) {
        case frame::kReadGeneral:
            FUZZ_CHECK(after == before);
            FUZZ_CHECK(std::equal(r.begin() + 2, r.end(), after.ram.begin()));
            break;
        case frame::kReadRow:
            FUZZ_CHECK(after == before);
            FUZZ_CHECK(r[2] == w[2]);
            // The bound is inclusive: a row carries kRowWords + 1 words. For a row beyond the
            // table they must all be zero.
            for (int j = 0; j <= frame::kRowWords; ++j)
                FUZZ_CHECK(r[static_cast<size_t>(3 + j)] ==
                           (w[2] < frame::kRows ? after.ram[static_cast<size_t>(frame::rowWordIndex(w[2], j))] : 0));
            break;
        case frame::kReadCalib:
            FUZZ_CHECK(after == before);
            FUZZ_CHECK(r[2] == after.factors[0] && r[3] == after.factors[1] && r[4] == after.factors[2]);
            break;
        case frame::kDataRequest: FUZZ_CHECK(after == before); break;
        default: {
            // Every other request is echoed whole.
            FUZZ_CHECK(r == echoOf(w));
            // A model of the one change the command may make. An unknown command or a row out of
            // range leaves it equal to the memory before.
            Memory expected = before;
            if (cmd == frame::kWriteGeneral) {
                std::copy(w.begin() + 2, w.end(), expected.ram.begin());
                // Asked after the second snapshot was taken, so this read cannot affect the
                // comparison at the end.
                const sim::Simulator::Answer back = s.answer(request(frame::kReadGeneral));
                FUZZ_CHECK(back.words && std::equal(w.begin() + 2, w.end(), back.words->begin() + 2));
            } else if (cmd == frame::kWriteRow && w[2] < frame::kRows) {
                for (int j = 0; j <= frame::kRowWords; ++j)
                    expected.ram[static_cast<size_t>(frame::rowWordIndex(w[2], j))] = w[static_cast<size_t>(3 + j)];
                const sim::Simulator::Answer back = s.answer(request(frame::kReadRow, w[2]));
                FUZZ_CHECK(back.words &&
                           std::equal(w.begin() + 3, w.begin() + 3 + frame::kRowWords + 1, back.words->begin() + 3));
            } else if (cmd == frame::kStoreEeprom) {
                expected.eeprom = before.ram;
            } else if (cmd == frame::kLoadEeprom) {
                expected.ram = before.eeprom;
            } else if (cmd == frame::kWriteCalib) {
                expected.factors = {w[2], w[3], w[4]};
            } else if (cmd == frame::kCubeRootBlock) {
                // The count comes from the input, so it is capped at the words left behind the
                // four leading ones.
                const int count = std::min<int>(w[3], frame::kWords - 4);
                for (int j = 0; j < count; ++j) {
                    // Held as int so that 65535 + 1 gives 65536 and does not wrap to 0. Each
                    // address is tested alone, so a block across an edge changes just the entries
                    // inside.
                    const int address = w[2] + j;
                    if (address >= frame::kCubeRootBase && address < frame::kCubeRootBase + frame::kCubeRootEntries)
                        expected.table[static_cast<size_t>(address - frame::kCubeRootBase)] =
                            w[static_cast<size_t>(4 + j)];
                }
            }
            FUZZ_CHECK(after == expected);
        }
        }
    }
    return 0;
}
