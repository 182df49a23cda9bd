// The SQLite store's log: copied back into the database file, and bounded under a long write
// load.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"
#include "platform/log/log.h"
#include "sqlite_store.h"

using namespace quellmir;
using namespace quellmir::leaderboard_server;
namespace fs = std::filesystem;

namespace {

struct TempDir : quellmir::testing::TempDir {
    TempDir() : quellmir::testing::TempDir("quellmir-lb-wal") {}
};

uintmax_t size_or_zero(const fs::path& p) {
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

// All-time rows in the database file alone, read from a copy without its log; -1 when the
// copy cannot be read (caught mid-write).
long rows_in_main_file(const fs::path& db, const fs::path& scratch) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    std::error_code ec;
    fs::copy_file(db, scratch / "copy.db", ec);
    if (ec) return -1;
    sqlite3* c = nullptr;
    long n = -1;
    if (sqlite3_open_v2((scratch / "copy.db").c_str(), &c, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(c, "SELECT count(*) FROM daily_best WHERE day = -1", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(c);
    return n;
}

}  // namespace

TEST(SqliteStoreLog, StaysBoundedUnderALongWriteLoadAndReachesTheDatabaseFile) {
    platform::log::set_quiet(true);
    TempDir dir;
    const fs::path db = dir.path / "lb.db", wal = dir.path / "lb.db-wal";
    std::string error;
    // Small limits, so that a short load shows the bound.
    const LogLimits limits{1000, 4096};
    auto store = SqliteStore::open(db.string(), error, 20000, limits);
    ASSERT_TRUE(store) << error;

    // Fresh players only, so every post writes (a repeat of a kept score writes nothing), from
    // several threads so that posts go out in batches as under real load.
    constexpr int kThreads = 8, kPerThread = 1500;
    std::atomic<bool> done{false};
    std::atomic<uintmax_t> largest{0};
    std::thread sampler([&] {
        while (!done) {
            uintmax_t n = size_or_zero(wal);
            if (n > largest) largest = n;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::atomic<int> stored{0};
    std::vector<std::thread> writers;
    const std::string game = "qel", name = "a player with a longer name to fill the pages";
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                std::string uuid =
                    "player-" + std::to_string(t) + "-" + std::to_string(i) + "-0000-0000-000000";
                if (store->add(game, uuid, name, 1 + i, 20000, 20000LL * 86400000 + i)) ++stored;
            }
        });
    }
    for (auto& w : writers) w.join();
    done = true;
    sampler.join();
    ASSERT_EQ(stored.load(), kThreads * kPerThread);
    // Unbounded, this load leaves well over 100 MB of log.
    const uintmax_t bound = 3ull * limits.limit_pages * 4096;
    EXPECT_LT(largest.load(), bound) << "the log grew to " << largest.load() << " bytes";
    EXPECT_LT(size_or_zero(wal), bound);

    // The background checkpoint copies the rest soon after the load stops: the database file
    // alone then holds every post.
    long rows = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        rows = rows_in_main_file(db, dir.path / "scratch");
        if (rows == kThreads * kPerThread) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(rows, kThreads * kPerThread) << "the database file never received the log's pages";
    EXPECT_GT(store->checkpoints(), 0);
    platform::log::set_quiet(false);
}

// The database refusing a flush (another connection holds its writes) loses nothing: the
// posts stay in the log, later ones join them, and the next flush stores them all and only
// then removes their files.
TEST(SqliteStoreLog, PostsTheDatabaseRefusesAreKeptAndStoredLater) {
    platform::log::set_quiet(true);
    TempDir dir;
    const fs::path db = dir.path / "lb.db";
    std::string error;
    LogLimits limits;
    limits.flush_ms = 3'600'000;  // flushes only when told
    auto store = SqliteStore::open(db.string(), error, 20000, limits);
    ASSERT_TRUE(store) << error;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    auto stored_players = [&] {
        sqlite3_stmt* s = nullptr;
        long n = -1;
        if (sqlite3_prepare_v2(other, "SELECT count(*) FROM daily_best WHERE day = -1", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return n;
    };
    auto logs = [&] {
        int n = 0;
        for (const auto& f : fs::directory_iterator(dir.path))
            n += f.path().filename().string().rfind("lb.db-posts-", 0) == 0 && f.path().filename() != "lb.db-posts-lock";
        return n;
    };
    ASSERT_TRUE(store->add("qel", "u1", "Ann", 10, 20000, 1000));
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(store->flush()) << "the writes are held";
    ASSERT_TRUE(store->add("qel", "u2", "Bob", 20, 20000, 2000)) << "posts go on being taken";
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(stored_players(), 0);
    EXPECT_EQ(logs(), 2) << "the refused posts' file is kept beside the active one";
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(stored_players(), 2);
    EXPECT_EQ(logs(), 1) << "only the fresh active file is left";
    sqlite3_close(other);
    platform::log::set_quiet(false);
}

TEST(SqliteStoreBoards, AreRebuiltFromTheTablesAtStart) {
    platform::log::set_quiet(true);
    TempDir dir;
    const std::string path = (dir.path / "lb.db").string(), game = "qel";
    const int64_t today = 20000;
    // Bulk-loaded players, then posts over the last days with new names, better and worse scores.
    int n = 0;
    std::string error;
    ASSERT_TRUE(SqliteStore::import(
        path,
        [&](ImportRow& r) {
            if (n == 200) return false;
            r = {game,    "bulk" + std::to_string(n), "Bulk", static_cast<double>(n % 37 + 1), today - n % 40,
                 1000 + n};
            ++n;
            return true;
        },
        error))
        << error;
    auto read_all = [&](SqliteStore& s) {
        std::string out;
        for (int64_t first : {today, today - 6, today - 29, kAllTime}) {
            auto page = s.top(game, today, first, 0, 100);
            for (const Entry& e : *page) out += e.name + " " + std::to_string(e.score) + " " + e.uuid + "\n";
            for (const char* who : {"bulk3", "bulk150", "p1", "p7"}) {
                auto r = *s.rank(game, who, today, first);
                out += r ? std::to_string(r->rank) + " " + r->entry.name + "\n" : "-\n";
            }
        }
        return out;
    };
    std::string before;
    const fs::path crashed = dir.path / "crashed";
    fs::create_directory(crashed);
    {
        // Posts reach the file only when the store closes: a copy taken before holds them in
        // the log of posts alone, as a kill would leave them.
        LogLimits limits;
        limits.flush_ms = 3'600'000;
        auto s = SqliteStore::open(path, error, today, limits);
        ASSERT_TRUE(s) << error;
        EXPECT_EQ(s->top(game, today, kAllTime, 0, 1000)->size(), 200u)
            << "every imported player is on the board";
        for (int i = 0; i < 300; ++i) {
            std::string uuid = "p" + std::to_string(i % 20);
            ASSERT_TRUE(s->add(game, uuid, "Name" + std::to_string(i % 3), (i * 7919) % 53 + 1, today - i % 3,
                               5000 + i));
        }
        before = read_all(*s);
        for (const auto& f : fs::directory_iterator(dir.path))
            if (f.is_regular_file() && f.path().filename().string().rfind("lb.db", 0) == 0)
                fs::copy_file(f.path(), crashed / f.path().filename());
    }
    auto again = SqliteStore::open(path, error, today);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(read_all(*again), before);
    auto replayed = SqliteStore::open((crashed / "lb.db").string(), error, today);
    ASSERT_TRUE(replayed) << error;
    EXPECT_EQ(read_all(*replayed), before) << "the posts of the log left by a crash";
    for (const auto& f : fs::directory_iterator(crashed))
        EXPECT_EQ(f.path().filename().string().find("lb.db-posts-1"), std::string::npos)
            << "replayed and stored, the old log is gone: " << f.path();
    platform::log::set_quiet(false);
}

// A file of the earlier layout (the all-time rows in a table `best` of their own) opens with
// every score, name and tie kept: the rows move into the one table, the old table goes, and
// later posts and restarts work on the new layout.
TEST(SqliteStoreBoards, AFileOfTheEarlierLayoutKeepsItsScores) {
    platform::log::set_quiet(true);
    TempDir dir;
    const std::string path = (dir.path / "lb.db").string();
    const int64_t today = 20000;
    {
        sqlite3* c = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &c), SQLITE_OK);
        const std::string sql = R"sql(
CREATE TABLE daily_best (game TEXT NOT NULL, uuid TEXT NOT NULL, day INTEGER NOT NULL,
  name TEXT NOT NULL, score REAL NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (game, uuid, day)) WITHOUT ROWID;
CREATE TABLE best (game TEXT NOT NULL, uuid TEXT NOT NULL,
  name TEXT NOT NULL, score REAL NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (game, uuid)) WITHOUT ROWID;
CREATE INDEX best_order ON best (game, score DESC, at, uuid);
INSERT INTO best VALUES ('', 'u1', 'Ann', 50, 100), ('', 'u2', 'Bob', 50, 90), ('', 'u3', 'Cy', 70, 300),
                        ('qel', 'u1', 'Ann', 5, 100);
INSERT INTO daily_best VALUES ('', 'u1', 20000, 'Ann', 20, 400), ('', 'u3', 19990, 'Cy', 70, 300),
                              ('', 'u2', 19999, 'Bob', 50, 90);
)sql";
        ASSERT_EQ(sqlite3_exec(c, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(c);
    }
    auto names = [&](SqliteStore& s, int64_t first_day, const std::string& game = "") {
        std::string out;
        auto page = s.top(game, today, first_day, 0, 10);
        for (const Entry& e : *page)
            out += e.name + " " + std::to_string(static_cast<int>(e.score)) + "\n";
        return out;
    };
    std::string error;
    {
        auto s = SqliteStore::open(path, error, today);
        ASSERT_TRUE(s) << error;
        EXPECT_EQ(names(*s, kAllTime), "Cy 70\nBob 50\nAnn 50\n") << "ties still go to who got there first";
        EXPECT_EQ(names(*s, today - 6), "Bob 50\nAnn 20\n");
        EXPECT_EQ(names(*s, kAllTime, "qel"), "Ann 5\n");
        ASSERT_TRUE(s->add("", "u2", "Bobby", 80, today, 500));
    }
    {
        sqlite3* c = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &c), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(c, "SELECT count(*) FROM sqlite_schema WHERE name = 'best'", -1, &st, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), 0) << "the old table is gone";
        sqlite3_finalize(st);
        sqlite3_close(c);
    }
    auto again = SqliteStore::open(path, error, today);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(names(*again, kAllTime), "Bobby 80\nCy 70\nAnn 50\n");
    EXPECT_EQ(names(*again, today), "Bobby 80\nAnn 20\n");
    platform::log::set_quiet(false);
}
