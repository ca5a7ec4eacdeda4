#include "core/framesplit.h"

namespace framesplit
{

namespace
{

// Whether the `n` bytes at `p` could be the first bytes of a data frame.
bool couldStartFrame(const uint8_t *p, size_t n)
{
    const uint8_t start[2] = {static_cast<uint8_t>(frame::kReplyStart >> 8),
                              static_cast<uint8_t>(frame::kReplyStart & 0xFF)};
    for (size_t i = 0; i < n && i < 2; ++i)
        if (p[i] != start[i])
            return false;
    return true;
}

} // namespace

Result split(const uint8_t *data, size_t size)
{
    Result r;
    size_t pos = 0;
    while (size - pos >= static_cast<size_t>(frame::kBytes)) {
        if (couldStartFrame(data + pos, 2)) {
            r.frames.push_back(frame::decode(data + pos));
            pos += frame::kBytes;
        } else {
            ++pos;
            ++r.skipped;
        }
    }
    // Fewer bytes than a frame are left: keep them only from where a frame
    // may be beginning.
    while (pos < size && !couldStartFrame(data + pos, size - pos)) {
        ++pos;
        ++r.skipped;
    }
    r.consumed = pos;
    return r;
}

} // namespace framesplit
