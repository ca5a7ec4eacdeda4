// The parameter file: a file is taken whole or not at all, what is taken
// fits the panel or names its line, and what is written reads back the same.
#include "fuzz_check.h"

#include "core/paramformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    constexpr int kWords = 202;
    LineFault fault{};
    std::vector<int> lines;
    const std::optional<std::vector<uint16_t>> image = readNumberColumn(bytes, kWords, &fault, &lines);
    if (!image) {
        FUZZ_CHECK(fault.line >= 1);
        return 0;
    }
    FUZZ_CHECK(image->size() == size_t{kWords});
    FUZZ_CHECK(lines.size() == size_t{kWords});
    for (size_t i = 1; i < lines.size(); ++i)
        FUZZ_CHECK(lines[i] > lines[i - 1]);
    if (const std::optional<LineFault> misfit = checkParameterImage(image->data()))
        FUZZ_CHECK(misfit->line >= 1 && misfit->line <= kWords);

    const std::optional<std::vector<uint16_t>> back =
        readNumberColumn(writeNumberColumn(image->data(), kWords), kWords);
    FUZZ_CHECK(back && *back == *image);
    return 0;
}
