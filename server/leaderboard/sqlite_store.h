#pragma once
// The SQLite store: one file in WAL mode. Posts are made durable by group commit into a log of
// posts of its own (PostJournal: posts that arrive while a batch is written go out together
// in the next append), and reach the database file about once a second, merged per row, in
// large transactions on a thread of their own. Reads never touch the file: they are answered
// from the boards in memory (BoardIndex), rebuilt from the tables at start (after the log's
// posts left by a crash are stored), so no read can hold up a post. Every statement is
// prepared once with parameters; no text from a request is ever pasted into SQL.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "memory_boards_store.h"
#include "merged_posts.h"
#include "post_journal.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quellmir::leaderboard_server {

// One player's best of one day, for bulk loading: the fields of a post.
using ImportRow = JournalPost;

// The log is copied back into the database file once it reaches `checkpoint_pages`, in the
// background; at `limit_pages` the writer copies the rest itself before writing more. Pages are
// 4 KB: by default about 48 MB and 64 MB. Past the first bound every commit asks for another
// copy, so under load the copies run back to back until the log starts again: a low first bound
// costs many more copies and disk syncs (about a tenth of a post's CPU at 16 MB), and pages
// written again between two copies are copied once.
// The posts logged reach the database every `flush_ms`.
struct LogLimits {
    int checkpoint_pages = 12000;
    int limit_pages = 16384;
    int flush_ms = 1000;
};

class SqliteStore : public MemoryBoardsStore {
public:
    // nullptr with `error` set when the file cannot be opened or prepared. `today` sets which
    // daily rows the day windows start from.
    static std::unique_ptr<SqliteStore> open(const std::string& path, std::string& error,
                                             int64_t today = today_by_clock(), LogLimits limits = {});
    ~SqliteStore() override;

    // Fills a database file that no server has open with the rows `next` gives (until it
    // returns false), through the same tables and rules, in one transaction: for building large
    // boards quickly. Each row must be a distinct (game, uuid) pair.
    static bool import(const std::string& path, const std::function<bool(ImportRow&)>& next,
                       std::string& error);

    // Checkpoints run so far (tests wait on it).
    long checkpoints() const { return checkpoints_.load(); }
    // Stores every post logged so far in the database file now, as the flush thread does once
    // every `flush_ms`; false when the database refused (the posts stay in the log).
    bool flush();

    struct Conn;

private:
    SqliteStore(int64_t today, LogLimits limits);
    const LogLimits limits_;
    bool load(std::string& error);

    void write_batch(std::vector<PendingAdd>& batch);
    // Writes `rows` into the tables, in transactions of a bounded size.
    bool write_rows(const MergedPosts& rows);
    // Writes `unstored_`, then removes the retired log files that held it.
    bool store_unstored();
    void flush_loop();


    // Checkpoints copy the log back into the database file and sync it; run on their own
    // thread so no post waits for a disk sync.
    void checkpoint_loop();
    // True when the whole log was copied.
    bool checkpoint(Conn& c, int mode);
    static int on_wal_commit(void* self, sqlite3* db, const char* name, int pages);

    std::unique_ptr<Conn> writer_;
    std::unique_ptr<Conn> checkpointer_;
    std::mutex checkpoint_mutex_;
    // One checkpoint at a time: a second one meanwhile fails at once as busy, and the writer's
    // bound would then be skipped for as long as the background one keeps copying.
    std::mutex checkpoint_run_mutex_;
    std::condition_variable checkpoint_cv_;
    bool checkpoint_due_ = false;
    bool stopping_ = false;
    std::atomic<int> log_pages_{0};
    std::atomic<long> checkpoints_{0};
    std::thread checkpoint_thread_;

    PostJournal journal_;
    // Held while a batch is appended and its posts queued for the database, and while the
    // flush takes them and starts a fresh file: every post taken is in a retired file.
    std::mutex journal_mutex_;
    std::vector<JournalPost> unwritten_;
    // Owned by whoever flushes (one at a time): rows taken from the log but not yet stored.
    std::mutex flush_run_mutex_;
    MergedPosts unstored_;
    bool flush_failing_ = false;
    std::mutex flush_mutex_;
    std::condition_variable flush_cv_;
    bool flush_stopping_ = false;
    std::thread flush_thread_;
};

}  // namespace quellmir::leaderboard_server
