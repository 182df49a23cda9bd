#include "sqlite_store.h"

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <thread>
#include <unordered_set>

#include "platform/log/log.h"

namespace quellmir::leaderboard_server {
namespace log = platform::log;

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS daily_best (
  game TEXT NOT NULL, uuid TEXT NOT NULL, day INTEGER NOT NULL,
  name TEXT NOT NULL, score REAL NOT NULL, at INTEGER NOT NULL,
  PRIMARY KEY (game, uuid, day)) WITHOUT ROWID;
-- Boards walk this index from the top and stop after the page: a player's first row in this
-- order is its best within any window, so no grouping over the whole window is needed.
CREATE INDEX IF NOT EXISTS daily_best_order ON daily_best (game, score DESC, at, uuid, day, name);
CREATE TABLE IF NOT EXISTS best (
  game TEXT NOT NULL, uuid TEXT NOT NULL,
  name TEXT NOT NULL, score REAL NOT NULL, at INTEGER NOT NULL,
  PRIMARY KEY (game, uuid)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS best_order ON best (game, score DESC, at, uuid);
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

constexpr const char* kUpsertBest = R"sql(
INSERT INTO best (game, uuid, name, score, at) VALUES (?1, ?2, ?3, ?4, ?5)
ON CONFLICT (game, uuid) DO UPDATE SET
  name = excluded.name,
  at = CASE WHEN excluded.score > best.score THEN excluded.at ELSE best.at END,
  score = max(best.score, excluded.score)
WHERE excluded.score > best.score OR excluded.name <> best.name)sql";

constexpr const char* kTopAll = R"sql(
SELECT name, score, uuid FROM best WHERE game = ?1
ORDER BY score DESC, at ASC, uuid ASC LIMIT ?2 OFFSET ?3)sql";

// Rows in board order; the caller keeps each player's first row and stops after the page.
constexpr const char* kTopWindow = R"sql(
SELECT name, score, uuid FROM daily_best WHERE game = ?1 AND day >= ?2
ORDER BY score DESC, at ASC, uuid ASC)sql";

constexpr const char* kMineAll = "SELECT name, score FROM best WHERE game = ?1 AND uuid = ?2";
constexpr const char* kAboveAll = "SELECT count(*) FROM best WHERE game = ?1 AND score > ?2";
constexpr const char* kMineWindow = R"sql(
SELECT name, max(score) FROM daily_best WHERE game = ?1 AND uuid = ?2 AND day >= ?3)sql";
// Players with a better best in the window: those with any row above mine in it.
constexpr const char* kAboveWindow = R"sql(
SELECT count(DISTINCT uuid) FROM daily_best WHERE game = ?1 AND day >= ?2 AND score > ?3)sql";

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
    sqlite3_stmt *upsert_daily = nullptr, *upsert_best = nullptr, *begin = nullptr, *commit = nullptr,
                 *rollback = nullptr, *probe = nullptr;
    sqlite3_stmt *top_all = nullptr, *top_window = nullptr, *mine_all = nullptr, *above_all = nullptr,
                 *mine_window = nullptr, *above_window = nullptr;

    ~Conn() {
        for (sqlite3_stmt* s : {upsert_daily, upsert_best, begin, commit, rollback, probe, top_all, top_window,
                                mine_all, above_all, mine_window, above_window})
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

class SqliteStore::Lease {
public:
    explicit Lease(Conn& c) : c_(c), lock_(c.mutex, std::adopt_lock) {}
    Conn* operator->() const { return &c_; }

private:
    Conn& c_;
    std::unique_lock<std::mutex> lock_;
};

SqliteStore::Lease SqliteStore::lease_reader() {
    // Start at a slot chosen by thread so threads mostly keep to their own connection, and
    // take any free one before waiting.
    size_t n = readers_.size();
    size_t first = std::hash<std::thread::id>{}(std::this_thread::get_id()) % n;
    for (size_t i = 0; i < n; ++i) {
        Conn& c = *readers_[(first + i) % n];
        if (c.mutex.try_lock()) return Lease(c);
    }
    readers_[first]->mutex.lock();
    return Lease(*readers_[first]);
}

std::unique_ptr<SqliteStore> SqliteStore::open(const std::string& path, int readers, std::string& error) {
    // Memory statistics take one process-wide lock on every allocation, which serialises the
    // reading threads; nothing here reads them. Only possible before SQLite's first use.
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    std::unique_ptr<SqliteStore> store(new SqliteStore());
    auto open_conn = [&](bool writer) -> std::unique_ptr<Conn> {
        auto c = std::make_unique<Conn>();
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (writer ? SQLITE_OPEN_CREATE : 0);
        if (sqlite3_open_v2(path.c_str(), &c->db, flags, nullptr) != SQLITE_OK) {
            error = "cannot open database " + path + ": " + (c->db ? sqlite3_errmsg(c->db) : "out of memory");
            return nullptr;
        }
        sqlite3_extended_result_codes(c->db, 1);
        if (!c->exec("PRAGMA busy_timeout = 5000", error)) return nullptr;
        return c;
    };

    store->writer_ = open_conn(true);
    if (!store->writer_) return nullptr;
    Conn& w = *store->writer_;
    // WAL lets readers run while a score is written; NORMAL syncs at checkpoints, so a commit
    // survives a crash of this process (a power cut may lose the last moments).
    {
        sqlite3_stmt* s = nullptr;
        if (!w.prepare("PRAGMA journal_mode = WAL", &s, error)) return nullptr;
        std::string mode = sqlite3_step(s) == SQLITE_ROW ? column_text(s, 0) : "";
        sqlite3_finalize(s);
        if (mode != "wal") {
            error = "cannot open database " + path + ": write-ahead logging refused (" +
                    std::string(sqlite3_errmsg(w.db)) + ")";
            return nullptr;
        }
    }
    std::string why;
    // The log file is cut back to the bound whenever it starts again from the top.
    const std::string size_limit = "PRAGMA journal_size_limit = " + std::to_string(kLogLimitPages * 4096);
    if (!w.exec("PRAGMA synchronous = NORMAL", why) || !w.exec("PRAGMA wal_autocheckpoint = 0", why) ||
        !w.exec(size_limit.c_str(), why) || !w.exec(kSchema, why)) {
        error = "cannot open database " + path + ": " + why;
        return nullptr;
    }
    if (!w.prepare(kUpsertDaily, &w.upsert_daily, error) || !w.prepare(kUpsertBest, &w.upsert_best, error) ||
        !w.prepare("BEGIN IMMEDIATE", &w.begin, error) || !w.prepare("COMMIT", &w.commit, error) ||
        !w.prepare("ROLLBACK", &w.rollback, error) || !w.prepare(kProbe, &w.probe, error))
        return nullptr;

    store->checkpointer_ = open_conn(false);
    if (!store->checkpointer_ || !store->checkpointer_->prepare(kProbe, &store->checkpointer_->probe, error))
        return nullptr;
    sqlite3_wal_hook(w.db, &SqliteStore::on_wal_commit, store.get());
    store->checkpoint_thread_ = std::thread([s = store.get()] { s->checkpoint_loop(); });

    for (int i = 0; i < std::max(1, readers); ++i) {
        auto c = open_conn(false);
        if (!c || !c->exec("PRAGMA query_only = 1", error)) return nullptr;
        if (!c->prepare(kTopAll, &c->top_all, error) || !c->prepare(kTopWindow, &c->top_window, error) ||
            !c->prepare(kMineAll, &c->mine_all, error) || !c->prepare(kAboveAll, &c->above_all, error) ||
            !c->prepare(kMineWindow, &c->mine_window, error) ||
            !c->prepare(kAboveWindow, &c->above_window, error))
            return nullptr;
        store->readers_.push_back(std::move(c));
    }
    return store;
}

SqliteStore::~SqliteStore() {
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
    if (pages >= kCheckpointPages) {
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
    // A connection that has never read the database has not opened the log's index, and a
    // passive checkpoint on it copies nothing at all: read first.
    {
        Reset r{c.probe};
        if (sqlite3_step(c.probe) != SQLITE_ROW) {
            log::error(std::string("leaderboard: checkpoint cannot read the database: ") + sqlite3_errmsg(c.db));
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

bool SqliteStore::add(const std::string& game, const std::string& uuid, const std::string& name, double score,
                      int64_t day, int64_t at_ms) {
    PendingAdd me{&game, &uuid, &name, score, day, at_ms};
    return commits_.submit(me);
}

bool SqliteStore::write_one(const PendingAdd& p) {
    Conn& w = *writer_;
    {
        Reset r{w.upsert_daily};
        bind_text(w.upsert_daily, 1, *p.game);
        bind_text(w.upsert_daily, 2, *p.uuid);
        sqlite3_bind_int64(w.upsert_daily, 3, p.day);
        bind_text(w.upsert_daily, 4, *p.name);
        sqlite3_bind_double(w.upsert_daily, 5, p.score);
        sqlite3_bind_int64(w.upsert_daily, 6, p.at_ms);
        if (sqlite3_step(w.upsert_daily) != SQLITE_DONE) return false;
    }
    // Today's row unchanged means neither a better score nor a new name: the all-time row,
    // which holds the latest name and at least today's best, has nothing to take either.
    if (sqlite3_changes(w.db) == 0) return true;
    Reset r{w.upsert_best};
    bind_text(w.upsert_best, 1, *p.game);
    bind_text(w.upsert_best, 2, *p.uuid);
    bind_text(w.upsert_best, 3, *p.name);
    sqlite3_bind_double(w.upsert_best, 4, p.score);
    sqlite3_bind_int64(w.upsert_best, 5, p.at_ms);
    return sqlite3_step(w.upsert_best) == SQLITE_DONE;
}

void SqliteStore::write_batch(const std::vector<PendingAdd*>& batch) {
    Conn& w = *writer_;
    auto step_once = [&](sqlite3_stmt* s) {
        Reset r{s};
        return sqlite3_step(s) == SQLITE_DONE;
    };
    auto run = [&](const std::vector<PendingAdd*>& jobs) {
        if (!step_once(w.begin)) return false;
        for (PendingAdd* p : jobs) {
            if (!write_one(*p)) {
                step_once(w.rollback);
                return false;
            }
        }
        if (!step_once(w.commit)) {
            step_once(w.rollback);
            return false;
        }
        return true;
    };
    bool all_ok = run(batch);
    if (all_ok) for (PendingAdd* p : batch) p->ok = true;
    // Under a steady stream of commits the passive checkpoints never catch up with the end of
    // the log, so it is never started again from the top and grows without end. Past the
    // bound the writer checkpoints the rest itself (posts queue meanwhile and go out together
    // afterwards), and the next commit starts the log again.
    if (log_pages_.load(std::memory_order_relaxed) >= kLogLimitPages) {
        if (checkpoint(w, SQLITE_CHECKPOINT_RESTART)) log_pages_.store(0, std::memory_order_relaxed);
    }
    if (all_ok) return;
    // One failing post must not sink the others queued with it: retry each on its own.
    for (PendingAdd* p : batch) {
        p->ok = batch.size() > 1 && run({p});
        if (!p->ok) log::error(std::string("leaderboard: a score was not stored: ") + sqlite3_errmsg(w.db));
    }
}

std::optional<std::vector<Entry>> SqliteStore::top(const std::string& game, int64_t first_day, int64_t offset,
                                                   int64_t count) {
    Lease c = lease_reader();
    bool all = first_day == kAllTime;
    sqlite3_stmt* s = all ? c->top_all : c->top_window;
    Reset r{s};
    bind_text(s, 1, game);
    if (all) {
        sqlite3_bind_int64(s, 2, count);
        sqlite3_bind_int64(s, 3, offset);
    } else {
        sqlite3_bind_int64(s, 2, first_day);
    }
    std::vector<Entry> out;
    std::unordered_set<std::string> seen;
    int64_t skipped = 0;
    int rc = SQLITE_DONE;
    while (static_cast<int64_t>(out.size()) < count && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        if (all) {
            out.push_back({column_text(s, 0), sqlite3_column_double(s, 1), column_text(s, 2)});
            continue;
        }
        if (!seen.insert(column_text(s, 2)).second) continue;  // a worse day of a player already listed
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        out.push_back({column_text(s, 0), sqlite3_column_double(s, 1), column_text(s, 2)});
    }
    if (static_cast<int64_t>(out.size()) == count) rc = SQLITE_DONE;
    if (rc != SQLITE_DONE) {
        log::error(std::string("leaderboard: a board read failed: ") + sqlite3_errmsg(c->db));
        return std::nullopt;
    }
    return out;
}

std::optional<std::optional<RankedEntry>> SqliteStore::rank(const std::string& game, const std::string& uuid,
                                                            int64_t first_day) {
    Lease c = lease_reader();
    bool all = first_day == kAllTime;
    RankedEntry mine;
    mine.entry.uuid = uuid;
    {
        sqlite3_stmt* s = all ? c->mine_all : c->mine_window;
        Reset r{s};
        bind_text(s, 1, game);
        bind_text(s, 2, uuid);
        if (!all) sqlite3_bind_int64(s, 3, first_day);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return std::optional<RankedEntry>{};
        if (rc != SQLITE_ROW) {
            log::error(std::string("leaderboard: a rank read failed: ") + sqlite3_errmsg(c->db));
            return std::nullopt;
        }
        // The windowed aggregate always yields a row; a NULL maximum means no score in it.
        if (sqlite3_column_type(s, 1) == SQLITE_NULL) return std::optional<RankedEntry>{};
        mine.entry.name = column_text(s, 0);
        mine.entry.score = sqlite3_column_double(s, 1);
    }
    sqlite3_stmt* s = all ? c->above_all : c->above_window;
    Reset r{s};
    bind_text(s, 1, game);
    if (all) {
        sqlite3_bind_double(s, 2, mine.entry.score);
    } else {
        sqlite3_bind_int64(s, 2, first_day);
        sqlite3_bind_double(s, 3, mine.entry.score);
    }
    if (sqlite3_step(s) != SQLITE_ROW) {
        log::error(std::string("leaderboard: a rank read failed: ") + sqlite3_errmsg(c->db));
        return std::nullopt;
    }
    mine.rank = sqlite3_column_int64(s, 0) + 1;
    return std::optional<RankedEntry>{mine};
}

}  // namespace quellmir::leaderboard_server
