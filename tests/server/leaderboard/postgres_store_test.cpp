// The PostgreSQL store on a private cluster: servers sharing one database follow each other's
// posts (a transaction that commits late included), boards come back the same after a
// restart, batches give what posts one by one give, and tables of the earlier layout are
// taken over. Skipped, with the reason, where no cluster can start.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/log/log.h"
#include "postgres_store.h"
#include "postgres_binary.h"
#include "postgres_text.h"
#include "sqlite_store.h"
#include "support/postgres_cluster.h"

using namespace quellmir;
using namespace quellmir::leaderboard_server;

namespace {

constexpr int64_t kToday = 20000;

quellmir::testing::PostgresCluster* cluster(std::string& reason) {
    return quellmir::testing::PostgresCluster::shared(reason);
}

// A plain connection of its own, as another program on the database would hold.
struct Sql {
    PGconn* db;
    explicit Sql(const std::string& conninfo) : db(PQconnectdb(conninfo.c_str())) {}
    ~Sql() { PQfinish(db); }
    bool ok() const { return PQstatus(db) == CONNECTION_OK; }
    bool run(const std::string& sql) {
        PGresult* r = PQexec(db, sql.c_str());
        auto s = PQresultStatus(r);
        PQclear(r);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    std::string one(const std::string& sql) {
        PGresult* r = PQexec(db, sql.c_str());
        std::string v = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        return v;
    }
};

struct PostgresStoreTest : ::testing::Test {
    std::string conninfo;
    void SetUp() override {
        std::string reason;
        auto* c = cluster(reason);
        if (!c) GTEST_SKIP() << "PostgreSQL cases skipped: " << reason;
        conninfo = c->conninfo();
        Sql sql(conninfo);
        ASSERT_TRUE(sql.ok());
        ASSERT_TRUE(sql.run("SET client_min_messages = warning; DROP TABLE IF EXISTS daily_best, best"));
        platform::log::set_quiet(true);
    }
    void TearDown() override { platform::log::set_quiet(false); }

    std::unique_ptr<PostgresStore> open(int writers = PostgresOptions{}.writers) {
        std::string error;
        auto s = PostgresStore::open(conninfo, error, {kToday, 5, writers});
        EXPECT_TRUE(s) << error;
        return s;
    }
};

template <class F>
bool eventually(F done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string board(Store& s, int64_t first_day, const std::string& game = "") {
    std::string out;
    auto page = s.top(game, kToday, first_day, 0, 100);
    for (const Entry& e : *page)
        out += e.name + " " + std::to_string(e.score) + " " + e.uuid + "\n";
    return out;
}

// Every window's board and a few ranks, as text to compare.
std::string everything(Store& s, const std::vector<std::string>& who) {
    std::string out;
    for (int64_t first : {kToday, kToday - 6, kToday - 29, kAllTime}) {
        out += board(s, first);
        for (const std::string& u : who) {
            auto r = *s.rank("", u, kToday, first);
            out += r ? std::to_string(r->rank) + " " + r->entry.name + "\n" : "-\n";
        }
    }
    return out;
}

// The rank record of `uuid` on store `s`, or "-".
std::string rank_of(Store& s, const std::string& uuid, int64_t first_day = kAllTime) {
    auto r = *s.rank("", uuid, kToday, first_day);
    return r ? std::to_string(r->rank) + " " + r->entry.name + " " + std::to_string(r->entry.score) : "-";
}

}  // namespace

TEST_F(PostgresStoreTest, ServersSharingADatabaseFollowEachOthersPosts) {
    auto a = open(), b = open();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->add("", "ua", "FromA", 10, kToday, 1000));
    EXPECT_EQ(rank_of(*a, "ua"), "1 FromA 10.000000") << "the poster's own server shows it at once";
    ASSERT_TRUE(eventually([&] { return rank_of(*b, "ua", kToday) == "1 FromA 10.000000"; }));
    // A rename with a worse score, and a better score of an earlier day, through the other server.
    ASSERT_TRUE(b->add("", "ua", "Renamed", 3, kToday, 2000));
    ASSERT_TRUE(b->add("", "ub", "FromB", 20, kToday - 3, 3000));
    ASSERT_TRUE(eventually([&] { return everything(*a, {"ua", "ub"}) == everything(*b, {"ua", "ub"}); }));
    EXPECT_EQ(board(*a, kAllTime), "FromB 20.000000 ub\nRenamed 10.000000 ua\n");
    EXPECT_EQ(board(*a, kToday), "Renamed 10.000000 ua\n");
    EXPECT_EQ(board(*a, kToday - 6), "FromB 20.000000 ub\nRenamed 10.000000 ua\n");
    // A repeat of the kept score is answered from memory: nothing goes to the database.
    const long batches = a->batches();
    ASSERT_TRUE(a->add("", "ua", "Renamed", 10, kToday, 4000));
    EXPECT_EQ(a->batches(), batches);
}

// A look asks by name for the transactions between this server's own since the last one: the
// other server's post, committed between two of ours before this server looks, is read.
TEST_F(PostgresStoreTest, AnotherServersPostBetweenTwoOfOursIsFollowed) {
    auto a = open();
    std::string error;
    // Its first look comes long after the three posts.
    auto b = PostgresStore::open(conninfo, error, {kToday, 500, 1});
    ASSERT_TRUE(a && b) << error;
    ASSERT_TRUE(b->add("", "b1", "B1", 5, kToday, 1000));
    ASSERT_TRUE(a->add("", "a1", "A1", 7, kToday, 1100));
    ASSERT_TRUE(b->add("", "b2", "B2", 6, kToday, 1200));
    EXPECT_TRUE(eventually([&] { return board(*b, kAllTime) == "A1 7.000000 a1\nB2 6.000000 b2\nB1 5.000000 b1\n"; }))
        << board(*b, kAllTime);
}

// Transaction ids are handed out in one order and committed in another. A transaction held
// open while a later one commits must still reach every server once it commits.
TEST_F(PostgresStoreTest, ARowOfATransactionThatCommitsLateIsNotSkipped) {
    auto a = open(), b = open();
    ASSERT_TRUE(a && b);
    Sql late(conninfo);
    ASSERT_TRUE(late.ok());
    // Another writer on the database: its rows get their stamps from the tables' defaults.
    ASSERT_TRUE(late.run("BEGIN"));
    ASSERT_TRUE(late.run("INSERT INTO best (game, uuid, name, score, at) VALUES ('', 'ul', 'Late', 50, 500)"));
    ASSERT_TRUE(late.run("INSERT INTO daily_best (game, uuid, day, name, score, at) VALUES ('', 'ul', " +
                         std::to_string(kToday) + ", 'Late', 50, 500)"));
    ASSERT_TRUE(a->add("", "ue", "Early", 20, kToday, 1000));
    ASSERT_TRUE(eventually([&] { return rank_of(*b, "ue") == "1 Early 20.000000"; }));
    // Both servers have looked again since the later transaction showed: past it.
    for (PostgresStore* s : {a.get(), b.get()}) {
        const long seen = s->follows();
        ASSERT_TRUE(eventually([&] { return s->follows() >= seen + 2; }));
    }
    EXPECT_EQ(rank_of(*b, "ul"), "-");
    ASSERT_TRUE(late.run("COMMIT"));
    for (PostgresStore* s : {a.get(), b.get()}) {
        EXPECT_TRUE(eventually([&] { return rank_of(*s, "ul") == "1 Late 50.000000"; })) << rank_of(*s, "ul");
        EXPECT_EQ(rank_of(*s, "ul", kToday), "1 Late 50.000000");
        EXPECT_EQ(rank_of(*s, "ue"), "2 Early 20.000000");
    }
}

// The database ends the store's sessions (as a restart does): posts and following go on, on
// connections opened again, and nothing written meanwhile is missed.
TEST_F(PostgresStoreTest, SessionsEndedByTheDatabaseAreOpenedAgain) {
    auto a = open(), b = open();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->add("", "u1", "Before", 10, kToday, 1000));
    Sql sql(conninfo);
    ASSERT_TRUE(sql.run("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                        "WHERE pid <> pg_backend_pid() AND datname = current_database()"));
    EXPECT_TRUE(a->add("", "u2", "After", 20, kToday, 2000));
    EXPECT_EQ(rank_of(*a, "u2"), "1 After 20.000000");
    for (PostgresStore* s : {a.get(), b.get()})
        EXPECT_TRUE(eventually([&] { return board(*s, kAllTime) == "After 20.000000 u2\nBefore 10.000000 u1\n"; }))
            << board(*s, kAllTime);
}

// Posts queued together go out as one statement, merged per player: the boards must be those
// of the same posts written one by one (here by the SQLite store), and the same again when
// rebuilt from the tables at the next start.
TEST_F(PostgresStoreTest, BatchesGiveWhatPostsOneByOneGiveAndRestartsKeepIt) {
    char tmpl[] = "/tmp/quellmir-lb-pgtest-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(tmpl);
    std::string error;
    auto reference = SqliteStore::open((dir / "lb.db").string(), error, kToday);
    ASSERT_TRUE(reference) << error;
    std::vector<std::string> who;
    for (int i = 0; i < 12; ++i) who.push_back("p" + std::to_string(i));
    std::string before;
    {
        // One writer: posts under way together are stored in the order they were queued.
        auto pg = open(1);
        ASSERT_TRUE(pg);
        std::atomic<int> answered{0}, failed{0};
        constexpr int kPosts = 3000;
        for (int i = 0; i < kPosts; ++i) {
            // Few players and few scores, so most batches hold several posts of one player with
            // equal scores (ties go to who reached the score first); names with quotes,
            // backslashes and braces, which the array and COPY forms must carry. Every post
            // renames, so none is taken for a repeat of what memory holds while an earlier post
            // of the player is still under way (concurrent posts may land in either order).
            const std::string uuid = who[static_cast<size_t>(i * 7 % 12)];
            const std::string name = std::string("N\\\"{,} '") + std::to_string(i);
            const double score = (i * 7919) % 3 + 1;
            const int64_t day = kToday - (i / 100) % 9;
            reference->add("", uuid, name, score, day, 10000 + i);
            pg->add_async("", uuid, name, score, day, 10000 + i, [&](bool ok) {
                if (!ok) ++failed;
                ++answered;
            });
        }
        ASSERT_TRUE(eventually([&] { return answered == kPosts; }));
        EXPECT_EQ(failed, 0);
        EXPECT_LT(pg->batches(), kPosts) << "posts queued together share a batch";
        before = everything(*pg, who);
        EXPECT_EQ(before, everything(*reference, who));
    }
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(everything(*again, who), before);
    std::filesystem::remove_all(dir);
}

// Several writers: batches written side by side, each player's posts one after the other (as
// one device posts), give the boards of the same posts written one by one, and the same again
// after a restart.
TEST_F(PostgresStoreTest, SeveralWritersGiveWhatPostsOneByOneGive) {
    char tmpl[] = "/tmp/quellmir-lb-pgtest-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(tmpl);
    std::string error;
    auto reference = SqliteStore::open((dir / "lb.db").string(), error, kToday);
    ASSERT_TRUE(reference) << error;
    constexpr int kPlayers = 40, kEach = 40;
    std::vector<std::string> who;
    for (int i = 0; i < kPlayers; ++i) who.push_back("w" + std::to_string(i));
    struct Sent {
        std::string name;
        double score;
        int64_t day, at;
    };
    // Scores that rise and fall, ties across players, renames; the times are given, so ties
    // between players do not depend on which batch commits first.
    std::vector<std::vector<Sent>> posts(kPlayers);
    for (int p = 0; p < kPlayers; ++p)
        for (int i = 0; i < kEach; ++i)
            posts[static_cast<size_t>(p)].push_back({"M\\\"{" + std::to_string(i % 5) + "}",
                                                     static_cast<double>((p * 31 + i * 17) % 23 + 1),
                                                     kToday - (i / 8) % 9, 20000 + p * kEach + i});
    for (int p = 0; p < kPlayers; ++p)
        for (const Sent& s : posts[static_cast<size_t>(p)])
            ASSERT_TRUE(reference->add("", who[static_cast<size_t>(p)], s.name, s.score, s.day, s.at));
    std::string before;
    {
        auto pg = open(3);
        ASSERT_TRUE(pg);
        std::atomic<int> answered{0}, failed{0};
        // Each player's next post goes out once the previous one is answered.
        std::function<void(int, int)> send = [&](int p, int i) {
            const Sent& s = posts[static_cast<size_t>(p)][static_cast<size_t>(i)];
            pg->add_async("", who[static_cast<size_t>(p)], s.name, s.score, s.day, s.at, [&, p, i](bool ok) {
                if (!ok) ++failed;
                ++answered;
                if (i + 1 < kEach) send(p, i + 1);
            });
        };
        for (int p = 0; p < kPlayers; ++p) send(p, 0);
        ASSERT_TRUE(eventually([&] { return answered == kPlayers * kEach; }));
        EXPECT_EQ(failed, 0);
        before = everything(*pg, who);
        EXPECT_EQ(before, everything(*reference, who));
    }
    auto again = open(1);
    ASSERT_TRUE(again);
    EXPECT_EQ(everything(*again, who), before);
    std::filesystem::remove_all(dir);
}

// Tables made by the earlier version (no stamps, order indexes) are taken over at start: every
// score, tie and name kept, the rows followed from then on, the order indexes gone.
TEST_F(PostgresStoreTest, TablesOfTheEarlierLayoutAreTakenOver) {
    {
        Sql sql(conninfo);
        ASSERT_TRUE(sql.run(R"sql(
CREATE TABLE daily_best (game TEXT NOT NULL, uuid TEXT NOT NULL, day BIGINT NOT NULL,
  name TEXT NOT NULL, score DOUBLE PRECISION NOT NULL, at BIGINT NOT NULL, PRIMARY KEY (game, uuid, day));
CREATE INDEX daily_best_order ON daily_best (game, score DESC, at, uuid, day) INCLUDE (name);
CREATE TABLE best (game TEXT NOT NULL, uuid TEXT NOT NULL,
  name TEXT NOT NULL, score DOUBLE PRECISION NOT NULL, at BIGINT NOT NULL, PRIMARY KEY (game, uuid));
CREATE INDEX best_order ON best (game, score DESC, at, uuid);
INSERT INTO best VALUES ('', 'u1', 'Ann', 50, 100), ('', 'u2', 'Bob', 50, 90), ('', 'u3', 'Cy', 70, 300);
INSERT INTO daily_best VALUES ('', 'u1', 20000, 'Ann', 20, 400), ('', 'u3', 19990, 'Cy', 70, 300),
                              ('', 'u2', 19999, 'Bob', 50, 90);
)sql"));
    }
    auto a = open(), b = open();
    ASSERT_TRUE(a && b);
    for (PostgresStore* s : {a.get(), b.get()}) {
        EXPECT_EQ(board(*s, kAllTime), "Cy 70.000000 u3\nBob 50.000000 u2\nAnn 50.000000 u1\n");
        EXPECT_EQ(board(*s, kToday - 6), "Bob 50.000000 u2\nAnn 20.000000 u1\n");
    }
    ASSERT_TRUE(b->add("", "u1", "Annie", 80, kToday, 500));
    EXPECT_TRUE(eventually([&] { return board(*a, kToday) == "Annie 80.000000 u1\n"; })) << board(*a, kToday);
    Sql sql(conninfo);
    EXPECT_EQ(sql.one("SELECT count(*) FROM pg_indexes WHERE indexname IN ('best_order', 'daily_best_order')"),
              "0");
    EXPECT_EQ(sql.one("SELECT count(*) FROM best WHERE version = 1 AND tx = 0"), "2") << "untouched rows: before any look";
}

// The batch's binary arrays, read back element by element by the database itself: texts
// with quotes, backslashes, braces, commas and UTF-8, the edges of bigint and double, and
// empty arrays.
TEST_F(PostgresStoreTest, BinaryArraysReachTheDatabaseAsTheyWere) {
    Sql sql(conninfo);
    ASSERT_TRUE(sql.ok());
    auto elements = [&](const char* type, const std::string& array) {
        const std::string query = std::string("SELECT unnest($1::") + type + "[])";
        const char* values[] = {array.data()};
        const int lengths[] = {static_cast<int>(array.size())}, formats[] = {1};
        PGresult* r = PQexecParams(sql.db, query.c_str(), 1, nullptr, values, lengths, formats, 1);
        EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(sql.db);
        std::vector<std::string> out;
        for (int i = 0; i < PQntuples(r); ++i) out.emplace_back(PQgetvalue(r, i, 0), PQgetlength(r, i, 0));
        PQclear(r);
        return out;
    };
    const std::vector<std::string_view> texts = {"", "a\"b", "c\\", "{x,y}", "NULL", "Zo\u00eb \u2603", " "};
    auto got = elements("text", binary_array(texts));
    EXPECT_EQ(got, std::vector<std::string>(texts.begin(), texts.end()));
    const std::vector<int64_t> ints = {0, -1, 1, INT64_MIN, INT64_MAX, 20000};
    got = elements("bigint", binary_array(ints));
    ASSERT_EQ(got.size(), ints.size());
    for (size_t i = 0; i < ints.size(); ++i) EXPECT_EQ(binary_int8(got[i]), ints[i]) << i;
    const std::vector<double> reals = {0.1, -0.0, 1e300, 4.9e-324, 12345678.5, 1.0 / 3};
    got = elements("float8", binary_array(reals));
    ASSERT_EQ(got.size(), reals.size());
    for (size_t i = 0; i < reals.size(); ++i) {
        auto v = binary_float8(got[i]);
        ASSERT_TRUE(v) << i;
        EXPECT_EQ(std::memcmp(&*v, &reals[i], sizeof(double)), 0) << reals[i];
    }
    EXPECT_TRUE(elements("text", binary_array(std::vector<std::string_view>{})).empty());
    EXPECT_TRUE(elements("bigint", binary_array(std::vector<int64_t>{})).empty());
    EXPECT_FALSE(binary_int8("1234567")) << "a value of the wrong size is refused";
    EXPECT_FALSE(binary_float8(""));
}

TEST(PostgresText, SnapshotsAreReadOrRefused) {
    struct Case {
        const char* text;
        bool ok;
        int64_t xmax;
        std::vector<int64_t> running;
    } cases[] = {
        {"10:20:12,15", true, 20, {12, 15}},
        {"10:10:", true, 10, {}},
        {"10:20:10", true, 20, {10}},
        {"10:20:20", false, 0, {}},  // a running id at or past xmax
        {"10:20:9", false, 0, {}},
        {"10:20:12,", false, 0, {}},
        {"20:10:", false, 0, {}},
        {"10:20", false, 0, {}},
        {"x:20:", false, 0, {}},
        {"-1:20:", false, 0, {}},
        {"", false, 0, {}},
    };
    for (const Case& c : cases) {
        auto s = parse_snapshot(c.text);
        ASSERT_EQ(s.has_value(), c.ok) << c.text;
        if (!s) continue;
        EXPECT_EQ(s->xmax, c.xmax) << c.text;
        EXPECT_EQ(s->running, c.running) << c.text;
    }
}

TEST(PostgresText, CopyRowsAreUnescapedAndIdArraysWritten) {
    std::vector<std::string> f;
    ASSERT_TRUE(split_copy_row("a\tb\\\\c\\td\t", f));
    EXPECT_EQ(f, (std::vector<std::string>{"a", "b\\c\td", ""}));
    for (const char* bad : {"a\t\\N", "trailing\\", "\\x41"}) EXPECT_FALSE(split_copy_row(bad, f)) << bad;
    EXPECT_EQ(number_array(std::vector<int64_t>{}), "{}");
    EXPECT_EQ(number_array(std::vector<int64_t>{7, 40000000000}), "{7,40000000000}");
}
