// The page cache guard: the truncations it skips during page splits, and the ones it must hand
// on (another connection's changes, a rolled-back growth), with every read still right. Its
// own program, so that the guard goes in before SQLite's first use.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "support/temp_dir.h"
#include "sqlite_truncate_guard.h"

using namespace quellmir::leaderboard_server;
namespace fs = std::filesystem;

namespace {

struct TempDir : quellmir::testing::TempDir {
    TempDir() : quellmir::testing::TempDir("quellmir-lb-guard") {}
};

struct Db {
    sqlite3* db = nullptr;
    explicit Db(const fs::path& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -65536;"
             "PRAGMA wal_autocheckpoint = 0");
    }
    ~Db() { sqlite3_close_v2(db); }
    void exec(const std::string& sql) {
        char* msg = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "") << " in " << sql;
        sqlite3_free(msg);
    }
    // Every row as "key=value;", in key order.
    std::string rows() {
        std::string out;
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT k, v FROM t ORDER BY k", -1, &s, nullptr), SQLITE_OK);
        while (sqlite3_step(s) == SQLITE_ROW)
            out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + "=" +
                   std::to_string(sqlite3_column_int64(s, 1)) + ";";
        sqlite3_finalize(s);
        return out;
    }
    std::string integrity() {
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
        std::string out = sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "";
        sqlite3_finalize(s);
        return out;
    }
};

std::string model_rows(const std::map<std::string, int64_t>& m) {
    std::string out;
    for (const auto& [k, v] : m) out += k + "=" + std::to_string(v) + ";";
    return out;
}

// Random keys of a player identifier's length, so that pages split all over the tree.
std::string random_key(std::mt19937& rng) {
    static const char digits[] = "0123456789abcdef";
    std::string k(36, '-');
    for (char& c : k)
        if (c == '-' && rng() % 9) c = digits[rng() % 16];
    return k;
}

}  // namespace

TEST(SqliteTruncateGuard, SkipsTheTruncationsOfCommitsThatSplitPages) {
    ASSERT_TRUE(install_sqlite_truncate_guard()) << "SQLite was used before the guard went in";
    TempDir dir;
    Db d(dir.path / "g.db");
    d.exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER NOT NULL) WITHOUT ROWID");
    std::mt19937 rng(11);
    std::map<std::string, int64_t> model;
    const TruncateGuardStats before = sqlite_truncate_guard_stats();
    constexpr int kCommits = 400;
    for (int c = 0; c < kCommits; ++c) {
        std::string sql = "BEGIN;";
        for (int i = 0; i < 10; ++i) {
            std::string k = random_key(rng);
            model[k] = c;
            sql += "INSERT OR REPLACE INTO t VALUES ('" + k + "', " + std::to_string(c) + ");";
        }
        d.exec(sql + "COMMIT;");
    }
    const TruncateGuardStats after = sqlite_truncate_guard_stats();
    // The case the guard is for: pages swapped through the locking page. Were SQLite to take
    // another stand-in, the counts below show the walks coming back.
    EXPECT_GT(after.locking_page_moves - before.locking_page_moves, 10);
    EXPECT_GE(after.truncations_skipped - before.truncations_skipped, kCommits);
    EXPECT_EQ(after.truncations_passed - before.truncations_passed, 0)
        << "a commit that only grew the file handed its truncation to the cache's walk";
    EXPECT_EQ(d.rows(), model_rows(model));
    EXPECT_EQ(d.integrity(), "ok");
}

// Truncations that drop pages still reach the cache: another connection's changes throw this
// connection's cached pages away (else it would read stale ones), and so does a rolled-back
// transaction that grew and split the file.
TEST(SqliteTruncateGuard, HandsOnTheTruncationsThatDropPages) {
    ASSERT_TRUE(install_sqlite_truncate_guard());
    TempDir dir;
    Db a(dir.path / "g.db"), b(dir.path / "g.db");
    a.exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER NOT NULL) WITHOUT ROWID");
    std::mt19937 rng(5);
    std::map<std::string, int64_t> model;
    for (int c = 0; c < 50; ++c) {
        std::string sql = "BEGIN;";
        for (int i = 0; i < 20; ++i) {
            std::string k = random_key(rng);
            model[k] = c;
            sql += "INSERT OR REPLACE INTO t VALUES ('" + k + "', " + std::to_string(c) + ");";
        }
        a.exec(sql + "COMMIT;");
    }
    ASSERT_EQ(a.rows(), model_rows(model));  // every page now in a's cache
    const TruncateGuardStats before = sqlite_truncate_guard_stats();

    // The other connection rewrites every value and shrinks the file under a's cached pages.
    b.exec("DELETE FROM t WHERE k < '8'");
    for (auto it = model.begin(); it != model.end();) it = it->first < "8" ? model.erase(it) : std::next(it);
    b.exec("UPDATE t SET v = v + 1000");
    for (auto& [k, v] : model) v += 1000;
    b.exec("VACUUM");
    EXPECT_EQ(a.rows(), model_rows(model)) << "a read pages cached before the other connection's changes";

    // Growth and splits, rolled back: the pages past the old end must not stay behind.
    std::string sql = "BEGIN;";
    for (int i = 0; i < 2000; ++i)
        sql += "INSERT OR REPLACE INTO t VALUES ('" + random_key(rng) + "', -1);";
    a.exec(sql + "ROLLBACK;");
    EXPECT_EQ(a.rows(), model_rows(model));
    EXPECT_EQ(b.rows(), model_rows(model));
    a.exec("INSERT INTO t VALUES ('after', 7)");
    model["after"] = 7;
    EXPECT_EQ(b.rows(), model_rows(model));
    EXPECT_EQ(a.integrity(), "ok");
    EXPECT_GT(sqlite_truncate_guard_stats().truncations_passed - before.truncations_passed, 0);
}
