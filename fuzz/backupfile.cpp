// The backup file: a file is taken whole or refused with a line; what is
// taken fits the panel, and written again it reads back the same and
// shows no difference.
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
        FUZZ_CHECK(!checkParameterImage(b->ram.data()) && !checkParameterImage(b->eeprom.data()));
        const std::optional<backup::Backup> back = backup::parse(backup::write(*b), nullptr);
        FUZZ_CHECK(back);
        FUZZ_CHECK(back->ram == b->ram && back->eeprom == b->eeprom && back->factors == b->factors);
        FUZZ_CHECK(back->version == b->version);
        FUZZ_CHECK(back->attributes.has_value() == b->attributes.has_value());
        FUZZ_CHECK(backup::diffBackups(*b, *back).isEmpty());
    }
    LineFault paramFault{};
    if (const std::optional<backup::Image> image = backup::parseParameterFile(bytes, &paramFault))
        FUZZ_CHECK(!checkParameterImage(image->data()));
    else
        FUZZ_CHECK(paramFault.line >= 1);
    return 0;
}
