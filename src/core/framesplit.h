// Cuts the bytes a sensor sends on its own into data frames. Pure: it
// looks at a buffer and says what it holds; the caller keeps the rest for
// the next read.
#pragma once

#include "core/frame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace framesplit
{

struct Result {
    std::vector<frame::Words> frames; // whole data frames, in order of arrival
    size_t consumed = 0;              // bytes used up: frames and skipped garbage
    size_t skipped = 0;               // garbage bytes among them
};

// A data frame starts with the reply word 0x00AA. Bytes that cannot start
// one are skipped up to the next place where a whole data frame, or the
// beginning of one at the end of the buffer, begins; that beginning is
// not consumed, so the caller keeps it for the next read.
Result split(const uint8_t *data, size_t size);

} // namespace framesplit
