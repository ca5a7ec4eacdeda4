// Reading a record file back: every line is a sample, a header, blank or
// counted as damaged; the columns stay of one length; the reasons kept name
// lines of the file in their order.
#include "fuzz_check.h"

#include "core/recordreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const record::Recording r = record::parseRecording(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    for (const auto &column : r.values)
        FUZZ_CHECK(column.size() == r.time.size());
    // The group and the trigger: one per sample in the CSV of watch, none otherwise.
    FUZZ_CHECK(r.group.size() == (r.extra ? r.time.size() : 0));
    FUZZ_CHECK(r.trigger.size() == r.group.size());
    FUZZ_CHECK(static_cast<qint64>(r.time.size()) + r.damaged <= r.lines);
    FUZZ_CHECK(r.damage.size() <= static_cast<size_t>(record::kDamageShown));
    FUZZ_CHECK(static_cast<qint64>(r.damage.size()) == std::min<qint64>(r.damaged, record::kDamageShown));
    for (size_t i = 0; i < r.damage.size(); ++i) {
        FUZZ_CHECK(r.damage[i].line >= 1 && r.damage[i].line <= r.lines);
        FUZZ_CHECK(i == 0 || r.damage[i].line > r.damage[i - 1].line);
        FUZZ_CHECK(!r.damage[i].reason.isEmpty());
    }
    FUZZ_CHECK(r.damaged == 0 || !record::damageSummary(r).isEmpty());
    return 0;
}
