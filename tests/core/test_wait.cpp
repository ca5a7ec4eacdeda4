// The one wait helper: a wait ends at its time-out, not before, and waits
// nested through the event loop (a button pressed during a pause that
// starts a transfer) each keep their own time-out.
#include "core/deadline.h"
#include "core/link.h"
#include "core/wakelatency.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>

namespace
{

// Well above any scheduling delay: these bounds catch a wait that never
// ends or ends at the wrong one's time, they do not measure precision.
constexpr qint64 kSlackMs = 1500;

qint64 pausedMs(double seconds)
{
    QElapsedTimer clock;
    clock.start();
    PauseProcessingEvents(seconds);
    return clock.elapsed();
}

TEST(Wait, EndsAtItsTimeOutOrAsSoonAsDone)
{
    EXPECT_GE(pausedMs(0.030), 30);
    EXPECT_LT(pausedMs(0.030), 30 + kSlackMs);
    EXPECT_LT(pausedMs(0.0), kSlackMs);

    // Done from the start: no waiting at all.
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(WaitUntil([] { return true; }, 5.0));
    EXPECT_LT(clock.elapsed(), kSlackMs);
    EXPECT_FALSE(WaitUntil([] { return false; }, 0.01));
}

TEST(Wait, NestedWaitsKeepTheirOwnTimeOuts)
{
    struct Case {
        const char *what;
        double outer, inner;
    };
    const Case cases[] = {
        // The outer time-out passes during the inner wait: the outer wait
        // ends right after the inner one.
        {"inner outlasts outer", 0.030, 0.200},
        // The inner wait's end must not end the outer wait early.
        {"inner ends first", 0.200, 0.030},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qint64 innerMs = -1;
        QTimer::singleShot(5, [&] { innerMs = pausedMs(c.inner); });
        const qint64 outerMs = pausedMs(c.outer);
        ASSERT_GE(innerMs, 0) << "the inner wait ran inside the outer one";
        EXPECT_GE(innerMs, static_cast<qint64>(c.inner * 1000));
        EXPECT_GE(outerMs, static_cast<qint64>(c.outer * 1000));
        EXPECT_GE(outerMs, innerMs);
        EXPECT_LT(outerMs, static_cast<qint64>(std::max(c.outer, c.inner) * 1000) + kSlackMs);
    }
    // Waits after the nesting still end on their own.
    EXPECT_LT(pausedMs(0.020), 20 + kSlackMs);
}

TEST(WakeLatency, SetsTimersEarlyByALowQuantileOfTheLatestWakes)
{
    WakeLatency w;
    for (int i = 0; i < WakeLatency::kNeeded - 1; ++i)
        w.add(100000);
    EXPECT_EQ(w.advanceNs(), 0) << "too few wakes to go by";
    w.add(100000);
    EXPECT_EQ(w.advanceNs(), 100000);

    // 32 wakes of 1 to 32 us: the lowest eighth ends with the 5th, 5 us.
    WakeLatency spread;
    for (int us = 32; us >= 1; --us)
        spread.add(us * 1000);
    EXPECT_EQ(spread.advanceNs(), 5000);

    // Old wakes are forgotten: after a slow spell, fast wakes take over.
    for (int i = 0; i < WakeLatency::kKept; ++i)
        spread.add(20000);
    EXPECT_EQ(spread.advanceNs(), 20000);

    // A stall counts as the largest advance at most, a wake before its time
    // as none.
    WakeLatency odd;
    for (int i = 0; i < WakeLatency::kKept; ++i)
        odd.add(i % 2 ? 50000000 : -7);
    EXPECT_EQ(odd.advanceNs(), 0);
    for (int i = 0; i < WakeLatency::kKept; ++i)
        odd.add(50000000);
    EXPECT_EQ(odd.advanceNs(), WakeLatency::kMaxAdvanceNs);
}

TEST(Wait, NoPauseEndsBeforeItsTime)
{
    // Both kinds of pause are set early by what wakes have been taking; they
    // must still not end a nanosecond before their time, however often they
    // run: the one in the event loop and the one that blocks the thread.
    const auto nowNs = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
    };
    for (const bool blocking : {false, true}) {
        for (int i = 0; i < 60; ++i) {
            const double pause = (i % 3 + 1) * 0.001;
            const int64_t start = nowNs();
            if (blocking)
                SleepPrecisely(pause);
            else
                PauseProcessingEvents(pause);
            const int64_t took = nowNs() - start;
            ASSERT_GE(took, static_cast<int64_t>(pause * 1e9))
                << (blocking ? "blocking" : "in the loop") << " pause " << i;
        }
    }
}

} // namespace
