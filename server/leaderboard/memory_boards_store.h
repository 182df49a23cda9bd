#pragma once
// What both durable stores share: every read is answered from the boards in memory, and posts
// that change something go through a write queue to the store's own writer. A store derived
// from this loads `index_` at open, makes `commits_`, and resets `commits_` first in its
// destructor, so the queue stops (writing what is queued) while its connections still exist.
#include <memory>

#include "board_index.h"
#include "store.h"
#include "write_queue.h"

namespace quellmir::leaderboard_server {

class MemoryBoardsStore : public Store {
public:
    bool add(const std::string& game, const std::string& uuid, const std::string& name, double score,
             int64_t day, int64_t at_ms) override;
    void add_async(std::string game, std::string uuid, std::string name, double score, int64_t day,
                   int64_t at_ms, std::function<void(bool stored)> done) override;
    void answer_together(std::function<void(const std::function<void()>&)> scope) override {
        commits_->set_answer_scope(std::move(scope));
    }
    std::optional<std::vector<Entry>> top(const std::string& game, int64_t today, int64_t first_day,
                                          int64_t offset, int64_t count) override {
        return index_.top(game, today, first_day, offset, count);
    }
    std::optional<uint64_t> top_version(const std::string& game, int64_t today, int64_t first_day) override {
        return index_.top_version(game, today, first_day);
    }
    std::optional<std::optional<RankedEntry>> rank(const std::string& game, const std::string& uuid,
                                                   int64_t today, int64_t first_day) override {
        return index_.rank(game, uuid, today, first_day);
    }

    // Batches written so far.
    long batches() const { return commits_->batches(); }

protected:
    explicit MemoryBoardsStore(int64_t today) : index_(today) {}

    BoardIndex index_;
    std::unique_ptr<WriteQueue> commits_;
};

}  // namespace quellmir::leaderboard_server
