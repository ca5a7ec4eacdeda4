// The simulated sensor's request parser: every request it takes starts with
// the sync word, nothing it keeps is a whole request, and a stream fed in
// two pieces yields the same requests as fed at once.
#include "fuzz_check.h"

#include "simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t cut = data[0] % size;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));

    QByteArray whole = stream;
    const QList<frame::Words> atOnce = sim::takeRequests(whole);
    for (const frame::Words &w : atOnce)
        FUZZ_CHECK(w[0] == frame::kSync);
    FUZZ_CHECK(whole.size() < frame::kBytes);
    FUZZ_CHECK(whole.isEmpty() || whole == QByteArray(1, '\0') || whole.startsWith(QByteArray("\x00\x55", 2)));

    QByteArray pieces = stream.left(static_cast<qsizetype>(cut));
    QList<frame::Words> inTwo = sim::takeRequests(pieces);
    pieces += stream.mid(static_cast<qsizetype>(cut));
    inTwo += sim::takeRequests(pieces);
    FUZZ_CHECK(inTwo == atOnce);
    FUZZ_CHECK(pieces == whole);
    return 0;
}
