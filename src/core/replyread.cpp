/*
 * Fills the reply buffer as far as the transport delivers, then drains surplus bytes once the
 * reply is whole or none is awaited.
 */
#include "core/replyread.h"

ReplyTake takeReplyBytes(uint8_t *buffer, int capacity, int size, int due, const TransportRead &read)
{
    ReplyTake t;
    t.due = due;
    const bool awaited = due > 0 && size >= due && size <= capacity;
    while (awaited && t.due > 0) {
        // With size 20 and due 12, writing resumes at byte 8.
        const int offset = size - t.due;
        t.lastRead = static_cast<int>(read(reinterpret_cast<char *>(buffer) + offset, t.due));
        if (t.lastRead <= 0)
            break; // the rest comes with the next data-ready
        t.due -= t.lastRead;
    }
    if (!awaited || t.due <= 0) {
        char scratch[1024];
        for (long long n; (n = read(scratch, sizeof scratch)) > 0;)
            t.dropped += n;
    }
    return t;
}
