// The blocked ordered set against std::set: random inserts and erases across many blocks
// (splits), an erase-heavy stretch that empties most of it (blocks joining and going), and
// positions, keys at positions and pages checked against the model's order.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "ranked_set.h"

using quellmir::leaderboard_server::RankedSet;

namespace {

void expect_same(const RankedSet<int, std::less<int>>& got, const std::set<int>& want, std::mt19937& rng,
                 int step) {
    ASSERT_EQ(got.size(), want.size()) << "step " << step;
    std::vector<int> all;
    got.for_each_from(0, got.size() + 5, [&](int k) { all.push_back(k); });
    ASSERT_EQ(all, std::vector<int>(want.begin(), want.end())) << "step " << step;
    for (int probe = 0; probe < 20 && !all.empty(); ++probe) {
        size_t n = rng() % all.size();
        ASSERT_EQ(got.at(n), all[n]);
        ASSERT_EQ(got.order_of_key(all[n]), n);
        // A key between entries counts the entries before it.
        int absent = all[n] * 2 + 1;
        size_t before = static_cast<size_t>(std::lower_bound(all.begin(), all.end(), absent) - all.begin());
        ASSERT_EQ(got.order_of_key(absent), before);
        std::vector<int> page;
        got.for_each_from(n, 10, [&](int k) { page.push_back(k); });
        ASSERT_EQ(page, std::vector<int>(all.begin() + static_cast<ptrdiff_t>(n),
                                         all.begin() + static_cast<ptrdiff_t>(std::min(all.size(), n + 10))));
    }
}

}  // namespace

TEST(RankedSet, AgreesWithAnOrderedSetThroughGrowthAndEmptying) {
    std::mt19937 rng(5);
    RankedSet<int, std::less<int>> got;
    std::set<int> want;
    // Even keys only, so that odd probes fall between entries.
    auto key = [&] { return static_cast<int>(rng() % 40000) * 2; };
    for (int step = 0; step < 60000; ++step) {
        // Growing, then mostly erasing: the set passes through hundreds of blocks and back.
        bool grow = step < 40000 ? rng() % 4 != 0 : rng() % 10 == 0;
        int k = key();
        if (grow) {
            ASSERT_EQ(got.insert(k), want.insert(k).second) << "step " << step;
        } else {
            // Erase something present most of the time, else a key that may be absent.
            if (!want.empty() && rng() % 4 != 0) k = *want.lower_bound(k % (*want.rbegin() + 1));
            ASSERT_EQ(got.erase(k), want.erase(k) == 1) << "step " << step;
        }
        if (step % 2000 == 0) expect_same(got, want, rng, step);
    }
    expect_same(got, want, rng, -1);
    while (!want.empty()) {
        ASSERT_TRUE(got.erase(*want.begin()));
        want.erase(want.begin());
    }
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(got.order_of_key(7), 0u);
}

TEST(RankedSet, ASortedLoadIsTheSameAsInsertingOneByOne) {
    std::vector<int> keys;
    for (int i = 0; i < 5000; ++i) keys.push_back(i * 2);
    RankedSet<int, std::less<int>> loaded;
    loaded.assign_sorted(keys);
    std::set<int> want(keys.begin(), keys.end());
    std::mt19937 rng(3);
    expect_same(loaded, want, rng, 0);
    // Changes after the load land where they belong.
    ASSERT_TRUE(loaded.insert(4001));
    ASSERT_TRUE(loaded.erase(0));
    EXPECT_FALSE(loaded.insert(4001)) << "keys are distinct";
    EXPECT_FALSE(loaded.erase(0));
    want.insert(4001);
    want.erase(0);
    expect_same(loaded, want, rng, 1);
}
