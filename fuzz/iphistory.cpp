// IPComboBox.cfg: the history read is clean addresses that read back the
// same after writing.
#include "fuzz_check.h"

#include "core/connfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    bool damaged = false;
    const QStringList history = readIpHistory(bytes, &damaged);
    for (const QString &address : history) {
        FUZZ_CHECK(!address.isEmpty());
        FUZZ_CHECK(address.size() <= kAddressMax);
        for (QChar c : address)
            FUZZ_CHECK(c.unicode() >= 0x20);
    }
    bool again = true;
    FUZZ_CHECK(readIpHistory(writeIpHistory(history), &again) == history);
    FUZZ_CHECK(!again);
    return 0;
}
