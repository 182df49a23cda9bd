#include "sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <unordered_set>

#include "platform/log/log.h"
#include "sqlite_truncate_guard.h"

namespace quellmir::leaderboard_server {
namespace log = platform::log;

namespace {

// One table: a player's best of each day, and on the day kAllTimeDay (before every real day)
// the best of all time. Both rows of a post sit side by side in the key's order, so a post
// dirties one page of the file instead of one in each of two tables: half the log written and
// checkpointed per post.
constexpr int64_t kAllTimeDay = -1;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS daily_best (
  game TEXT NOT NULL, uuid TEXT NOT NULL, day INTEGER NOT NULL,
  name TEXT NOT NULL, score REAL NOT NULL, at INTEGER NOT NULL,
  PRIMARY KEY (game, uuid, day)) WITHOUT ROWID;
-- Boards are read from memory: the order indexes of earlier versions only cost every post.
DROP INDEX IF EXISTS daily_best_order;
DROP INDEX IF EXISTS best_order;
)sql";

// Files of earlier versions kept the all-time rows in a table of their own: they move into
// daily_best once, in one transaction with the table's removal.
constexpr const char* kHasOldBest = "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'best'";
constexpr const char* kMoveOldBest = R"sql(
BEGIN IMMEDIATE;
INSERT INTO daily_best (game, uuid, day, name, score, at)
  SELECT game, uuid, -1, name, score, at FROM best WHERE true
  ON CONFLICT (game, uuid, day) DO NOTHING;
DROP TABLE best;
COMMIT;
)sql";

// The name is always the latest posted; the time is when the kept best was first reached, so
// that ties go to whoever got there first. A post that changes neither writes nothing: the
// game posts the same score every few seconds, and an untouched row costs no index update.
constexpr const char* kUpsertDaily = R"sql(
INSERT INTO daily_best (game, uuid, day, name, score, at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)
ON CONFLICT (game, uuid, day) DO UPDATE SET
  name = excluded.name,
  at = CASE WHEN excluded.score > daily_best.score THEN excluded.at ELSE daily_best.at END,
  score = max(daily_best.score, excluded.score)
WHERE excluded.score > daily_best.score OR excluded.name <> daily_best.name)sql";

// The all-time rows and the daily rows of the days kept, in one pass over the table.
constexpr const char* kLoad =
    "SELECT game, uuid, day, name, score, at FROM daily_best WHERE day = -1 OR day >= ?1";

// Any read: it makes a connection open the log's index (see SqliteStore::checkpoint).
constexpr const char* kProbe = "SELECT count(*) FROM sqlite_schema";

// Resets a statement when the scope ends, whatever path leaves it.
struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

void bind_text(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

std::string column_text(sqlite3_stmt* s, int i) {
    const unsigned char* p = sqlite3_column_text(s, i);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(s, i)))
             : std::string();
}

}  // namespace

struct SqliteStore::Conn {
    std::mutex mutex;
    sqlite3* db = nullptr;
    sqlite3_stmt *upsert_daily = nullptr, *begin = nullptr, *commit = nullptr, *rollback = nullptr,
                 *probe = nullptr;

    ~Conn() {
        for (sqlite3_stmt* s : {upsert_daily, begin, commit, rollback, probe})
            sqlite3_finalize(s);
        sqlite3_close_v2(db);
    }

    bool prepare(const char* sql, sqlite3_stmt** out, std::string& error) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) != SQLITE_OK) {
            error = std::string("cannot prepare a statement: ") + sqlite3_errmsg(db);
            return false;
        }
        return true;
    }

    bool exec(const char* sql, std::string& error) {
        char* msg = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            error = msg ? msg : sqlite3_errmsg(db);
            sqlite3_free(msg);
            return false;
        }
        return true;
    }
};

namespace {

std::unique_ptr<SqliteStore::Conn> open_conn(const std::string& path, bool create, std::string& error) {
    auto c = std::make_unique<SqliteStore::Conn>();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &c->db, flags, nullptr) != SQLITE_OK) {
        error = "cannot open database " + path + ": " + (c->db ? sqlite3_errmsg(c->db) : "out of memory");
        return nullptr;
    }
    sqlite3_extended_result_codes(c->db, 1);
    if (!c->exec("PRAGMA busy_timeout = 5000", error)) return nullptr;
    return c;
}

// WAL lets the checkpointer copy while a score is written; NORMAL syncs at checkpoints, so a
// commit survives a crash of this process (a power cut may lose the last moments).
bool set_up_writer(SqliteStore::Conn& w, const std::string& path, int limit_pages, std::string& error) {
    {
        sqlite3_stmt* s = nullptr;
        if (!w.prepare("PRAGMA journal_mode = WAL", &s, error)) return false;
        std::string mode = sqlite3_step(s) == SQLITE_ROW ? column_text(s, 0) : "";
        sqlite3_finalize(s);
        if (mode != "wal") {
            error = "cannot open database " + path + ": write-ahead logging refused (" +
                    std::string(sqlite3_errmsg(w.db)) + ")";
            return false;
        }
    }
    std::string why;
    // The log file is cut back to the bound whenever it starts again from the top. The cache
    // holds the pages a post touches on a board of a million (about 85 MB) without rereading.
    const std::string size_limit =
        "PRAGMA journal_size_limit = " + std::to_string(int64_t{limit_pages} * 4096);
    if (!w.exec("PRAGMA synchronous = NORMAL", why) || !w.exec("PRAGMA wal_autocheckpoint = 0", why) ||
        !w.exec("PRAGMA cache_size = -131072", why) || !w.exec(size_limit.c_str(), why) ||
        !w.exec(kSchema, why)) {
        error = "cannot open database " + path + ": " + why;
        return false;
    }
    {
        sqlite3_stmt* s = nullptr;
        if (!w.prepare(kHasOldBest, &s, error)) return false;
        const bool old_best = sqlite3_step(s) == SQLITE_ROW;
        sqlite3_finalize(s);
        if (old_best && !w.exec(kMoveOldBest, why)) {
            w.exec("ROLLBACK", why);
            error = "cannot open database " + path + ": cannot move the all-time rows: " + why;
            return false;
        }
    }
    return w.prepare(kUpsertDaily, &w.upsert_daily, error) &&
           w.prepare("BEGIN IMMEDIATE", &w.begin, error) && w.prepare("COMMIT", &w.commit, error) &&
           w.prepare("ROLLBACK", &w.rollback, error) && w.prepare(kProbe, &w.probe, error);
}

bool step_done(sqlite3_stmt* s) {
    Reset r{s};
    return sqlite3_step(s) == SQLITE_DONE;
}

// One row under the upsert's rules.
bool upsert_row(SqliteStore::Conn& w, const std::string& game, const std::string& uuid, int64_t day,
                const std::string& name, double score, int64_t at_ms) {
    Reset r{w.upsert_daily};
    bind_text(w.upsert_daily, 1, game);
    bind_text(w.upsert_daily, 2, uuid);
    sqlite3_bind_int64(w.upsert_daily, 3, day);
    bind_text(w.upsert_daily, 4, name);
    sqlite3_bind_double(w.upsert_daily, 5, score);
    sqlite3_bind_int64(w.upsert_daily, 6, at_ms);
    return sqlite3_step(w.upsert_daily) == SQLITE_DONE;
}

// The day's row, then the all-time row: the same rules for both.
bool upsert(SqliteStore::Conn& w, const std::string& game, const std::string& uuid, const std::string& name,
            double score, int64_t day, int64_t at_ms) {
    return upsert_row(w, game, uuid, day, name, score, at_ms) &&
           upsert_row(w, game, uuid, kAllTimeDay, name, score, at_ms);
}

}  // namespace

SqliteStore::SqliteStore(int64_t today, LogLimits limits)
    : MemoryBoardsStore(today), limits_(limits), unstored_(kAllTimeDay) {}

std::unique_ptr<SqliteStore> SqliteStore::open(const std::string& path, std::string& error, int64_t today,
                                               LogLimits limits) {
    // Memory statistics take one process-wide lock on every allocation; nothing here reads
    // them. Both only possible before SQLite's first use (in a program that used it earlier,
    // SQLite's own settings stay: slower commits, the same results).
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        install_sqlite_truncate_guard();
    });
    std::unique_ptr<SqliteStore> store(new SqliteStore(today, limits));
    // Posts a crash left in the log are stored before the boards are read from the tables.
    MergedPosts left(kAllTimeDay);
    if (!store->journal_.open(
            path, [&](JournalPost&& p) { left.add(p.game, p.uuid, p.name, p.score, p.day, p.at_ms); }, error)) {
        error = "cannot open database " + path + ": " + error;
        return nullptr;
    }
    store->writer_ = open_conn(path, true, error);
    if (!store->writer_ || !set_up_writer(*store->writer_, path, limits.limit_pages, error)) return nullptr;
    // Once a flush is stored, its posts' log is removed: the database must hold them even
    // through a power cut by then (one sync a flush).
    std::string why;
    if (!store->writer_->exec("PRAGMA synchronous = FULL", why)) {
        error = "cannot open database " + path + ": " + why;
        return nullptr;
    }
    if (!store->write_rows(left)) {
        error = "cannot open database " + path + ": cannot store the " + std::to_string(left.size()) +
                " rows left in the log of posts: " + sqlite3_errmsg(store->writer_->db);
        return nullptr;
    }
    store->journal_.remove_retired();
    if (!store->load(error)) return nullptr;

    store->checkpointer_ = open_conn(path, false, error);
    if (!store->checkpointer_ || !store->checkpointer_->prepare(kProbe, &store->checkpointer_->probe, error))
        return nullptr;
    sqlite3_wal_hook(store->writer_->db, &SqliteStore::on_wal_commit, store.get());
    store->checkpoint_thread_ = std::thread([s = store.get()] { s->checkpoint_loop(); });
    store->flush_thread_ = std::thread([s = store.get()] { s->flush_loop(); });
    store->commits_ = std::make_unique<WriteQueue>(
        [s = store.get()](std::vector<PendingAdd>& batch) { s->write_batch(batch); });
    return store;
}

bool SqliteStore::load(std::string& error) {
    Conn& w = *writer_;
    auto fail = [&] {
        error = std::string("cannot read the boards: ") + sqlite3_errmsg(w.db);
        return false;
    };
    sqlite3_stmt* s = nullptr;
    if (!w.prepare(kLoad, &s, error)) return false;
    sqlite3_bind_int64(s, 1, index_.first_day_kept());
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const int64_t day = sqlite3_column_int64(s, 2);
        if (day == kAllTimeDay)
            index_.load_best(column_text(s, 0), column_text(s, 1), column_text(s, 3), sqlite3_column_double(s, 4),
                             sqlite3_column_int64(s, 5));
        else
            index_.load_daily(column_text(s, 0), column_text(s, 1), day, sqlite3_column_double(s, 4),
                              sqlite3_column_int64(s, 5));
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return fail();
    index_.finish_load();
    return true;
}

bool SqliteStore::import(const std::string& path, const std::function<bool(ImportRow&)>& next,
                         std::string& error) {
    auto w = open_conn(path, true, error);
    if (!w || !set_up_writer(*w, path, LogLimits{}.limit_pages, error)) return false;
    std::string why;
    // Nobody serves from the file yet: no need for syncs, and a large cache keeps the random
    // inserts in memory.
    if (!w->exec("PRAGMA synchronous = OFF", why) || !w->exec("PRAGMA cache_size = -524288", why) ||
        !step_done(w->begin)) {
        error = "cannot import into " + path + ": " + (why.empty() ? sqlite3_errmsg(w->db) : why);
        return false;
    }
    ImportRow row;
    while (next(row)) {
        if (!upsert(*w, row.game, row.uuid, row.name, row.score, row.day, row.at_ms)) {
            error = "cannot import into " + path + ": " + sqlite3_errmsg(w->db);
            step_done(w->rollback);
            return false;
        }
    }
    if (!step_done(w->commit) || sqlite3_wal_checkpoint_v2(w->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                                           nullptr, nullptr) != SQLITE_OK) {
        error = "cannot import into " + path + ": " + sqlite3_errmsg(w->db);
        return false;
    }
    return true;
}

SqliteStore::~SqliteStore() {
    commits_.reset();
    if (flush_thread_.joinable()) {
        {
            std::lock_guard lock(flush_mutex_);
            flush_stopping_ = true;
        }
        flush_cv_.notify_all();
        flush_thread_.join();
        // Everything stored: nothing for the next start to replay. Else the log stays.
        if (flush()) journal_.remove_all();
    }
    if (checkpoint_thread_.joinable()) {
        {
            std::lock_guard lock(checkpoint_mutex_);
            stopping_ = true;
        }
        checkpoint_cv_.notify_all();
        checkpoint_thread_.join();
    }
    if (writer_) sqlite3_wal_hook(writer_->db, nullptr, nullptr);
}

int SqliteStore::on_wal_commit(void* self, sqlite3*, const char*, int pages) {
    auto* store = static_cast<SqliteStore*>(self);
    store->log_pages_.store(pages, std::memory_order_relaxed);
    if (pages >= store->limits_.checkpoint_pages) {
        {
            std::lock_guard lock(store->checkpoint_mutex_);
            store->checkpoint_due_ = true;
        }
        store->checkpoint_cv_.notify_one();
    }
    return SQLITE_OK;
}

void SqliteStore::checkpoint_loop() {
    std::unique_lock lock(checkpoint_mutex_);
    while (!stopping_) {
        // Also once a second, so a quiet server does not keep a large log around.
        checkpoint_cv_.wait_for(lock, std::chrono::seconds(1), [&] { return checkpoint_due_ || stopping_; });
        if (stopping_) break;
        checkpoint_due_ = false;
        lock.unlock();
        checkpoint(*checkpointer_, SQLITE_CHECKPOINT_PASSIVE);
        lock.lock();
    }
}

bool SqliteStore::checkpoint(Conn& c, int mode) {
    std::lock_guard running(checkpoint_run_mutex_);
    // A connection that has never read the database has not opened the log's index, and a
    // passive checkpoint on it copies nothing at all: read first.
    {
        Reset r{c.probe};
        if (sqlite3_step(c.probe) != SQLITE_ROW) {
            log::error(std::string("leaderboard: checkpoint cannot read the database: ") +
                       sqlite3_errmsg(c.db));
            return false;
        }
    }
    int log_frames = -1, copied = -1;
    int rc = sqlite3_wal_checkpoint_v2(c.db, nullptr, mode, &log_frames, &copied);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
        log::error(std::string("leaderboard: checkpoint failed: ") + sqlite3_errmsg(c.db));
        return false;
    }
    checkpoints_.fetch_add(1, std::memory_order_relaxed);
    return rc == SQLITE_OK && copied == log_frames;
}


void SqliteStore::write_batch(std::vector<PendingAdd>& batch) {
    std::string records;
    for (const PendingAdd& p : batch) PostJournal::encode(records, p.game, p.uuid, p.name, p.score, p.day, p.at_ms);
    std::string why;
    bool ok;
    {
        std::lock_guard lock(journal_mutex_);
        ok = journal_.append(records, why);
        if (ok)
            for (const PendingAdd& p : batch)
                unwritten_.push_back(JournalPost{p.game, p.uuid, p.name, p.score, p.day, p.at_ms});
    }
    if (!ok) {
        log::error("leaderboard: scores were not stored: " + why);
        return;  // each post's `ok` stays false
    }
    // Reads see a post only once it is logged, and before its answer goes out.
    std::vector<Post> logged;
    logged.reserve(batch.size());
    for (PendingAdd& p : batch) {
        p.ok = true;
        logged.push_back(Post{p.game, p.uuid, p.name, p.score, p.day, p.at_ms});
    }
    index_.apply(logged);
}

bool SqliteStore::write_rows(const MergedPosts& rows) {
    Conn& w = *writer_;
    // A transaction's pages stay in the log until it commits: a bounded number of rows each
    // keeps the log within its bound.
    const size_t per_transaction = static_cast<size_t>(std::max(64, limits_.limit_pages / 4));
    auto it = rows.rows().begin();
    const auto end = rows.rows().end();
    while (it != end) {
        if (!step_done(w.begin)) return false;
        for (size_t n = 0; it != end && n < per_transaction; ++it, ++n) {
            const auto& [key, row] = *it;
            const auto& [game, uuid, day] = key;
            if (!upsert_row(w, game, uuid, day, row.name, row.score, row.at_ms)) {
                step_done(w.rollback);
                return false;
            }
        }
        if (!step_done(w.commit)) {
            step_done(w.rollback);
            return false;
        }
        // Under a steady stream of commits the passive checkpoints never catch up with the end
        // of the log, so it is never started again from the top and grows without end. Past
        // the bound this thread checkpoints the rest itself, and the next commit starts the
        // log again.
        if (log_pages_.load(std::memory_order_relaxed) >= limits_.limit_pages) {
            if (checkpoint(w, SQLITE_CHECKPOINT_RESTART)) log_pages_.store(0, std::memory_order_relaxed);
        }
    }
    return true;
}

bool SqliteStore::flush() {
    std::lock_guard running(flush_run_mutex_);
    // Rows refused last time go first, on their own: while the database refuses, later posts
    // wait in the active file instead of in one more file every turn.
    if (!unstored_.empty() && !store_unstored()) return false;
    std::vector<JournalPost> posts;
    {
        std::lock_guard lock(journal_mutex_);
        if (unwritten_.empty()) return true;
        std::string why;
        // The posts stay in the active file and wait for the next flush.
        if (!journal_.rotate(why)) {
            log::error("leaderboard: cannot start a new log of posts: " + why);
            return false;
        }
        posts.swap(unwritten_);
    }
    for (const JournalPost& p : posts) unstored_.add(p.game, p.uuid, p.name, p.score, p.day, p.at_ms);
    return store_unstored();
}

bool SqliteStore::store_unstored() {
    if (!write_rows(unstored_)) {
        // Kept, with their files, for the next flush: one line when storing stops working.
        if (!flush_failing_)
            log::error(std::string("leaderboard: the logged posts cannot reach the database file yet (retrying): ") +
                       sqlite3_errmsg(writer_->db));
        flush_failing_ = true;
        return false;
    }
    if (flush_failing_) log::error("leaderboard: the logged posts reach the database file again");
    flush_failing_ = false;
    unstored_ = MergedPosts(kAllTimeDay);
    std::lock_guard lock(journal_mutex_);
    journal_.remove_retired();
    return true;
}

void SqliteStore::flush_loop() {
    std::unique_lock lock(flush_mutex_);
    while (!flush_stopping_) {
        flush_cv_.wait_for(lock, std::chrono::milliseconds(limits_.flush_ms), [&] { return flush_stopping_; });
        if (flush_stopping_) break;
        lock.unlock();
        flush();
        lock.lock();
    }
}


}  // namespace quellmir::leaderboard_server
