#include "memory_boards_store.h"

#include <condition_variable>
#include <mutex>

namespace quellmir::leaderboard_server {

void MemoryBoardsStore::add_async(std::string game, std::string uuid, std::string name, double score,
                                  int64_t day, int64_t at_ms, std::function<void(bool stored)> done) {
    // A repeat of a kept score under the same name stores nothing: answered at once, without a
    // write. (A post under way for the same player is concurrent with this one, so either order
    // is right.)
    if (!index_.changes(Post{game, uuid, name, score, day, at_ms})) {
        done(true);
        return;
    }
    commits_->submit(
        PendingAdd{std::move(game), std::move(uuid), std::move(name), score, day, at_ms, std::move(done)});
}

bool MemoryBoardsStore::add(const std::string& game, const std::string& uuid, const std::string& name,
                            double score, int64_t day, int64_t at_ms) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> stored;
    add_async(game, uuid, name, score, day, at_ms, [&](bool ok) {
        std::lock_guard lock(m);
        stored = ok;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return stored.has_value(); });
    return *stored;
}

}  // namespace quellmir::leaderboard_server
