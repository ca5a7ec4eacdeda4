// ComSettings.cfg: whatever the file holds, the settings read are ones the
// connection panel can show, and they survive their own round trip.
#include "fuzz_check.h"

#include "core/connfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    ComSettings defaults;
    defaults.address = QStringLiteral("192.168.0.10");
    defaults.portText = QStringLiteral("5000");
    bool damaged = false;
    const ComSettings s = readComSettings(bytes, defaults, &damaged);
    FUZZ_CHECK(s.protocol <= 1);
    FUZZ_CHECK(s.address.size() <= kAddressMax);
    FUZZ_CHECK(s.portText.size() <= kPortTextMax);
    for (const QString &field : {s.address, s.portText, s.device})
        for (QChar c : field)
            FUZZ_CHECK(c.unicode() >= 0x20);

    bool again = true;
    const ComSettings back = readComSettings(writeComSettings(s), {}, &again);
    FUZZ_CHECK(!again);
    FUZZ_CHECK(back.protocol == s.protocol && back.port == s.port && back.address == s.address &&
               back.portText == s.portText && back.device == s.device);
    return 0;
}
