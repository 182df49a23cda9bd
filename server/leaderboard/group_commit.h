#pragma once
// Group commit for one writing connection: whoever finds no write under way writes everything
// queued so far as one batch, and the others wait for it. Each caller returns only once its
// own post is written, so an answer of success always means stored.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quellmir::leaderboard_server {

struct PendingAdd {
    PendingAdd(const std::string& g, const std::string& u, const std::string& n, double s, int64_t d, int64_t at)
        : game(&g), uuid(&u), name(&n), score(s), day(d), at_ms(at) {}
    const std::string *game, *uuid, *name;
    double score;
    int64_t day, at_ms;
    bool done = false;
    bool ok = false;  // set by the batch writer
    std::condition_variable wake;  // this post's own: committed, or its turn to write
};

class GroupCommit {
public:
    using WriteBatch = std::function<void(const std::vector<PendingAdd*>&)>;
    explicit GroupCommit(WriteBatch write) : write_(std::move(write)) {}

    // Waking every waiter on each commit costs most of a post's CPU in futex calls: only the
    // posts of the batch just written are woken, and the first of the queue, which writes next.
    bool submit(PendingAdd& me) {
        std::unique_lock lock(mutex_);
        queue_.push_back(&me);
        while (!me.done) {
            if (writing_) {
                me.wake.wait(lock);
                continue;
            }
            writing_ = true;
            std::vector<PendingAdd*> batch;
            batch.swap(queue_);
            ++batches_;
            lock.unlock();
            write_(batch);
            lock.lock();
            writing_ = false;
            // Under the lock: a woken post may return at once and take its condition with it.
            for (PendingAdd* p : batch) {
                p->done = true;
                if (p != &me) p->wake.notify_one();
            }
            if (!queue_.empty()) queue_.front()->wake.notify_one();
        }
        return me.ok;
    }

    // Batches written so far (tests check that posts are grouped).
    long batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    WriteBatch write_;
    mutable std::mutex mutex_;
    std::vector<PendingAdd*> queue_;
    bool writing_ = false;
    long batches_ = 0;
};

}  // namespace quellmir::leaderboard_server
