// The attribute file: what a file does not provide stays as it was, names
// stay printable and short, and what is written reads back the same.
#include "fuzz_check.h"

#include "core/attrfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Made once: 31 formatted names at every input cost as much as the
    // reading under test.
    static const attrfile::Attributes before = [] {
        attrfile::Attributes b;
        for (int i = 0; i < kIndicatorColours; ++i)
            b.colours[static_cast<size_t>(i)] = 0x010101 * i;
        for (int k = 0; k < attrfile::kRowNames; ++k)
            b.names[static_cast<size_t>(k)] = QStringLiteral("row %1").arg(k);
        return b;
    }();

    attrfile::Attributes a = before;
    const attrfile::ReadReport report = attrfile::decode(bytes, &a);
    FUZZ_CHECK(report.colours >= 0 && report.colours <= kIndicatorColours);
    FUZZ_CHECK(report.names >= 0 && report.names <= attrfile::kRowNames);
    // A colour line that is no number is skipped; names are taken in order.
    int changed = 0;
    for (int i = 0; i < kIndicatorColours; ++i)
        changed += a.colours[static_cast<size_t>(i)] != before.colours[static_cast<size_t>(i)];
    FUZZ_CHECK(changed <= report.colours);
    for (int k = report.names; k < attrfile::kRowNames; ++k)
        FUZZ_CHECK(a.names[static_cast<size_t>(k)] == before.names[static_cast<size_t>(k)]);
    for (const QString &name : a.names) {
        FUZZ_CHECK(name.size() <= attrfile::kNameMax);
        for (QChar c : name)
            FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7F);
    }

    attrfile::Attributes back;
    const attrfile::ReadReport again = attrfile::decode(attrfile::encode(a), &back);
    FUZZ_CHECK(again.complete());
    FUZZ_CHECK(back.colours == a.colours && back.names == a.names);
    return 0;
}
