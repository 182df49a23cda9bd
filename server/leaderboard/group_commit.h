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
    const std::string *game, *uuid, *name;
    double score;
    int64_t day, at_ms;
    bool done = false;
    bool ok = false;  // set by the batch writer
};

class GroupCommit {
public:
    using WriteBatch = std::function<void(const std::vector<PendingAdd*>&)>;
    explicit GroupCommit(WriteBatch write) : write_(std::move(write)) {}

    bool submit(PendingAdd& me) {
        std::unique_lock lock(mutex_);
        queue_.push_back(&me);
        while (!me.done) {
            if (writing_) {
                cv_.wait(lock);
                continue;
            }
            writing_ = true;
            std::vector<PendingAdd*> batch;
            batch.swap(queue_);
            lock.unlock();
            write_(batch);
            lock.lock();
            for (PendingAdd* p : batch) p->done = true;
            writing_ = false;
            cv_.notify_all();
        }
        return me.ok;
    }

private:
    WriteBatch write_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<PendingAdd*> queue_;
    bool writing_ = false;
};

}  // namespace quellmir::leaderboard_server
