/*
 * Keeps recent wakes in a ring and picks a low quantile of them as the advance.
 */
#include "core/wakelatency.h"

#include <algorithm>

void WakeLatency::add(int64_t latencyNs)
{
    kept_[static_cast<size_t>(next_)] = std::clamp<int64_t>(latencyNs, 0, kMaxAdvanceNs);
    next_ = (next_ + 1) % kKept;
    count_ = std::min(count_ + 1, kKept);
    if (count_ < kNeeded) {
        advanceNs_ = 0;
        return;
    }
    // nth_element reorders its range; kept_ must stay in arrival order so next_ overwrites the
    // oldest.
    std::array<int64_t, kKept> sorted = kept_;
    const auto end = sorted.begin() + count_;
    const auto quantile = sorted.begin() + count_ / 8;
    std::nth_element(sorted.begin(), quantile, end);
    advanceNs_ = *quantile;
}
