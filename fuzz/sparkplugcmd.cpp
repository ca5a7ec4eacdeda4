// What a broker hands a Sparkplug node: a command payload and a primary
// host's state. The first byte says which; the reading never fails on
// junk, a command names one reason or metric per metric it holds, and a
// rebirth is asked only by a metric of that name.
#include "fuzz_check.h"

#include "cli/sparkplug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
    if (data[0] & 1) {
        const sparkplug::HostState s = sparkplug::parseHostState(bytes);
        if (!s.ok)
            FUZZ_CHECK(!s.online && s.timestamp == 0);
        return 0;
    }
    const sparkplug::NodeCommand c = sparkplug::parseNodeCommand(bytes);
    bool ok = false;
    const QStringList names = sparkplug::commandMetricNames(bytes, &ok);
    FUZZ_CHECK(ok == c.ok);
    if (!c.ok) {
        FUZZ_CHECK(!c.rebirth && c.others.isEmpty());
        return 0;
    }
    // Each metric is either the rebirth asked for or one of the others.
    FUZZ_CHECK(c.rebirth == (names.size() > c.others.size()));
    if (c.rebirth)
        FUZZ_CHECK(names.contains(QString::fromLatin1(sparkplug::kRebirthMetric)));
    for (const QString &name : names)
        FUZZ_CHECK(!name.isEmpty());
    return 0;
}
