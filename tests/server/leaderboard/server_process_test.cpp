// quellmir-leaderboard as a real process on a free loopback port: tables of malformed
// requests, each followed by a check that the server still answers.
#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "options.h"
#include "platform/digest/md5.h"
#include "support/postgres_cluster.h"
#include "support/raw_http.h"
#include "support/server_process.h"

using namespace quellmir;
using namespace quellmir::testing;

namespace {

struct Running : ::testing::Test {
    std::filesystem::path dir;
    ServerProcess server;

    void SetUp() override {
        char tmpl[] = "/tmp/quellmir-lb-proc-XXXXXX";
        dir = ::mkdtemp(tmpl);
        ASSERT_TRUE(server.start(QUELLMIR_LEADERBOARD_BIN, {"--bind", "127.0.0.1", "--port", "0", "--db",
                                                            (dir / "lb.db").string(), "--key", "k9z"}))
            << server.output();
    }
    void TearDown() override {
        server.stop();
        std::filesystem::remove_all(dir);
    }

    void expect_alive(const std::string& after) {
        std::string r = http_get(server.port(), "/healthz");
        EXPECT_EQ(status_of(r), 200) << "no answer after: " << after;
        EXPECT_TRUE(server.running()) << "server died after: " << after;
    }

    std::string post_target(const std::string& name, int score, const std::string& uuid) {
        std::string s = std::to_string(score);
        return "/leaderboard/addscore.php?f=addscore&name=" + name + "&score=" + s +
               "&game=qel&uuid=" + uuid +
               "&hash=" + platform::digest::md5_hex(name + s + "qel" + uuid + "k9z");
    }
};

template <class F>
bool eventually(F attempt, double wait_s = kPatienceS) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
    while (!attempt()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

TEST_F(Running, MalformedBytesGetAnErrorOrACloseAndTheServerLivesOn) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;  // 0: any answer or none, as long as the server lives
    };
    const std::string huge_target =
        "GET /leaderboard/addscore.php?f=BoardAll&num=1&x=" + std::string(20000, 'a') +
        " HTTP/1.1\r\nHost: a\r\n\r\n";
    const std::vector<Case> cases = {
        {"garbage", "\x01\x02\x03\xff\r\n\r\n", 400},
        {"no version", "GET /healthz\r\n\r\n", 400},
        {"bad version", "GET /healthz HTTP/9.9\r\n\r\n", 400},
        {"header without colon", "GET /healthz HTTP/1.1\r\nHost a\r\n\r\n", 400},
        {"huge target", huge_target, 431},
        {"huge header", "GET /healthz HTTP/1.1\r\nX: " + std::string(20000, 'b') + "\r\n\r\n", 431},
        {"many headers",
         [] {
             std::string s = "GET /healthz HTTP/1.1\r\n";
             for (int i = 0; i < 2000; ++i) s += "X" + std::to_string(i) + ": v\r\n";
             return s + "\r\n";
         }(),
         431},
        {"oversized body", "GET /healthz HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(2000, 'c'),
         413},
        {"bad content length", "GET /healthz HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400},
        {"bad chunking", "GET /healthz HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"post", "POST /leaderboard/addscore.php HTTP/1.1\r\nContent-Length: 3\r\n\r\nf=x", 405},
        {"forged and broken X-Forwarded-For",
         "GET /healthz HTTP/1.1\r\nX-Forwarded-For: 1.2.3.4, <script>, ::ffff:zz\r\n\r\n", 200},
        {"nul in target", std::string("GET /leaderboard/addscore.php?f=Board\0All HTTP/1.1\r\n\r\n", 52),
         400},
        {"cut off mid-request", "GET /leaderboard/addscore.php?f=Bo", 0},
        {"unknown path", "GET /etc/passwd HTTP/1.1\r\n\r\n", 404},
        {"dot segments", "GET /leaderboard/../leaderboard/addscore.php?f=BoardAll&num=1 HTTP/1.1\r\n\r\n",
         404},
        {"absolute form", "GET http://x/leaderboard/addscore.php?f=BoardAll&num=1 HTTP/1.1\r\n\r\n", 404},
        {"tab in name", "GET " + post_target("a%09b", 5, "u1") + " HTTP/1.1\r\n\r\n", 400},
        {"line feed in name", "GET " + post_target("a%0Ab", 5, "u1") + " HTTP/1.1\r\n\r\n", 400},
        {"sql in uuid", "GET " + post_target("a", 5, "u1'%3BDROP") + " HTTP/1.1\r\n\r\n", 400},
        {"sql in num", "GET /leaderboard/addscore.php?f=BoardAll&num=1%3BDROP+TABLE+best HTTP/1.1\r\n\r\n",
         400},
        {"sql in game", "GET /leaderboard/addscore.php?f=BoardAll&game=x'--&num=1 HTTP/1.1\r\n\r\n", 400},
        {"sql in f", "GET /leaderboard/addscore.php?f=BoardAll'-- HTTP/1.1\r\n\r\n", 400},
        {"huge score",
         "GET " + std::string("/leaderboard/addscore.php?f=addscore&name=a&score=") + std::string(5000, '9') +
             "&uuid=u&hash=" + std::string(32, '0') + " HTTP/1.1\r\n\r\n",
         400},
    };
    for (const Case& c : cases) {
        // A case that may get no answer is listened to for a moment only: the server keeps such
        // a connection open until its idle timeout.
        std::string r = send_raw(server.port(), c.bytes, c.status ? 30 : 2);
        if (c.status) {
            EXPECT_EQ(status_of(r), c.status) << c.what << ": " << r.substr(0, 200);
        }
        expect_alive(c.what);
    }
    // Nothing above reached the tables.
    EXPECT_EQ(body_of(http_get(server.port(), "/leaderboard/addscore.php?f=BoardAll&game=qel&num=10")), "");
}

// The limit's window is three seconds here, so a flood of 80 is more than one window's worth
// however slowly a busy machine serves it (the exact limit is the unit test's). The window then
// ends by the server's clock: the test keeps refusing until the server reports what it left
// out. Every refusal is either logged or counted in a report.
TEST_F(Running, AFloodOfRefusalsIsLoggedInPart) {
    ServerProcess flooded;
    ASSERT_TRUE(
        flooded.start(QUELLMIR_LEADERBOARD_BIN, {"--bind", "127.0.0.1", "--port", "0", "--db",
                                                 (dir / "flood.db").string(), "--refusal-window-ms", "3000"}))
        << flooded.output();
    // A refusal is logged before it is answered, so the output is complete once an answer is in.
    auto count = [&](const std::string& what) {
        const std::string& out = flooded.output();
        size_t n = 0;
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
        return n;
    };
    size_t sent = 0;
    const auto flood_start = std::chrono::steady_clock::now();
    for (; sent < 80; ++sent) http_get(flooded.port(), "/leaderboard/addscore.php?f=nope");
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count("more refusals not logged") == 0 && std::chrono::steady_clock::now() < patience) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        http_get(flooded.port(), "/leaderboard/addscore.php?f=nope");
        ++sent;
    }
    // The window opened with the first refusal, after the flood began: no report before it ends.
    EXPECT_GE(std::chrono::steady_clock::now() - flood_start, std::chrono::milliseconds(3000));
    EXPECT_TRUE(flooded.running()) << "the server died in a flood of refusals";
    const std::string out = flooded.output();
    std::smatch report;
    ASSERT_TRUE(std::regex_search(out, report, std::regex("leaderboard: ([0-9]+) more refusals not logged")))
        << out.substr(0, 300);
    const size_t logged = count("400 to");
    EXPECT_GT(logged, 0u);
    EXPECT_LT(logged, 80u);
    EXPECT_EQ(logged + std::stoul(report[1].str()), sent) << "a refusal was neither logged nor counted";
    EXPECT_EQ(status_of(http_get(flooded.port(), "/healthz")), 200) << "no answer after the flood";
}

TEST_F(Running, KeepAliveServesSeveralRequestsOnOneConnection) {
    std::string two =
        "GET /healthz HTTP/1.1\r\nHost: a\r\n\r\nGET /healthz HTTP/1.1\r\nHost: a\r\nConnection: "
        "close\r\n\r\n";
    int fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, two.data(), two.size(), MSG_NOSIGNAL), static_cast<ssize_t>(two.size()));
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<size_t>(n));
    ::close(fd);
    size_t first = all.find("HTTP/1.1 200"), second = all.find("HTTP/1.1 200", first + 1);
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos) << all;
    EXPECT_NE(all.find("Access-Control-Allow-Origin: *"), std::string::npos) << "browser builds read answers";
}

TEST_F(Running, ConcurrentPostsAreAllStored) {
    constexpr int kThreads = 8, kPosts = 40;
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 1; i <= kPosts; ++i) {
                std::string uuid = "t" + std::to_string(t) + "p" + std::to_string(i);
                if (status_of(http_get(server.port(), post_target("P", t * 1000 + i, uuid))) == 200) ++ok;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok.load(), kThreads * kPosts);
    // One page of 100 from the top, then the rank of the weakest: every post is there.
    std::string top =
        body_of(http_get(server.port(), "/leaderboard/addscore.php?f=BoardAll&game=qel&num=100"));
    EXPECT_EQ(std::count(top.begin(), top.end(), '\n'), 100);
    EXPECT_EQ(top.substr(0, top.find('\n')), "P\t7040\tt7p40");
    std::string last =
        body_of(http_get(server.port(), "/leaderboard/addscore.php?f=BoardUserMaxAll&game=qel&uuid=t0p1"));
    EXPECT_EQ(last, std::to_string(kThreads * kPosts) + "\tP\t1\tt0p1\n");
}

TEST_F(Running, ScoresSurviveARestart) {
    ASSERT_EQ(status_of(http_get(server.port(), post_target("Kept", 42, "k1"))), 200);
    server.stop();
    ServerProcess again;
    ASSERT_TRUE(again.start(QUELLMIR_LEADERBOARD_BIN,
                            {"--port", "0", "--db", (dir / "lb.db").string(), "--key", "k9z"}))
        << again.output();
    EXPECT_EQ(body_of(http_get(again.port(), "/leaderboard/addscore.php?f=BoardAll&game=qel&num=10")),
              "Kept\t42\tk1\n");
}

namespace {

std::string post_of(const std::string& name, int score, const std::string& uuid) {
    std::string s = std::to_string(score);
    return "/leaderboard/addscore.php?f=addscore&name=" + name + "&score=" + s + "&game=qel&uuid=" + uuid +
           "&hash=" + platform::digest::md5_hex(name + s + "qel" + uuid + "k9z");
}

// Kills `server` (started with `args`) under a load of posts and starts it again with the same
// arguments: every post answered OK before the kill must be on the board. `hold_writes`, when
// given, returns once the store's writes are held up (posts then queue, unstored) and gives
// what undoes that after the kill; it is handed the count of posts sent so far.
void expect_no_answered_post_lost_to_a_kill(
    ServerProcess& server, const std::vector<std::string>& args,
    const std::function<std::function<void()>(const std::atomic<int>&)>& hold_writes = {}) {
    // Posts of new players from several connections at once, so that batches are under way
    // when the process dies; every post answered OK before that must be there afterwards.
    constexpr int kThreads = 8;
    std::atomic<bool> killed{false};
    std::atomic<int> answered_total{0}, started{0};
    std::vector<std::vector<std::pair<std::string, int>>> answered(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 1; !killed; ++i) {
                std::string uuid = "k" + std::to_string(t) + "x" + std::to_string(i);
                ++started;
                std::string r = http_get(server.port(), post_of("K", 1 + i % 5000, uuid));
                if (status_of(r) == 200 && body_of(r) == "OK\n") {
                    answered[static_cast<size_t>(t)].push_back({uuid, 1 + i % 5000});
                    ++answered_total;
                }
            }
        });
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answered_total < 1500 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::function<void()> release;
    if (hold_writes) release = hold_writes(started);
    server.kill_hard();
    killed = true;
    if (release) release();
    for (auto& th : threads) th.join();
    ASSERT_GE(answered_total.load(), 1500) << "the load never got going";

    ServerProcess again;
    ASSERT_TRUE(again.start(QUELLMIR_LEADERBOARD_BIN, args)) << again.output();
    int lost = 0;
    std::string first_lost;
    for (const auto& list : answered) {
        for (const auto& [uuid, score] : list) {
            std::string body = body_of(
                http_get(again.port(), "/leaderboard/addscore.php?f=BoardUserMaxAll&game=qel&uuid=" + uuid));
            std::string want = "\tK\t" + std::to_string(score) + "\t" + uuid + "\n";
            if (body.size() < want.size() ||
                body.compare(body.size() - want.size(), want.size(), want) != 0) {
                if (lost++ == 0) first_lost = uuid + " gave '" + body + "'";
            }
        }
    }
    EXPECT_EQ(lost, 0) << "of " << answered_total.load() << " answered posts; first: " << first_lost;
}

}  // namespace

TEST_F(Running, AKillUnderWriteLoadLosesNoAnsweredPost) {
    const std::string db = (dir / "lb.db").string();
    // The database file's writes held by another connection's write transaction: the posts
    // answered from then on are in the log of posts alone, and the start after the kill must
    // store them.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
    sqlite3_busy_timeout(holder, 30000);
    expect_no_answered_post_lost_to_a_kill(
        server, {"--port", "0", "--db", db, "--key", "k9z"}, [&](auto& started) {
            EXPECT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(holder);
            // Posts go on being answered while the flush waits for the hold (and fails its turn
            // after the busy timeout, keeping them): one answered but never stored shows missing
            // on the board after the restart.
            const int at_hold = started.load();
            EXPECT_TRUE(eventually([&] { return started.load() > at_hold; }))
                << "no post was sent while the writes were held";
            return [&] { sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr); };
        });
    sqlite3_close(holder);
}

// With PostgreSQL an answered post is the database's commit: a kill of our process loses none.
TEST(SharedPostgres, AKillUnderWriteLoadLosesNoAnsweredPost) {
    PostgresCluster cluster;
    std::string reason;
    if (!cluster.start(reason)) GTEST_SKIP() << "PostgreSQL cases skipped: " << reason;
    const std::vector<std::string> args = {"--port", "0", "--db", cluster.conninfo(), "--key", "k9z"};
    ServerProcess server;
    ASSERT_TRUE(server.start(QUELLMIR_LEADERBOARD_BIN, args)) << server.output();
    // Writes held by a lock on the tables: posts under way at the kill never commit (the
    // killed server's transaction is ended before the lock goes), and none of them may have
    // been answered.
    PGconn* holder = PQconnectdb(cluster.conninfo().c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    auto run = [&](const char* sql) {
        PGresult* r = PQexec(holder, sql);
        std::string first = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        return first;
    };
    expect_no_answered_post_lost_to_a_kill(server, args, [&](auto&) {
        run("BEGIN; LOCK TABLE daily_best, best IN EXCLUSIVE MODE");
        EXPECT_TRUE(eventually([&] {
            return run("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                       "AND datname = current_database()") != "0";
        })) << "the server's writer never waited for the lock";
        return [&] {
            run("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                "WHERE pid <> pg_backend_pid() AND datname = current_database()");
            run("ROLLBACK");
        };
    });
    PQfinish(holder);
}

TEST_F(Running, ABusyPortIsReportedWithTheAddress) {
    ServerProcess second;
    std::string port = std::to_string(server.port());
    EXPECT_FALSE(
        second.start(QUELLMIR_LEADERBOARD_BIN, {"--port", port, "--db", (dir / "other.db").string()}, 5));
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_NE(second.output().find("cannot listen on 127.0.0.1:" + port), std::string::npos)
        << second.output();
    expect_alive("a second server on the same port");
}

TEST(ServerStart, BadCommandLinesAndPathsExitWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--port", "70000"}, 2, "--port wants a whole number"},
        {{"--port"}, 2, "--port needs a value"},
        {{"--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"--key", ""}, 2, "--key must not be empty"},
        {{"--cors-origin", "https://a\r\nSet-Cookie: x=1"}, 2, "--cors-origin must be"},
        {{"--cors-origin", "https://a b"}, 2, "--cors-origin must be"},
        {{"--trusted-proxies", "127.0.0.1,proxy.example"}, 2, "'proxy.example' is not an IP address"},
        {{"--max-connections-per-address", "-1"}, 2, "--max-connections-per-address wants a whole number"},
        {{"--db-writers", "0"}, 2, "--db-writers wants a whole number from 1 to 32"},
        {{"--port", "0", "--db", "/tmp/quellmir-lb-unused.db", "--db-writers", "2"}, 2,
         "--db-writers applies to PostgreSQL only"},
        {{"--port", "0", "--db", "/nonexistent-dir-for-test/x.db"},
         1,
         "cannot open database /nonexistent-dir-for-test/x.db"},
        {{"--port", "0", "--bind", "not-an-address", "--db", "/tmp/quellmir-lb-unused.db"},
         1,
         "cannot listen on not-an-address:0"},
        {{"--port", "0", "--db", "postgresql://x:pw@127.0.0.1:1/y?connect_timeout=2"},
         1,
         "cannot open database postgresql://x:***@127.0.0.1:1/y"},
    };
    for (const Case& c : cases) {
        ServerProcess p;
        EXPECT_FALSE(p.start(QUELLMIR_LEADERBOARD_BIN, c.args, 5));
        EXPECT_EQ(p.wait_exit(), c.code);
        EXPECT_NE(p.output().find(c.says), std::string::npos) << p.output();
    }
    std::filesystem::remove("/tmp/quellmir-lb-unused.db");
    std::filesystem::remove("/tmp/quellmir-lb-unused.db-wal");
    std::filesystem::remove("/tmp/quellmir-lb-unused.db-shm");
}

TEST(ServerOptions, KeyComesFromTheFlagThenTheEnvironmentThenTheDefault) {
    using leaderboard_server::parse_options;
    std::string error;
    EXPECT_EQ(parse_options({"--key", "abc"}, "env", error)->key, "abc");
    EXPECT_EQ(parse_options({"--key=abc"}, "env", error)->key, "abc");
    EXPECT_EQ(parse_options({}, "env", error)->key, "env");
    EXPECT_EQ(parse_options({}, nullptr, error)->key.size(), 3u);
    auto o = parse_options({"--database", "x.db", "--port=0", "--threads", "2", "--refusal-window-ms", "50"},
                           nullptr, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->database, "x.db");
    EXPECT_EQ(o->port, 0);
    EXPECT_EQ(o->threads, 2);
    EXPECT_EQ(o->refusal_window_ms, 50);
    EXPECT_EQ(parse_options({}, nullptr, error)->refusal_window_ms, 1000);
    EXPECT_FALSE(parse_options({"--refusal-window-ms", "0"}, nullptr, error));
    EXPECT_NE(error.find("--refusal-window-ms"), std::string::npos) << error;
}

TEST(ServerCors, AnswersNameThePagesThatMayReadThem) {
    struct Case {
        std::vector<std::string> flag;
        const char* header;  // expected line, or null for none
    } cases[] = {
        {{}, "Access-Control-Allow-Origin: *"},
        {{"--cors-origin", "https://play.example"}, "Access-Control-Allow-Origin: https://play.example"},
        {{"--cors-origin="}, nullptr},
    };
    for (const auto& c : cases) {
        char tmpl[] = "/tmp/quellmir-lb-cors-XXXXXX";
        std::filesystem::path dir = ::mkdtemp(tmpl);
        std::vector<std::string> args = {"--port", "0", "--db", (dir / "lb.db").string()};
        args.insert(args.end(), c.flag.begin(), c.flag.end());
        ServerProcess p;
        ASSERT_TRUE(p.start(QUELLMIR_LEADERBOARD_BIN, args)) << p.output();
        std::string r = http_get(p.port(), "/leaderboard/addscore.php?f=BoardAll&num=0&numcount=5");
        EXPECT_EQ(status_of(r), 200);
        if (c.header)
            EXPECT_NE(r.find(std::string(c.header) + "\r\n"), std::string::npos) << r;
        else
            EXPECT_EQ(r.find("Access-Control-Allow-Origin"), std::string::npos) << r;
        p.stop();
        std::filesystem::remove_all(dir);
    }
}

TEST(SharedPostgres, TwoServersServeOneBoard) {
    PostgresCluster cluster;
    std::string reason;
    if (!cluster.start(reason)) GTEST_SKIP() << "PostgreSQL cases skipped: " << reason;
    ServerProcess a, b;
    std::vector<std::string> args = {"--port", "0",   "--db",      cluster.conninfo(),
                                     "--key",  "k9z", "--threads", "2"};
    ASSERT_TRUE(a.start(QUELLMIR_LEADERBOARD_BIN, args)) << a.output();
    ASSERT_TRUE(b.start(QUELLMIR_LEADERBOARD_BIN, args)) << b.output();
    auto post = [](int port, const std::string& name, int score, const std::string& uuid) {
        std::string s = std::to_string(score);
        return status_of(http_get(port, "/leaderboard/addscore.php?f=addscore&name=" + name + "&score=" + s +
                                            "&uuid=" + uuid +
                                            "&hash=" + platform::digest::md5_hex(name + s + uuid + "k9z")));
    };
    EXPECT_EQ(post(a.port(), "FromA", 10, "ua"), 200);
    EXPECT_EQ(post(b.port(), "FromB", 20, "ub"), 200);
    const std::string page = "/leaderboard/addscore.php?f=BoardAll&num=0&numcount=10";
    // Each server answers its own posts at once and shows the other's once it has followed it.
    EXPECT_NE(body_of(http_get(b.port(), page)).find("FromB\t20\tub\n"), std::string::npos);
    const std::string both = "FromB\t20\tub\nFromA\t10\tua\n";
    for (ServerProcess* s : {&a, &b})
        EXPECT_TRUE(eventually([&] { return body_of(http_get(s->port(), page)) == both; }))
            << body_of(http_get(s->port(), page));
    a.stop();
    b.stop();
}

namespace {

const std::string kBoard = "/leaderboard/addscore.php?f=BoardAll&game=qel&num=10";

std::string request(const std::string& target, const std::string& forwarded_for = "", bool keep = true) {
    return "GET " + target + " HTTP/1.1\r\nHost: a\r\n" +
           (forwarded_for.empty() ? std::string() : "X-Forwarded-For: " + forwarded_for + "\r\n") +
           (keep ? "" : "Connection: close\r\n") + "\r\n";
}

// A keep-alive connection that has been served once and stays open; -1 when it was not served.
int hold(int port, const std::string& forwarded_for = "") {
    int fd = connect_loopback(port);
    if (fd < 0) return -1;
    std::string r = request("/healthz", forwarded_for);
    ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
    if (status_of(read_response(fd, kPatienceS)) != 200) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Held {
    std::vector<int> fds;
    ~Held() {
        for (int fd : fds) ::close(fd);
    }
};

}  // namespace

// One address holding connections, or a full table: others still get in, /healthz still
// answers, and a refused request gets an answer that says why.
TEST(ServerLimits, OneAddressCannotLockOthersOut) {
    char tmpl[] = "/tmp/quellmir-lb-limits-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(tmpl);
    {
        ServerProcess server;
        ASSERT_TRUE(server.start(QUELLMIR_LEADERBOARD_BIN, {"--port", "0", "--db", (dir / "a.db").string(),
                                                            "--max-connections-per-address", "2"}))
            << server.output();
        Held held;
        for (int i = 0; i < 2; ++i) {
            held.fds.push_back(hold(server.port()));
            ASSERT_GE(held.fds.back(), 0) << i;
        }
        EXPECT_EQ(status_of(send_raw(server.port(), request(kBoard, "198.51.100.9"))), 429)
            << "a forged X-Forwarded-For from an untrusted peer got around the limit";
        EXPECT_EQ(status_of(http_get(server.port(), "/healthz")), 200);
        ::close(held.fds.back());
        held.fds.pop_back();
        EXPECT_TRUE(eventually([&] { return status_of(http_get(server.port(), kBoard)) == 200; }))
            << "a freed slot was not given back";
    }
    {
        ServerProcess server;
        ASSERT_TRUE(server.start(QUELLMIR_LEADERBOARD_BIN,
                                 {"--port", "0", "--db", (dir / "b.db").string(), "--max-connections", "2",
                                  "--request-timeout-ms", "30000"}))
            << server.output();
        Held held;
        for (int i = 0; i < 2; ++i) {
            held.fds.push_back(hold(server.port()));
            ASSERT_GE(held.fds.back(), 0) << i;
        }
        EXPECT_EQ(status_of(http_get(server.port(), kBoard)), 503);
        EXPECT_EQ(status_of(http_get(server.port(), "/healthz")), 200) << "health failed under a full table";
        int half = connect_loopback(server.port());
        ASSERT_GE(half, 0);
        held.fds.push_back(half);
        ::send(half, "GET /healthz", 12, MSG_NOSIGNAL);
        pollfd p{half, POLLIN, 0};
        char b[256];
        EXPECT_TRUE(::poll(&p, 1, 10000) == 1 && ::recv(half, b, sizeof b, 0) <= 0)
            << "a half-sent request held a reserved slot as long as a normal one";
    }
    std::filesystem::remove_all(dir);
}

TEST(ServerLimits, ATrustedProxysClientsAreLimitedOneByOne) {
    char tmpl[] = "/tmp/quellmir-lb-proxy-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(tmpl);
    {
        ServerProcess server;
        ASSERT_TRUE(server.start(QUELLMIR_LEADERBOARD_BIN,
                                 {"--port", "0", "--db", (dir / "a.db").string(),
                                  "--max-connections-per-address", "1", "--trusted-proxies", "127.0.0.1"}))
            << server.output();
        Held held;
        held.fds.push_back(hold(server.port(), "6.6.6.6, 198.51.100.1"));
        ASSERT_GE(held.fds.back(), 0);
        EXPECT_EQ(status_of(send_raw(server.port(), request(kBoard, "198.51.100.1", false))), 429);
        EXPECT_EQ(status_of(send_raw(server.port(), request(kBoard, "198.51.100.2", false))), 200)
            << "another client of the proxy was refused";
        EXPECT_NE(server.output().find("429 to 198.51.100.1 via 127.0.0.1"), std::string::npos)
            << server.output();
    }
    std::filesystem::remove_all(dir);
}

// A request that never finishes holds a slot and gives nothing: it is cut long before an idle
// keep-alive connection would be.
TEST(ServerLimits, HalfSentRequestsAreCutBeforeIdleConnections) {
    char tmpl[] = "/tmp/quellmir-lb-half-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(tmpl);
    {
        ServerProcess server;
        ASSERT_TRUE(server.start(QUELLMIR_LEADERBOARD_BIN, {"--port", "0", "--db", (dir / "a.db").string(),
                                                            "--request-timeout-ms", "300"}))
            << server.output();
        Held held;
        held.fds.push_back(hold(server.port()));
        ASSERT_GE(held.fds.back(), 0);
        int half = connect_loopback(server.port());
        ASSERT_GE(half, 0);
        held.fds.push_back(half);
        const std::string part = "GET /healthz HTTP/1.1\r\nHost: a\r\n";
        ::send(half, part.data(), part.size(), MSG_NOSIGNAL);
        pollfd p{half, POLLIN, 0};
        char b[256];
        EXPECT_TRUE(::poll(&p, 1, 10000) == 1 && ::recv(half, b, sizeof b, 0) <= 0)
            << "a half-sent request was kept for 10 s";
        // The idle keep-alive connection, older than the half-sent one, still serves.
        std::string again = request("/healthz");
        ::send(held.fds[0], again.data(), again.size(), MSG_NOSIGNAL);
        EXPECT_EQ(status_of(read_response(held.fds[0], kPatienceS)), 200)
            << "the idle connection was cut with it";
    }
    std::filesystem::remove_all(dir);
}
