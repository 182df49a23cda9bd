// Group commit: every post returns only once the batch holding it is written, with that
// batch's outcome, and no post is left waiting when batches hand over to the next writer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unordered_set>

#include "group_commit.h"

using namespace quellmir::leaderboard_server;

TEST(GroupCommit, EveryPostReturnsAfterItsOwnBatchWithItsOutcome) {
    std::mutex written_mutex;
    std::unordered_set<const PendingAdd*> written;
    std::atomic<long> posts_in_batches{0};
    // The writer fails odd scores, so each caller must get its own post's outcome.
    auto group = std::make_shared<GroupCommit>([&](const std::vector<PendingAdd*>& batch) {
        std::lock_guard lock(written_mutex);
        for (PendingAdd* p : batch) {
            p->ok = static_cast<long>(p->score) % 2 == 0;
            written.insert(p);
        }
        posts_in_batches += static_cast<long>(batch.size());
    });
    constexpr int kThreads = 16, kPosts = 3000;
    std::atomic<int> finished{0}, wrong{0};
    const std::string text = "x";
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t, group] {
            for (int i = 0; i < kPosts; ++i) {
                PendingAdd me(text, text, text, t + i, 0, 0);
                bool ok = group->submit(me);
                bool seen;
                {
                    std::lock_guard lock(written_mutex);
                    seen = written.erase(&me) == 1;
                }
                if (!seen || ok != ((t + i) % 2 == 0)) ++wrong;
            }
            ++finished;
        });
    }
    // A lost hand-over leaves posts waiting for ever: wait for all, with a generous limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (finished < kThreads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (finished < kThreads) {
        for (auto& th : threads) th.detach();
        FAIL() << "only " << finished.load() << " of " << kThreads << " threads finished: a post was never woken";
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(posts_in_batches.load(), long{kThreads} * kPosts);
    EXPECT_LT(group->batches(), long{kThreads} * kPosts) << "posts under way together share a batch";
}
