// The backup file: a file is taken whole or refused with a line; a value
// its control cannot show is named with its line, and written again the
// file reads back the same and shows no difference.
#include "fuzz_check.h"

#include "core/backupfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype lines = bytes.count('\n') + bytes.count('\r') + 1;
    LineFault fault{};
    const std::optional<backup::Backup> b = backup::parse(bytes, &fault);
    if (!b) {
        FUZZ_CHECK(fault.line >= 1 && fault.line <= lines);
        FUZZ_CHECK(!fault.reason.isEmpty());
    } else {
        // A value outside its control is taken and named with its line.
        FUZZ_CHECK(static_cast<qsizetype>(b->outOfRange.size()) == backup::outOfRangeValues(*b).size());
        for (const LineFault &f : b->outOfRange)
            FUZZ_CHECK(f.line >= 1 && f.line <= lines && !f.reason.isEmpty());
        const std::optional<backup::Backup> back = backup::parse(backup::write(*b), nullptr);
        FUZZ_CHECK(back);
        FUZZ_CHECK(back->ram == b->ram && back->eeprom == b->eeprom && back->factors == b->factors);
        FUZZ_CHECK(back->version == b->version);
        FUZZ_CHECK(back->attributes.has_value() == b->attributes.has_value());
        FUZZ_CHECK(backup::diffBackups(*b, *back).isEmpty());
        FUZZ_CHECK(backup::outOfRangeValues(*back) == backup::outOfRangeValues(*b));
    }
    LineFault paramFault{};
    if (const std::optional<backup::Image> image = backup::parseParameterFile(bytes, &paramFault))
        FUZZ_CHECK(!checkParameterImage(image->data()));
    else
        FUZZ_CHECK(paramFault.line >= 1);
    return 0;
}
