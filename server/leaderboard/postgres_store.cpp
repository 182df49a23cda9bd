#include "postgres_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "merged_posts.h"
#include "platform/log/log.h"
#include "postgres_binary.h"
#include "postgres_text.h"

namespace quellmir::leaderboard_server {
namespace log = platform::log;

namespace {

// Every row a write touches gets a `version` one above the last (the row is locked while it
// is written, so the versions of one row only grow: memory keeps the newest it has seen) and
// `tx`, the id of the writing transaction (which the followers go by: see follow_once). Both
// are defaults for new rows, so rows written by hand or by bulk loads are stamped too. Tables
// of earlier versions get both columns without a rewrite: their rows start at version 1 and
// transaction 0, before anything a follower looks for. Boards are read from memory, so the
// order indexes of earlier versions would only cost every post. Keys compare as bytes (game
// ids and identifiers are ASCII tokens), which spares every key lookup the locale's rules.
constexpr const char* kSchema = R"sql(
SET client_min_messages = warning;
CREATE TABLE IF NOT EXISTS daily_best (
  game TEXT COLLATE "C" NOT NULL, uuid TEXT COLLATE "C" NOT NULL, day BIGINT NOT NULL,
  name TEXT NOT NULL, score DOUBLE PRECISION NOT NULL, at BIGINT NOT NULL,
  version BIGINT NOT NULL DEFAULT 1, tx BIGINT NOT NULL DEFAULT pg_current_xact_id()::text::bigint,
  PRIMARY KEY (game, uuid, day));
CREATE TABLE IF NOT EXISTS best (
  game TEXT COLLATE "C" NOT NULL, uuid TEXT COLLATE "C" NOT NULL,
  name TEXT NOT NULL, score DOUBLE PRECISION NOT NULL, at BIGINT NOT NULL,
  version BIGINT NOT NULL DEFAULT 1, tx BIGINT NOT NULL DEFAULT pg_current_xact_id()::text::bigint,
  PRIMARY KEY (game, uuid));
DO $$
DECLARE t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['daily_best', 'best'] LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = t::regclass AND attname = 'tx'
                   AND NOT attisdropped) THEN
      EXECUTE format('ALTER TABLE %I ADD COLUMN version BIGINT NOT NULL DEFAULT 1, '
                     'ADD COLUMN tx BIGINT NOT NULL DEFAULT 0', t);
      EXECUTE format('ALTER TABLE %I ALTER COLUMN tx SET DEFAULT pg_current_xact_id()::text::bigint', t);
    END IF;
  END LOOP;
END $$;
CREATE INDEX IF NOT EXISTS daily_best_tx ON daily_best (tx);
CREATE INDEX IF NOT EXISTS best_tx ON best (tx);
DROP INDEX IF EXISTS daily_best_order;
DROP INDEX IF EXISTS best_order;
)sql";

// Servers starting together would race on creating the tables: one at a time.
constexpr const char* kLockSchema = "SELECT pg_advisory_lock(7305310)";
constexpr const char* kUnlockSchema = "SELECT pg_advisory_unlock(7305310)";

struct Statement {
    const char* name;
    const char* sql;
    int params;
};

// A batch of posts in one statement (one round trip, atomic by itself): the day rows, then
// the all-time rows, each key at most once (the writer merges posts of one player first).
// Every batch, of every server, locks its rows in the same order (day rows, then all-time
// rows, each in key order), so batches that share players wait for each other instead of
// deadlocking.
// The same rules as the SQLite store: latest name, the time the kept best was first reached,
// no write when nothing changes. What was written comes back, as stored, for memory, but for
// the name: a row written holds the batch's own (merged) name. Parameters and answer travel
// in binary form.
constexpr Statement kAddBatch = {"add_batch", R"sql(
WITH wd AS (
  INSERT INTO daily_best AS d (game, uuid, day, name, score, at)
  SELECT * FROM unnest($1::text[], $2::text[], $3::bigint[], $4::text[], $5::float8[], $6::bigint[])
    AS t (game, uuid, day, name, score, at) ORDER BY game COLLATE "C", uuid COLLATE "C", day
  ON CONFLICT (game, uuid, day) DO UPDATE SET
    name = excluded.name,
    at = CASE WHEN excluded.score > d.score THEN excluded.at ELSE d.at END,
    score = greatest(d.score, excluded.score),
    version = d.version + 1, tx = excluded.tx
  WHERE excluded.score > d.score OR excluded.name <> d.name
  RETURNING d.game, d.uuid, d.day, d.score, d.at, d.version, d.tx),
wb AS (
  INSERT INTO best AS b (game, uuid, name, score, at)
  SELECT * FROM unnest($7::text[], $8::text[], $9::text[], $10::float8[], $11::bigint[])
    AS t (game, uuid, name, score, at) ORDER BY game COLLATE "C", uuid COLLATE "C"
  ON CONFLICT (game, uuid) DO UPDATE SET
    name = excluded.name,
    at = CASE WHEN excluded.score > b.score THEN excluded.at ELSE b.at END,
    score = greatest(b.score, excluded.score),
    version = b.version + 1, tx = excluded.tx
  WHERE excluded.score > b.score OR excluded.name <> b.name
  RETURNING b.game, b.uuid, b.score, b.at, b.version, b.tx)
SELECT game, uuid, day, score, at, version, tx FROM wd
UNION ALL SELECT game, uuid, NULL, score, at, version, tx FROM wb)sql",
                                  11};

// The rows of the transactions that had not ended at the last look (every id from $1 on, and
// those named in $2: the ones still running then, and those between this server's own since
// then), without this server's own ($3), and, in the same statement and so the same snapshot,
// which transactions have ended now.
constexpr Statement kFollow = {"follow", R"sql(
SELECT 's', pg_current_snapshot()::text, NULL::text, NULL::bigint, NULL::text, NULL::float8, NULL::bigint,
       NULL::bigint
UNION ALL
SELECT 'b', game, uuid, NULL, name, score, at, version FROM best
  WHERE (tx >= $1::bigint OR tx = ANY($2::bigint[])) AND tx <> ALL($3::bigint[])
UNION ALL
SELECT 'd', game, uuid, day, name, score, at, version FROM daily_best
  WHERE (tx >= $1::bigint OR tx = ANY($2::bigint[])) AND tx <> ALL($3::bigint[]) AND day >= $4::bigint)sql",
                               4};

struct Result {
    PGresult* r = nullptr;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    explicit Result(PGresult* p) : r(p) {}
    ~Result() { PQclear(r); }
    bool ok() const {
        auto s = PQresultStatus(r);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
};

std::string trimmed_error(PGconn* db) {
    std::string why = db ? PQerrorMessage(db) : "out of memory";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return why;
}

int64_t int_at(const PGresult* r, int row, int col) { return std::strtoll(PQgetvalue(r, row, col), nullptr, 10); }
double double_at(const PGresult* r, int row, int col) { return std::strtod(PQgetvalue(r, row, col), nullptr); }

// A stored best from `row` of an answer whose columns from `col` on are game, uuid, day, name,
// score, at and version; `b.all_time` is already set (the day is then not read).
void read_stored_best(const PGresult* r, int row, int col, StoredBest& b) {
    b.game = PQgetvalue(r, row, col);
    b.uuid = PQgetvalue(r, row, col + 1);
    if (!b.all_time) b.day = int_at(r, row, col + 2);
    b.name = PQgetvalue(r, row, col + 3);
    b.score = double_at(r, row, col + 4);
    b.at_ms = int_at(r, row, col + 5);
    b.version = int_at(r, row, col + 6);
}

}  // namespace

std::string redact_conninfo(const std::string& conninfo) {
    // postgresql://user:password@host/... -> postgresql://user:***@host/...
    auto scheme = conninfo.find("://");
    auto at = conninfo.find('@', scheme == std::string::npos ? 0 : scheme + 3);
    std::string out = conninfo;
    if (scheme != std::string::npos && at != std::string::npos) {
        auto colon = conninfo.find(':', scheme + 3);
        if (colon != std::string::npos && colon < at)
            out = conninfo.substr(0, colon + 1) + "***" + conninfo.substr(at);
    }
    auto pw = out.find("password=");
    if (pw != std::string::npos) {
        auto end = out.find_first_of("& ", pw);
        out = out.substr(0, pw + 9) + "***" + (end == std::string::npos ? "" : out.substr(end));
    }
    return out;
}

struct PostgresStore::Conn {
    PGconn* db = nullptr;
    std::string session;  // run at every connect
    std::vector<Statement> statements;
    ~Conn() { PQfinish(db); }

    bool run(const char* sql) {
        Result r{PQexec(db, sql)};
        return r.ok();
    }
    bool set_up() {
        if (!session.empty() && !run(session.c_str())) return false;
        for (const Statement& s : statements) {
            Result r{PQprepare(db, s.name, s.sql, s.params, nullptr)};
            if (!r.ok()) return false;
        }
        return true;
    }
    // A connection lost since its last use (the database restarted) is opened again; its
    // session settings and prepared statements went with the old session.
    bool ensure() {
        if (PQstatus(db) == CONNECTION_OK) return true;
        PQreset(db);
        return PQstatus(db) == CONNECTION_OK && set_up();
    }
    PGresult* exec(const Statement& s, const std::vector<std::string>& params) {
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const std::string& p : params) values.push_back(p.c_str());
        return PQexecPrepared(db, s.name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
    }
    // Parameters and answer in binary form.
    PGresult* exec_binary(const Statement& s, const std::vector<std::string>& params) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats(params.size(), 1);
        values.reserve(params.size());
        lengths.reserve(params.size());
        for (const std::string& p : params) {
            values.push_back(p.data());
            lengths.push_back(static_cast<int>(p.size()));
        }
        return PQexecPrepared(db, s.name, static_cast<int>(values.size()), values.data(), lengths.data(),
                              formats.data(), 1);
    }
    // Runs a COPY ... TO STDOUT, handing each row's fields to `row` (false stops with an error).
    bool copy_out(const std::string& sql, const std::function<bool(const std::vector<std::string>&)>& row,
                  std::string& error) {
        Result start{PQexec(db, sql.c_str())};
        if (PQresultStatus(start.r) != PGRES_COPY_OUT) {
            error = trimmed_error(db);
            return false;
        }
        std::vector<std::string> fields;
        bool good = true;
        for (;;) {
            char* buf = nullptr;
            int n = PQgetCopyData(db, &buf, 0);
            if (n < 0) break;
            std::string_view line(buf, static_cast<size_t>(n));
            if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
            if (good && !(split_copy_row(line, fields) && row(fields))) {
                error = "unexpected row in the tables";
                good = false;  // read on to the end, so the connection stays usable
            }
            PQfreemem(buf);
        }
        Result end{PQgetResult(db)};
        while (PGresult* more = PQgetResult(db)) PQclear(more);
        if (good && !end.ok()) {
            error = trimmed_error(db);
            good = false;
        }
        return good;
    }
};

PostgresStore::PostgresStore(const PostgresOptions& options) : MemoryBoardsStore(options.today), options_(options) {}

std::unique_ptr<PostgresStore> PostgresStore::open(const std::string& conninfo, std::string& error,
                                                   PostgresOptions options) {
    std::unique_ptr<PostgresStore> store(new PostgresStore(options));
    const std::string shown = redact_conninfo(conninfo);
    auto connect = [&](std::string session, std::vector<Statement> statements) -> std::unique_ptr<Conn> {
        auto c = std::make_unique<Conn>();
        c->db = PQconnectdb(conninfo.c_str());
        c->session = std::move(session);
        c->statements = std::move(statements);
        if (!c->db || PQstatus(c->db) != CONNECTION_OK) {
            error = "cannot open database " + shown + ": " + trimmed_error(c->db);
            return nullptr;
        }
        return c;
    };
    store->writers_.push_back(connect("SET client_min_messages = warning", {kAddBatch}));
    if (!store->writers_.back()) return nullptr;
    Conn& w = *store->writers_.back();
    if (!w.run(kLockSchema) || !w.run(kSchema)) {
        error = "cannot open database " + shown + ": " + trimmed_error(w.db);
        return nullptr;
    }
    w.run(kUnlockSchema);
    if (!w.set_up()) {
        error = "cannot open database " + shown + ": " + trimmed_error(w.db);
        return nullptr;
    }
    while (store->writers_.size() < static_cast<size_t>(std::max(1, options.writers))) {
        store->writers_.push_back(connect("SET client_min_messages = warning", {kAddBatch}));
        if (!store->writers_.back()) return nullptr;
        if (!store->writers_.back()->set_up()) {
            error = "cannot open database " + shown + ": " + trimmed_error(store->writers_.back()->db);
            return nullptr;
        }
    }
    // A generic plan would guess a third of the table for "tx >= $1" and scan it all at every
    // look: each look is planned for its own numbers.
    store->follower_ =
        connect("SET client_min_messages = warning; SET plan_cache_mode = force_custom_plan", {kFollow});
    if (!store->follower_) return nullptr;
    if (!store->follower_->set_up()) {
        error = "cannot open database " + shown + ": " + trimmed_error(store->follower_->db);
        return nullptr;
    }
    if (!store->load(error)) {
        error = "cannot open database " + shown + ": cannot read the boards: " + error;
        return nullptr;
    }
    store->follow_thread_ = std::thread([s = store.get()] { s->follow_loop(); });
    store->commits_ = std::make_unique<WriteQueue>(
        [s = store.get()](size_t writer, std::vector<PendingAdd>& batch) { s->write_batch(*s->writers_[writer], batch); },
        store->writers_.size());
    return store;
}

bool PostgresStore::load(std::string& error) {
    Conn& c = *follower_;
    // One snapshot for both tables and for where following starts: nothing is read twice or
    // missed between the load and the first look.
    if (!c.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) {
        error = trimmed_error(c.db);
        return false;
    }
    auto fail = [&](std::string why) {
        error = std::move(why);
        c.run("ROLLBACK");
        return false;
    };
    std::optional<PgSnapshot> snap;
    {
        Result r{PQexec(c.db, "SELECT pg_current_snapshot()::text")};
        if (!r.ok() || PQntuples(r.r) != 1) return fail(trimmed_error(c.db));
        snap = parse_snapshot(PQgetvalue(r.r, 0, 0));
        if (!snap) return fail(std::string("unexpected snapshot ") + PQgetvalue(r.r, 0, 0));
    }
    auto number = [](const std::string& s, int64_t& v) {
        char* end = nullptr;
        v = std::strtoll(s.c_str(), &end, 10);
        return !s.empty() && *end == '\0';
    };
    auto real = [](const std::string& s, double& v) {
        char* end = nullptr;
        v = std::strtod(s.c_str(), &end);
        return !s.empty() && *end == '\0';
    };
    bool ok = c.copy_out(
        "COPY (SELECT game, uuid, name, score, at, version FROM best) TO STDOUT",
        [&](const std::vector<std::string>& f) {
            double score;
            int64_t at, seq;
            if (f.size() != 6 || !real(f[3], score) || !number(f[4], at) || !number(f[5], seq)) return false;
            index_.load_best(f[0], f[1], f[2], score, at, seq);
            return true;
        },
        error);
    if (!ok) return fail(error);
    ok = c.copy_out(
        "COPY (SELECT game, uuid, day, score, at, version FROM daily_best WHERE day >= " +
            std::to_string(index_.first_day_kept()) + ") TO STDOUT",
        [&](const std::vector<std::string>& f) {
            double score;
            int64_t day, at, seq;
            if (f.size() != 6 || !number(f[2], day) || !real(f[3], score) || !number(f[4], at) ||
                !number(f[5], seq))
                return false;
            index_.load_daily(f[0], f[1], day, score, at, seq);
            return true;
        },
        error);
    if (!ok) return fail(error);
    if (!c.run("COMMIT")) return fail(trimmed_error(c.db));
    index_.finish_load();
    follow_xmax_ = snap->xmax;
    follow_running_ = snap->running;
    return true;
}

PostgresStore::~PostgresStore() {
    commits_.reset();
    if (follow_thread_.joinable()) {
        {
            std::lock_guard lock(follow_mutex_);
            stopping_ = true;
        }
        follow_cv_.notify_all();
        follow_thread_.join();
    }
}


bool PostgresStore::write_posts(Conn& w, const PendingAdd* first, size_t n) {
    // One statement may touch a row once only: posts of one player in the batch are merged,
    // as if written one after the other. Days are never negative: -1 keys the all-time rows.
    constexpr int64_t kAllTimeKey = -1;
    MergedPosts merged(kAllTimeKey);
    for (const PendingAdd* p = first; p != first + n; ++p)
        merged.add(p->game, p->uuid, p->name, p->score, p->day, p->at_ms);
    std::vector<std::string_view> dg, du, dn, ag, au, an;
    std::vector<int64_t> dd, dat, aat;
    std::vector<double> ds, as;
    for (const auto& [key, r] : merged.rows()) {
        const auto& [game, uuid, day] = key;
        if (day == kAllTimeKey) {
            ag.push_back(game);
            au.push_back(uuid);
            an.push_back(r.name);
            as.push_back(r.score);
            aat.push_back(r.at_ms);
        } else {
            dg.push_back(game);
            du.push_back(uuid);
            dd.push_back(day);
            dn.push_back(r.name);
            ds.push_back(r.score);
            dat.push_back(r.at_ms);
        }
    }
    if (!w.ensure()) {
        log::error("leaderboard: scores were not stored: " + trimmed_error(w.db));
        return false;
    }
    Result r{w.exec_binary(kAddBatch, {binary_array(dg), binary_array(du), binary_array(dd), binary_array(dn),
                                       binary_array(ds), binary_array(dat), binary_array(ag), binary_array(au),
                                       binary_array(an), binary_array(as), binary_array(aat)})};
    if (!r.ok()) {
        log::error("leaderboard: scores were not stored: " + trimmed_error(w.db));
        return false;
    }
    // Committed (the statement is its own transaction): into memory before anyone is answered.
    auto value = [&](int row, int col) {
        return std::string_view(PQgetvalue(r.r, row, col), static_cast<size_t>(PQgetlength(r.r, row, col)));
    };
    const int rows = PQntuples(r.r);
    std::vector<StoredBest> stored;
    stored.reserve(static_cast<size_t>(rows));
    int64_t tx = 0;
    for (int i = 0; i < rows; ++i) {
        StoredBest& b = stored.emplace_back();
        b.all_time = PQgetisnull(r.r, i, 2);
        b.game = value(i, 0);
        b.uuid = value(i, 1);
        std::optional<int64_t> day = b.all_time ? std::optional<int64_t>(0) : binary_int8(value(i, 2));
        std::optional<double> score = binary_float8(value(i, 3));
        std::optional<int64_t> at = binary_int8(value(i, 4)), version = binary_int8(value(i, 5)),
                               row_tx = binary_int8(value(i, 6));
        auto row = merged.rows().end();
        if (day) row = merged.rows().find({b.game, b.uuid, b.all_time ? kAllTimeKey : *day});
        if (!day || !score || !at || !version || !row_tx || row == merged.rows().end()) {
            // Not what was asked for: memory keeps nothing of it and the posts are tried again
            // (the follower reads the batch's rows as the database holds them).
            log::error("leaderboard: the database answered a batch with a row that was not asked for");
            return false;
        }
        b.day = *day;
        b.score = *score;
        b.at_ms = *at;
        b.version = *version;
        b.name = row->second.name;
        tx = *row_tx;
    }
    if (rows > 0) {
        std::lock_guard lock(own_mutex_);
        own_.push_back(tx);
    }
    index_.apply_stored(stored);
    return true;
}

void PostgresStore::write_batch(Conn& w, std::vector<PendingAdd>& batch) {
    if (write_posts(w, batch.data(), batch.size())) {
        for (PendingAdd& p : batch) p.ok = true;
        return;
    }
    // One failing post must not sink the others queued with it: retry each on its own. A lost
    // connection shows only when used: then even a lone post is tried again, on a new one.
    const bool retry = batch.size() > 1 || PQstatus(w.db) != CONNECTION_OK;
    for (PendingAdd& p : batch) p.ok = retry && write_posts(w, &p, 1);
}


void PostgresStore::follow_loop() {
    bool failing = false;
    std::unique_lock lock(follow_mutex_);
    while (!stopping_) {
        follow_cv_.wait_for(lock, std::chrono::milliseconds(options_.follow_interval_ms),
                            [&] { return stopping_; });
        if (stopping_) break;
        lock.unlock();
        std::string why;
        const bool ok = follow_once(why);
        // One line when following stops and one when it works again, not one every look.
        if (!ok && !failing) log::error("leaderboard: cannot read the other servers' posts (retrying): " + why);
        if (ok && failing) log::error("leaderboard: reading the other servers' posts again");
        failing = !ok;
        lock.lock();
    }
}

// Transaction ids are handed out in one order and committed in another: a transaction that
// began before a later one may commit after it. Following by "everything after the highest id
// seen" would skip its rows for ever. Each look therefore keeps the snapshot it read under and
// next asks for the transactions that had not ended by then (those still running, and every
// later id): every transaction's rows are read once it has ended, however late that is.
bool PostgresStore::follow_once(std::string& why) {
    Conn& c = *follower_;
    if (!c.ensure()) {
        why = trimmed_error(c.db);
        return false;
    }
    std::vector<int64_t> own;
    {
        std::lock_guard lock(own_mutex_);
        own = own_;
    }
    // Most rows since the last look are this server's own, already in memory: rather than
    // fetch them all and drop them, ask for the ids up to the newest own one by name (those
    // between the own ones) and for the range only past it.
    int64_t from = follow_xmax_;
    std::vector<int64_t> ids = follow_running_;
    {
        std::vector<int64_t> mine;
        for (int64_t x : own)
            if (x >= follow_xmax_) mine.push_back(x);
        std::sort(mine.begin(), mine.end());
        constexpr int64_t kMostByName = 1000;
        if (!mine.empty() && mine.back() - follow_xmax_ < kMostByName) {
            for (int64_t x = follow_xmax_; x < mine.back(); ++x)
                if (!std::binary_search(mine.begin(), mine.end(), x)) ids.push_back(x);
            from = mine.back() + 1;
        }
    }
    Result r{c.exec(kFollow, {std::to_string(from), number_array(ids), number_array(own),
                              std::to_string(index_.first_day_kept())})};
    if (!r.ok()) {
        why = trimmed_error(c.db);
        return false;
    }
    std::optional<PgSnapshot> snap;
    std::vector<StoredBest> rows;
    const int n = PQntuples(r.r);
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const std::string_view kind = PQgetvalue(r.r, i, 0);
        if (kind == "s") {
            snap = parse_snapshot(PQgetvalue(r.r, i, 1));
            continue;
        }
        StoredBest& b = rows.emplace_back();
        b.all_time = kind == "b";
        read_stored_best(r.r, i, 1, b);
    }
    if (!snap) {
        why = "the database sent no snapshot that could be read";
        return false;
    }
    index_.apply_stored(rows);
    follow_xmax_ = snap->xmax;
    follow_running_ = snap->running;
    // Own transactions seen ended will not be asked for again.
    {
        std::lock_guard lock(own_mutex_);
        std::erase_if(own_, [&](int64_t x) {
            return x < snap->xmax &&
                   std::find(snap->running.begin(), snap->running.end(), x) == snap->running.end();
        });
    }
    follows_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace quellmir::leaderboard_server
