#include "postgres_store.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <unordered_set>

#include "platform/log/log.h"

namespace quellmir::leaderboard_server {
namespace log = platform::log;

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS daily_best (
  game TEXT NOT NULL, uuid TEXT NOT NULL, day BIGINT NOT NULL,
  name TEXT NOT NULL, score DOUBLE PRECISION NOT NULL, at BIGINT NOT NULL,
  PRIMARY KEY (game, uuid, day));
CREATE INDEX IF NOT EXISTS daily_best_order ON daily_best (game, score DESC, at, uuid, day) INCLUDE (name);
CREATE TABLE IF NOT EXISTS best (
  game TEXT NOT NULL, uuid TEXT NOT NULL,
  name TEXT NOT NULL, score DOUBLE PRECISION NOT NULL, at BIGINT NOT NULL,
  PRIMARY KEY (game, uuid));
CREATE INDEX IF NOT EXISTS best_order ON best (game, score DESC, at, uuid);
)sql";

struct Statement {
    const char* name;
    const char* sql;
    int params;
};

// The same rules as the SQLite store: latest name, the time the kept best was reached, no
// write when nothing changes.
constexpr Statement kStatements[] = {
    // Both tables in one statement: one round trip, and atomic on its own.
    {"add_score", R"sql(
WITH d AS (
  INSERT INTO daily_best AS d (game, uuid, day, name, score, at) VALUES ($1, $2, $3, $4, $5, $6)
  ON CONFLICT (game, uuid, day) DO UPDATE SET
    name = excluded.name,
    at = CASE WHEN excluded.score > d.score THEN excluded.at ELSE d.at END,
    score = greatest(d.score, excluded.score)
  WHERE excluded.score > d.score OR excluded.name <> d.name)
INSERT INTO best AS b (game, uuid, name, score, at) VALUES ($1, $2, $4, $5, $6)
ON CONFLICT (game, uuid) DO UPDATE SET
  name = excluded.name,
  at = CASE WHEN excluded.score > b.score THEN excluded.at ELSE b.at END,
  score = greatest(b.score, excluded.score)
WHERE excluded.score > b.score OR excluded.name <> b.name)sql",
     6},
    {"top_all", R"sql(
SELECT name, score, uuid FROM best WHERE game = $1
ORDER BY score DESC, at ASC, uuid ASC LIMIT $2 OFFSET $3)sql",
     3},
    {"top_window", R"sql(
SELECT name, score, uuid FROM daily_best WHERE game = $1 AND day >= $2
ORDER BY score DESC, at ASC, uuid ASC LIMIT $3 OFFSET $4)sql",
     4},
    {"mine_all", "SELECT name, score FROM best WHERE game = $1 AND uuid = $2", 2},
    {"above_all", "SELECT count(*) FROM best WHERE game = $1 AND score > $2", 2},
    {"mine_window", R"sql(
SELECT name, score FROM daily_best WHERE game = $1 AND uuid = $2 AND day >= $3
ORDER BY score DESC, at ASC LIMIT 1)sql",
     3},
    {"above_window", R"sql(
SELECT count(DISTINCT uuid) FROM daily_best WHERE game = $1 AND day >= $2 AND score > $3)sql",
     3},
};

struct Result {
    PGresult* r = nullptr;
    ~Result() { PQclear(r); }
    bool ok() const {
        auto s = PQresultStatus(r);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
};

std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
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
    std::mutex mutex;
    PGconn* db = nullptr;
    ~Conn() { PQfinish(db); }

    PGresult* exec(const char* name, std::initializer_list<const std::string*> params) {
        std::vector<const char*> values;
        for (const std::string* p : params) values.push_back(p->c_str());
        return PQexecPrepared(db, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
    }
    bool run(const char* sql) {
        Result r{PQexec(db, sql)};
        return r.ok();
    }
    bool prepare_all() {
        for (const Statement& s : kStatements) {
            Result r{PQprepare(db, s.name, s.sql, s.params, nullptr)};
            if (!r.ok()) return false;
        }
        return true;
    }
    // A connection lost since its last use (the database restarted) is opened again once;
    // its prepared statements went with the old session.
    void ensure() {
        if (PQstatus(db) == CONNECTION_OK) return;
        PQreset(db);
        if (PQstatus(db) == CONNECTION_OK && !prepare_all())
            log::error(std::string("leaderboard: cannot prepare statements again: ") + PQerrorMessage(db));
    }
};

PostgresStore::Conn& PostgresStore::lease(std::unique_lock<std::mutex>& lock) {
    size_t n = pool_.size();
    size_t first = std::hash<std::thread::id>{}(std::this_thread::get_id()) % n;
    for (size_t i = 0; i < n; ++i) {
        Conn& c = *pool_[(first + i) % n];
        std::unique_lock l(c.mutex, std::try_to_lock);
        if (l.owns_lock()) {
            lock = std::move(l);
            return c;
        }
    }
    lock = std::unique_lock(pool_[first]->mutex);
    return *pool_[first];
}

std::unique_ptr<PostgresStore> PostgresStore::open(const std::string& conninfo, int readers,
                                                   std::string& error) {
    std::unique_ptr<PostgresStore> store(new PostgresStore());
    const std::string shown = redact_conninfo(conninfo);
    auto connect = [&]() -> std::unique_ptr<Conn> {
        auto c = std::make_unique<Conn>();
        c->db = PQconnectdb(conninfo.c_str());
        if (!c->db || PQstatus(c->db) != CONNECTION_OK) {
            std::string why = c->db ? PQerrorMessage(c->db) : "out of memory";
            while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
            error = "cannot open database " + shown + ": " + why;
            return nullptr;
        }
        if (!c->prepare_all()) {
            error = "cannot open database " + shown + ": " + PQerrorMessage(c->db);
            return nullptr;
        }
        return c;
    };
    store->writer_ = std::make_unique<Conn>();
    store->writer_->db = PQconnectdb(conninfo.c_str());
    if (!store->writer_->db || PQstatus(store->writer_->db) != CONNECTION_OK) {
        std::string why = store->writer_->db ? PQerrorMessage(store->writer_->db) : "out of memory";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        error = "cannot open database " + shown + ": " + why;
        return nullptr;
    }
    // Servers starting together would race on creating the tables: one at a time.
    Conn& w = *store->writer_;
    if (!w.run("SELECT pg_advisory_lock(7305310)") || !w.run(kSchema)) {
        error = "cannot open database " + shown + ": " + PQerrorMessage(w.db);
        return nullptr;
    }
    w.run("SELECT pg_advisory_unlock(7305310)");
    store->writer_.reset();
    for (int i = 0; i < std::max(1, readers); ++i) {
        auto c = connect();
        if (!c) return nullptr;
        store->pool_.push_back(std::move(c));
    }
    return store;
}

PostgresStore::~PostgresStore() = default;

bool PostgresStore::add(const std::string& game, const std::string& uuid, const std::string& name,
                        double score, int64_t day, int64_t at_ms) {
    // The database orders concurrent posts itself: each takes any free connection.
    std::unique_lock<std::mutex> lock;
    Conn& c = lease(lock);
    c.ensure();
    std::string d = std::to_string(day), s = number(score), at = std::to_string(at_ms);
    Result r{c.exec("add_score", {&game, &uuid, &d, &name, &s, &at})};
    if (!r.ok()) {
        log::error(std::string("leaderboard: a score was not stored: ") + PQerrorMessage(c.db));
        return false;
    }
    return true;
}

std::optional<std::vector<Entry>> PostgresStore::top(const std::string& game, int64_t /*today*/,
                                                     int64_t first_day, int64_t offset, int64_t count) {
    std::unique_lock<std::mutex> lock;
    Conn& c = lease(lock);
    c.ensure();
    std::vector<Entry> out;
    auto fail = [&] {
        log::error(std::string("leaderboard: a board read failed: ") + PQerrorMessage(c.db));
        return std::nullopt;
    };
    if (first_day == kAllTime) {
        std::string n = std::to_string(count), o = std::to_string(offset);
        Result r{c.exec("top_all", {&game, &n, &o})};
        if (!r.ok()) return fail();
        for (int i = 0; i < PQntuples(r.r); ++i)
            out.push_back(
                {PQgetvalue(r.r, i, 0), std::strtod(PQgetvalue(r.r, i, 1), nullptr), PQgetvalue(r.r, i, 2)});
        return out;
    }
    // Walk the rows in board order a batch at a time, keeping each player's first row.
    constexpr int64_t kBatch = 256;
    std::unordered_set<std::string> seen;
    int64_t skipped = 0, row_offset = 0;
    std::string day = std::to_string(first_day), limit = std::to_string(kBatch);
    for (;;) {
        std::string ro = std::to_string(row_offset);
        Result r{c.exec("top_window", {&game, &day, &limit, &ro})};
        if (!r.ok()) return fail();
        int rows = PQntuples(r.r);
        for (int i = 0; i < rows && static_cast<int64_t>(out.size()) < count; ++i) {
            if (!seen.insert(PQgetvalue(r.r, i, 2)).second) continue;
            if (skipped < offset) {
                ++skipped;
                continue;
            }
            out.push_back(
                {PQgetvalue(r.r, i, 0), std::strtod(PQgetvalue(r.r, i, 1), nullptr), PQgetvalue(r.r, i, 2)});
        }
        if (static_cast<int64_t>(out.size()) >= count || rows < kBatch) return out;
        row_offset += kBatch;
    }
}

std::optional<std::optional<RankedEntry>> PostgresStore::rank(const std::string& game,
                                                              const std::string& uuid, int64_t /*today*/,
                                                              int64_t first_day) {
    std::unique_lock<std::mutex> lock;
    Conn& c = lease(lock);
    c.ensure();
    bool all = first_day == kAllTime;
    std::string day = std::to_string(first_day);
    Result mine{all ? c.exec("mine_all", {&game, &uuid}) : c.exec("mine_window", {&game, &uuid, &day})};
    if (!mine.ok()) {
        log::error(std::string("leaderboard: a rank read failed: ") + PQerrorMessage(c.db));
        return std::nullopt;
    }
    if (PQntuples(mine.r) == 0) return std::optional<RankedEntry>{};
    RankedEntry e;
    e.entry = {PQgetvalue(mine.r, 0, 0), std::strtod(PQgetvalue(mine.r, 0, 1), nullptr), uuid};
    std::string score = PQgetvalue(mine.r, 0, 1);
    Result above{all ? c.exec("above_all", {&game, &score}) : c.exec("above_window", {&game, &day, &score})};
    if (!above.ok()) {
        log::error(std::string("leaderboard: a rank read failed: ") + PQerrorMessage(c.db));
        return std::nullopt;
    }
    e.rank = std::strtoll(PQgetvalue(above.r, 0, 0), nullptr, 10) + 1;
    return std::optional<RankedEntry>{e};
}

}  // namespace quellmir::leaderboard_server
