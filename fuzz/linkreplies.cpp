// The link's reading of a reply from TCP, short or long, as the bytes come
// in pieces: the reply is the first 36 bytes that came after the wait was
// armed, nothing is written beyond it, what comes behind it in the same
// read is dropped, and a wait that is not armed takes nothing in.
#include "fuzz_check.h"

#include "core/frame.h"
#include "core/replyread.h"

#include <algorithm>
#include <array>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t piece = 1 + data[0] % 48;
    // Mostly an armed wait for one frame; otherwise counters that describe
    // no reply that fits (after a serial wait, or none armed at all).
    const int modes[][2] = {
        {frame::kBytes, frame::kBytes}, {frame::kBytes, 0}, {frame::kBytes, -5}, {10, 20}, {2000, 2000},
        {frame::kBytes, frame::kBytes}};
    const int mode = data[1] % 6;
    const int waitSize = modes[mode][0];
    int due = modes[mode][1];
    const bool armed = due > 0 && waitSize >= due && waitSize <= 1024;
    const uint8_t *stream = data + 2;
    const size_t n = size - 2;

    constexpr uint8_t kUntouched = 0xA5;
    std::array<uint8_t, 1024> buffer;
    buffer.fill(kUntouched);
    size_t delivered = 0, taken = 0;
    long long dropped = 0;
    bool readError = false;
    // One data-ready a piece; within it the transport hands out what came
    // in reads of at most the size asked for, and once an error.
    for (size_t at = 0; at < n; at += piece) {
        const size_t end = std::min(n, at + piece);
        size_t pos = at;
        const bool failOnce = !readError && stream[at] == 0xEE;
        const int before = due;
        const ReplyTake t = takeReplyBytes(buffer.data(), static_cast<int>(buffer.size()), waitSize, due,
                                           [&](char *into, long long want) -> long long {
                                               if (failOnce && !readError) {
                                                   readError = true;
                                                   return -1;
                                               }
                                               const size_t k = std::min<size_t>(static_cast<size_t>(want), end - pos);
                                               std::memcpy(into, stream + pos, k);
                                               pos += k;
                                               return static_cast<long long>(k);
                                           });
        FUZZ_CHECK(t.due <= before);
        FUZZ_CHECK(armed ? t.due >= 0 : t.due == before);
        taken += static_cast<size_t>(before - t.due);
        dropped += t.dropped;
        delivered += pos - at;
        // Once the reply is whole, the rest of the piece is gone too, unless
        // the read failed.
        if (t.due <= 0 && !(failOnce && readError && pos == at))
            FUZZ_CHECK(pos == end);
        due = t.due;
        // The rest of a piece cut short by an error is lost with it, as the
        // socket drops it; the model does likewise.
    }
    FUZZ_CHECK(static_cast<long long>(taken) + dropped == static_cast<long long>(delivered));
    if (!armed) {
        FUZZ_CHECK(taken == 0);
        FUZZ_CHECK(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == kUntouched; }));
        return 0;
    }
    FUZZ_CHECK(taken <= static_cast<size_t>(waitSize));
    FUZZ_CHECK(std::all_of(buffer.begin() + waitSize, buffer.end(), [](uint8_t b) { return b == kUntouched; }));
    if (!readError) {
        // Read in one go or in pieces, the reply is the bytes that came first.
        FUZZ_CHECK(taken == std::min(n, static_cast<size_t>(waitSize)));
        FUZZ_CHECK(std::memcmp(buffer.data(), stream, taken) == 0);
    }
    return 0;
}
