#pragma once
// The PostgreSQL store, for several servers sharing one database when one machine is not
// enough. Like the SQLite store, every read is answered from the boards in memory
// (BoardIndex), loaded from the tables at start; posts go to the database in batches on one
// writing connection (group commit) and reach memory once committed. Each server follows the
// posts of the others: every row a write touches carries the writing transaction's id, and a
// follower thread reads the rows of the transactions that have ended since its last look
// (see follow_once), so another server's post shows here within about one follow interval.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "memory_boards_store.h"

namespace quellmir::leaderboard_server {

struct PostgresOptions {
    // Sets which daily rows the day windows start from.
    int64_t today = today_by_clock();
    // How often the other servers' posts are looked for.
    int follow_interval_ms = 20;
    // Writing connections, each on a thread of its own.
    int writers = 3;
};

class PostgresStore : public MemoryBoardsStore {
public:
    // `conninfo` is a postgresql:// address. nullptr with `error` (never showing a password)
    // when it cannot connect, set up the tables or load the boards.
    static std::unique_ptr<PostgresStore> open(const std::string& conninfo, std::string& error,
                                               PostgresOptions options = {});
    ~PostgresStore() override;

    // Looks at the other servers' posts completed so far (tests wait on it).
    long follows() const { return follows_.load(); }

    struct Conn;

private:
    explicit PostgresStore(const PostgresOptions& options);
    bool load(std::string& error);
    void write_batch(Conn& w, std::vector<PendingAdd>& batch);
    bool write_posts(Conn& w, const PendingAdd* first, size_t n);
    void follow_loop();
    // False with `why` when the look failed (it is made again from the same place).
    bool follow_once(std::string& why);

    const PostgresOptions options_;
    std::vector<std::unique_ptr<Conn>> writers_;
    std::unique_ptr<Conn> follower_;

    // Where following stands: the transactions below xmax not listed in `running` have been
    // read; those listed, and every later one, are read at the next look.
    int64_t follow_xmax_ = 0;
    std::vector<int64_t> follow_running_;
    // This server's own committed transactions, already in memory: the follower skips their
    // rows until a look shows them ended.
    std::mutex own_mutex_;
    std::vector<int64_t> own_;

    std::mutex follow_mutex_;
    std::condition_variable follow_cv_;
    bool stopping_ = false;
    std::atomic<long> follows_{0};
    std::thread follow_thread_;
};

// A connection address with any password replaced by "***", for messages.
std::string redact_conninfo(const std::string& conninfo);

}  // namespace quellmir::leaderboard_server
