#pragma once
// Group commit for one writing connection or several, each on a thread of its own: posts
// queue while a batch is written and go out together as the next transaction. Each post's
// completion runs only once its own batch is committed, so an answer of success always means
// stored; nobody waits on anybody else's post, and a writer is woken only when it has gone
// idle (one at a time).
#include <algorithm>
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
    explicit WriteQueue(WriteBatch write)
        : WriteQueue([write = std::move(write)](size_t, std::vector<PendingAdd>& batch) { write(batch); }, 1) {}
    // `writers` threads, each with its own connection (`write` is told which): a writer that
    // goes idle takes whatever queued while the others write, so batches overlap.
    using WriteBatchOn = std::function<void(size_t writer, std::vector<PendingAdd>&)>;
    WriteQueue(WriteBatchOn write, size_t writers) : write_(std::move(write)) {
        for (size_t i = 0; i < std::max<size_t>(1, writers); ++i) threads_.emplace_back([this, i] { run(i); });
    }
    // Writes whatever is still queued, then stops.
    ~WriteQueue() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    void submit(PendingAdd p) {
        bool wake;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(p));
            // One idle writer is enough for what is queued: the next post wakes no other.
            wake = idle_ > 0 && !woken_;
            woken_ = woken_ || wake;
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
    void run(size_t writer) {
        std::vector<PendingAdd> batch;
        std::unique_lock lock(mutex_);
        for (;;) {
            while (queue_.empty() && !stopping_) {
                ++idle_;
                cv_.wait(lock);
                --idle_;
            }
            woken_ = false;
            if (queue_.empty()) return;
            batch.swap(queue_);
            ++batches_;
            auto scope = scope_;
            lock.unlock();
            write_(writer, batch);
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

    WriteBatchOn write_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<PendingAdd> queue_;
    std::shared_ptr<const AnswerScope> scope_;
    int idle_ = 0;        // writers waiting for posts
    bool woken_ = false;  // one of them has been woken and not yet taken the queue
    bool stopping_ = false;
    long batches_ = 0;
    std::vector<std::thread> threads_;  // last: they start once everything above is set up
};

}  // namespace quellmir::leaderboard_server
