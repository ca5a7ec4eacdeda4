// How the link takes the bytes of one reply from TCP as they come: into the
// reply buffer up to the reply's length and never beyond it; whatever comes
// behind a whole reply, or while no reply is awaited, is read and dropped,
// so that it cannot be taken for the next reply.
#pragma once

#include <cstdint>
#include <functional>

// `read(into, n)` reads at most n bytes as the transport does and returns
// how many (0 when nothing is there, negative on an error).
using TransportRead = std::function<long long(char *into, long long n)>;

struct ReplyTake {
    int due = 0;      // bytes of the reply still to come after this
    int lastRead = 0; // the result of the last read into the buffer
    long long dropped = 0;
};

// A reply of `size` bytes of which `due` are still to come, into `buffer`
// of `capacity` bytes. A wait that does not describe a reply fitting the
// buffer (due not in 1..size, size beyond capacity) takes nothing in.
ReplyTake takeReplyBytes(uint8_t *buffer, int capacity, int size, int due, const TransportRead &read);
