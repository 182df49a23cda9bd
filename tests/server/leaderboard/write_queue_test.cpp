// Group commit on the writer's thread: every post completes only after the batch holding it is
// written, with that post's own outcome, and none is left unanswered.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <unordered_set>

#include "write_queue.h"

using namespace quellmir::leaderboard_server;

// Sixteen threads each send a post and wait for its answer before sending the next, so posts from
// different threads can meet in one batch. The score t + i decides the outcome: for t = 3 and i =
// 4 it is 7, which is odd, so the writer sets ok to false and the caller expects false.
TEST(WriteQueue, EveryPostCompletesAfterItsOwnBatchWithItsOutcome) {
    // Guards `written`, which the writer fills while the answers look in it.
    std::mutex written_mutex;
    std::unordered_set<std::string> written;
    std::atomic<long> posts_in_batches{0};
    // The writer fails odd scores, so each caller must get its own post's outcome.
    WriteQueue queue([&](std::vector<PendingAdd>& batch) {
        std::lock_guard lock(written_mutex);
        for (PendingAdd& p : batch) {
            p.ok = static_cast<long>(p.score) % 2 == 0;
            written.insert(p.uuid);
        }
        posts_in_batches += static_cast<long>(batch.size());
    });
    constexpr int kThreads = 16, kPosts = 3000;
    std::atomic<int> finished{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                std::string uuid = std::to_string(t) + ":" + std::to_string(i);
                std::mutex m;
                std::condition_variable cv;
                // Stays -1 until the answer comes, then holds 1 for a right answer or 0 for a
                // wrong one. Waiting for state >= 0 therefore ignores spurious wake-ups.
                int state = -1;
                queue.submit(PendingAdd{"g", uuid, "n", static_cast<double>(t + i), 0, 0, [&](bool ok) {
                                            bool seen;
                                            {
                                                // Released before m is taken, so the two locks are
                                                // not held together.
                                                std::lock_guard lock(written_mutex);
                                                seen = written.count(uuid) == 1;
                                            }
                                            std::lock_guard lock(m);
                                            state = seen && ok == ((t + i) % 2 == 0);
                                            // Notified with m still held: the waiting thread
                                            // cannot return from its wait, and so destroy cv,
                                            // until this callback has let go of the lock.
                                            cv.notify_one();
                                        }});
                std::unique_lock lock(m);
                if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return state >= 0; })) {
                    // A thread that gives up here also skips ++finished, so a missing answer shows
                    // in both counts.
                    ++wrong;
                    return;  // never answered
                }
                // Zero means that the post was answered before its batch was written, or with
                // another outcome than its score calls for.
                if (state == 0) ++wrong;
            }
            ++finished;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(finished.load(), kThreads) << "a post was never answered";
    EXPECT_EQ(wrong.load(), 0);
    // 16 * 3000 = 48000. The total of batch sizes also shows a post written twice, which the set
    // of identifiers would hide.
    EXPECT_EQ(posts_in_batches.load(), long{kThreads} * kPosts);
    EXPECT_LT(queue.batches(), long{kThreads} * kPosts) << "posts under way together share a batch";
}

// The inner block ends by destroying the queue while posts may still be waiting. The count is read
// only after that, so it reaches 500 only if the destructor returns with every post answered.
TEST(WriteQueue, StoppingWritesWhatIsQueued) {
    std::atomic<int> answered{0};
    {
        WriteQueue queue([&](std::vector<PendingAdd>& batch) {
            for (PendingAdd& p : batch) p.ok = true;
        });
        for (int i = 0; i < 500; ++i)
            queue.submit(PendingAdd{"g", "u", "n", 1, 0, 0, [&](bool ok) { answered += ok; }});
    }
    EXPECT_EQ(answered.load(), 500);
}

// The server hands a batch's answers out together: every answer runs inside the scope, one
// scope per batch.
TEST(WriteQueue, EachBatchIsAnsweredInsideOneScope) {
    std::atomic<int> scopes{0}, inside{0}, outside{0};
    // Set only around answer_all, so each answer can tell whether it runs inside the scope.
    std::atomic<bool> in_scope{false};
    std::atomic<int> answered{0};
    long batches = 0;
    {
        WriteQueue queue([&](std::vector<PendingAdd>& batch) {
            for (PendingAdd& p : batch) p.ok = true;
        });
        // Installed before the first post, as an answer given without the scope would count as
        // outside.
        queue.set_answer_scope([&](const std::function<void()>& answer_all) {
            ++scopes;
            in_scope = true;
            answer_all();
            in_scope = false;
        });
        for (int i = 0; i < 2000; ++i)
            queue.submit(PendingAdd{"g", "u", "n", 1, 0, 0, [&](bool ok) {
                                        // The conditional picks one of the two counters, and the
                                        // increment applies to the one picked.
                                        ++(in_scope ? inside : outside);
                                        answered += ok;
                                    }});
        // Waits up to about 60 s (6000 times 10 ms), because batches() has to be read while the
        // queue still exists.
        for (int i = 0; i < 6000 && answered < 2000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        batches = queue.batches();
    }
    EXPECT_EQ(answered.load(), 2000);
    EXPECT_EQ(inside.load(), 2000);
    EXPECT_EQ(outside.load(), 0);
    EXPECT_EQ(scopes.load(), batches);
}

// Several writers: one held up in its batch does not hold up the posts queued behind it (an
// idle writer takes them), and every post is still answered once, after its own batch, with
// its own outcome.
TEST(WriteQueue, SeveralWritersOverlapAndEachPostIsAnsweredOnce) {
    // Guards `holding` and `other_wrote`, which all the writers and the test's own thread share.
    std::mutex m;
    std::condition_variable cv;
    bool holding = false, other_wrote = false;
    std::atomic<int> wrong{0};
    std::array<std::atomic<long>, 3> by_writer{};
    std::atomic<long> answers{0};
    std::atomic<int> first_two{0};
    constexpr int kThreads = 8, kPosts = 400;
    {
        WriteQueue queue(
            [&](size_t writer, std::vector<PendingAdd>& batch) {
                // at() throws for an index past 2, so the three writers have to be numbered 0 to
                // 2.
                ++by_writer.at(writer);
                const bool hold = batch.size() == 1 && batch[0].uuid == "held";
                // Waiting on cv gives up m, which lets another writer enter this callback while
                // the held one sleeps.
                std::unique_lock lock(m);
                if (hold) {
                    // Written only once another writer has written the post queued behind it.
                    holding = true;
                    cv.notify_all();
                    // The limit turns a queue that never overlaps its writers into a failed test
                    // rather than a hang.
                    if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return other_wrote; })) ++wrong;
                } else if (holding) {
                    other_wrote = true;
                    cv.notify_all();
                }
                for (PendingAdd& p : batch) p.ok = static_cast<long>(p.score) % 2 == 0;
            },
            3);
        // Scores 2 and 4 are both even, so each of the first two posts adds one to first_two.
        queue.submit(PendingAdd{"g", "held", "n", 2, 0, 0, [&](bool ok) { first_two += ok; }});
        {
            // The second post is sent only once the first is held in its batch, so the two cannot
            // share one.
            std::unique_lock lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return holding; }));
        }
        queue.submit(PendingAdd{"g", "behind", "n", 4, 0, 0, [&](bool ok) { first_two += ok; }});
        {
            std::unique_lock lock(m);
            EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return other_wrote; }))
                << "the post queued behind a held batch waited for it";
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPosts; ++i) {
                    std::mutex pm;
                    std::condition_variable pcv;
                    int calls = 0;
                    bool outcome = false;
                    queue.submit(PendingAdd{"g", std::to_string(t), "n", static_cast<double>(t + i), 0, 0,
                                            [&](bool ok) {
                                                // Counted before the waiting thread is woken, so the
                                                // total is complete for every post a thread has seen
                                                // answered.
                                                ++answers;
                                                std::lock_guard lock(pm);
                                                ++calls;
                                                outcome = ok;
                                                pcv.notify_one();
                                            }});
                    std::unique_lock lock(pm);
                    if (!pcv.wait_for(lock, std::chrono::seconds(60), [&] { return calls > 0; }) ||
                        outcome != ((t + i) % 2 == 0)) {
                        ++wrong;
                        return;
                    }
                }
            });
        }
        for (auto& th : threads) th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(first_two.load(), 2);
    // 8 * 400 = 3200. The first two posts count in first_two instead, and a repeated answer would
    // push this total too high.
    EXPECT_EQ(answers.load(), long{kThreads} * kPosts) << "each post answered exactly once";
    int writers_used = 0;
    for (auto& n : by_writer) writers_used += n > 0;
    // The held batch and the one written meanwhile need two writers; the third may get no batch at
    // all.
    EXPECT_GE(writers_used, 2);
}
