// How long the kernel's timer wakes have taken lately, and so how early a
// timer may be set for most wakes still to come after their deadline.
#pragma once

#include <array>
#include <cstdint>

class WakeLatency
{
  public:
    // The latest wakes kept; fewer than kNeeded say nothing yet.
    static constexpr int kKept = 32;
    static constexpr int kNeeded = 8;
    // Beyond this a wake is a stall of the machine, not its usual latency;
    // setting timers that much early would only add second wakes.
    static constexpr int64_t kMaxAdvanceNs = 500000;

    // One wake, this many nanoseconds after the time the timer was set for.
    void add(int64_t latencyNs);
    // How early to set a timer: the lowest eighth of the latencies kept
    // ends here (the 5th lowest of 32), so about one wake in eight still
    // comes early and needs a second one.
    int64_t advanceNs() const { return advanceNs_; }

  private:
    std::array<int64_t, kKept> kept_{};
    int count_ = 0;
    int next_ = 0;
    int64_t advanceNs_ = 0;
};
