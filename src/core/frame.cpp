#include "core/frame.h"

namespace frame {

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

} // namespace frame
