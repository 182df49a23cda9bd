// How long a loop lets relayed state wait, against how busy the loop has been.
#include <gtest/gtest.h>

#include "flush_pace.h"

namespace quellmir::server {
namespace {

constexpr int64_t kTick = 100'000'000;  // the loop samples every 100 ms

int settled(int base, double busy) {
    FlushPace p(base);
    for (int i = 0; i < 20; ++i) p.sample(static_cast<int64_t>(busy * kTick), kTick);
    return p.interval_ms();
}

TEST(FlushPace, TheWaitGrowsWithABusyLoopToOneAndAHalfTimes) {
    struct Case {
        int base;
        double busy;
        int want;
    } cases[] = {
        {10, 0.0, 10}, {10, 0.5, 10}, {10, 0.8, 13},
        {10, 1.0, 15}, {10, 3.0, 15},  // more CPU than wall time (a sample across a migration) counts as full
        {20, 1.0, 30}, {0, 1.0, 0},    // 0: written at the end of the round, busy or not
    };
    for (const Case& c : cases)
        EXPECT_EQ(settled(c.base, c.busy), c.want) << "base " << c.base << " busy " << c.busy;
}

TEST(FlushPace, OneBusyMomentDoesNotSwingItAndBadSamplesAreIgnored) {
    FlushPace p(10);
    for (int i = 0; i < 20; ++i) p.sample(kTick / 10, kTick);
    p.sample(kTick, kTick);
    EXPECT_LE(p.interval_ms(), 11) << "one full sample after quiet ones barely moves it";
    p.sample(kTick, 0);
    p.sample(-1, kTick);
    EXPECT_EQ(p.interval_ms(), 10);
    for (int i = 0; i < 20; ++i) p.sample(kTick, kTick);
    EXPECT_EQ(p.interval_ms(), 15);
    for (int i = 0; i < 20; ++i) p.sample(0, kTick);
    EXPECT_EQ(p.interval_ms(), 10) << "and back once the load is gone";
}

}  // namespace
}  // namespace quellmir::server
