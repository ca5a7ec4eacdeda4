// The triggered recording's frame splitter: it accounts for every byte,
// every frame it yields is a data frame, what it leaves is too short to be
// one, and a stream cut anywhere yields the same frames as read at once.
#include "fuzz_check.h"

#include "core/framesplit.h"

#include <vector>

namespace
{

// Reads `bytes` in pieces of at most `piece` bytes, as the transport
// would, keeping what the splitter leaves for the next read.
std::vector<frame::Words> readInPieces(const uint8_t *bytes, size_t size, size_t piece)
{
    std::vector<frame::Words> frames;
    std::vector<uint8_t> pending;
    for (size_t at = 0; at < size; at += piece) {
        pending.insert(pending.end(), bytes + at, bytes + std::min(size, at + piece));
        const framesplit::Result r = framesplit::split(pending.data(), pending.size());
        FUZZ_CHECK(r.consumed <= pending.size());
        FUZZ_CHECK(r.skipped <= r.consumed);
        FUZZ_CHECK(r.consumed == r.skipped + r.frames.size() * frame::kBytes);
        frames.insert(frames.end(), r.frames.begin(), r.frames.end());
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(r.consumed));
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    const uint8_t *stream = data + 1;
    const size_t n = size - 1;

    const framesplit::Result once = framesplit::split(stream, n);
    FUZZ_CHECK(once.consumed <= n);
    FUZZ_CHECK(once.consumed == once.skipped + once.frames.size() * frame::kBytes);
    for (const frame::Words &w : once.frames)
        FUZZ_CHECK(w[0] == frame::kReplyStart);
    // Whatever is left cannot hold a whole frame the splitter would take.
    const framesplit::Result rest = framesplit::split(stream + once.consumed, n - once.consumed);
    FUZZ_CHECK(rest.frames.empty());

    FUZZ_CHECK(readInPieces(stream, n, piece) == once.frames);
    return 0;
}
