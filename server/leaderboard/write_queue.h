#pragma once
// Group commit for one writing connection, on a thread of its own: posts queue while a batch
// is written and go out together as the next transaction. Each post's completion runs only
// once its own batch is committed, so an answer of success always means stored; nobody waits
// on anybody else's post, and the writer is woken only when it has gone idle.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quellmir::leaderboard_server {

struct PendingAdd {
    std::string game, uuid, name;
    double score = 0;
    int64_t day = 0, at_ms = 0;
    std::function<void(bool stored)> done;
    bool ok = false;  // set by the batch writer
};

class WriteQueue {
public:
    using WriteBatch = std::function<void(std::vector<PendingAdd>&)>;
    explicit WriteQueue(WriteBatch write) : write_(std::move(write)), thread_([this] { run(); }) {}
    // Writes whatever is still queued, then stops.
    ~WriteQueue() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    void submit(PendingAdd p) {
        bool wake;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(p));
            wake = idle_;
            idle_ = false;
        }
        if (wake) cv_.notify_one();
    }

    // Runs each batch's answers inside `scope` (which must call what it is given once), so that
    // the server can hand them out together. Set before the first post.
    using AnswerScope = std::function<void(const std::function<void()>& answer_all)>;
    void set_answer_scope(AnswerScope scope) {
        std::lock_guard lock(mutex_);
        scope_ = std::make_shared<const AnswerScope>(std::move(scope));
    }

    // Batches written so far (tests check that posts are grouped).
    long batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    void run() {
        std::vector<PendingAdd> batch;
        std::unique_lock lock(mutex_);
        for (;;) {
            while (queue_.empty() && !stopping_) {
                idle_ = true;
                cv_.wait(lock);
            }
            if (queue_.empty()) return;
            batch.swap(queue_);
            ++batches_;
            auto scope = scope_;
            lock.unlock();
            write_(batch);
            auto answer_all = [&] {
                for (PendingAdd& p : batch) p.done(p.ok);
            };
            if (scope && *scope)
                (*scope)(answer_all);
            else
                answer_all();
            batch.clear();
            lock.lock();
        }
    }

    WriteBatch write_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<PendingAdd> queue_;
    std::shared_ptr<const AnswerScope> scope_;
    bool idle_ = false, stopping_ = false;
    long batches_ = 0;
    std::thread thread_;  // last: it starts once everything above is set up
};

}  // namespace quellmir::leaderboard_server
