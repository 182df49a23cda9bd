#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/digest/md5.h"
#include "platform/log/log.h"
#include "platform/url/url.h"
#include "postgres_store.h"
#include "service.h"
#include "sqlite_store.h"
#include "support/postgres_cluster.h"

#include <libpq-fe.h>

using namespace quellmir;
using namespace quellmir::leaderboard_server;

namespace {

constexpr int64_t kDay = 86400000;
constexpr const char* kKey = "k9z";

std::string add_target(const std::string& name, const std::string& score, const std::string& uuid,
                       const std::string* game = nullptr, const std::string& key = kKey) {
    std::string t =
        "/leaderboard/addscore.php?f=addscore&name=" + platform::http::url_encode(name) + "&score=" + score;
    std::string signed_text = name + score + (game ? *game : "") + uuid + key;
    if (game) t += "&game=" + *game;
    t += "&uuid=" + uuid + "&hash=" + platform::digest::md5_hex(signed_text);
    return t;
}

std::string q(const std::string& query) { return "/leaderboard/addscore.php?" + query; }

quellmir::testing::PostgresCluster* cluster(std::string& reason) {
    return quellmir::testing::PostgresCluster::shared(reason);
}

// Each case starts from empty tables.
bool drop_tables(const std::string& conninfo) {
    PGconn* db = PQconnectdb(conninfo.c_str());
    bool ok = PQstatus(db) == CONNECTION_OK;
    if (ok) {
        PGresult* r = PQexec(db, "SET client_min_messages = warning; DROP TABLE IF EXISTS daily_best, best");
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    PQfinish(db);
    return ok;
}

// The whole suite runs against both stores.
struct ServiceFixture : ::testing::TestWithParam<std::string> {
    std::filesystem::path dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<Service> service;
    int64_t now = 20000 * kDay + 3600000;  // an hour into a day
    const std::string qel = "qel";

    void SetUp() override {
        char tmpl[] = "/tmp/quellmir-lb-test-XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::string error;
        if (GetParam() == "postgres") {
            std::string reason;
            auto* c = cluster(reason);
            if (!c) GTEST_SKIP() << "PostgreSQL cases skipped: " << reason;
            ASSERT_TRUE(drop_tables(c->conninfo()));
            store = PostgresStore::open(c->conninfo(), error, {now / kDay});
        } else {
            store = SqliteStore::open((dir / "lb.db").string(), error, now / kDay);
        }
        ASSERT_TRUE(store) << error;
        service = std::make_unique<Service>(*store, kKey, [this] { return now; });
        platform::log::set_quiet(true);
    }
    void TearDown() override {
        service.reset();
        store.reset();
        std::filesystem::remove_all(dir);
        platform::log::set_quiet(false);
    }

    void post(const std::string& name, const std::string& score, const std::string& uuid,
              bool with_game = true) {
        Reply r = service->handle(add_target(name, score, uuid, with_game ? &qel : nullptr));
        ASSERT_EQ(r.status, 200) << r.body;
        now += 1000;
    }
    std::string body(const std::string& query) {
        Reply r = service->handle(q(query));
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        return r.body;
    }
};

}  // namespace

TEST_P(ServiceFixture, BoardKeepsEachPlayersBestAndTheLatestName) {
    post("Ann", "10", "u1");
    post("Ann", "12", "u1");
    post("Bob", "12", "u2");   // same score later: ranks after Ann
    post("Annie", "5", "u1");  // a worse score still renames
    post("Cy", "7", "u3");
    const char* all = "Annie\t12\tu1\nBob\t12\tu2\nCy\t7\tu3\n";
    EXPECT_EQ(body("f=BoardAll&game=qel&num=10&day=0"), all);
    EXPECT_EQ(body("f=BoardMax&game=qel&num=10&day=0"), all);
    EXPECT_EQ(body("f=BoardAll&game=qel&num=2&day=0"), "Annie\t12\tu1\nBob\t12\tu2\n");
    EXPECT_EQ(body("f=BoardAll&game=qel&num=0&day=0"), "");
    // Equal scores share the better position.
    EXPECT_EQ(body("f=BoardUserMaxAll&game=qel&uuid=u2&day=0"), "1\tBob\t12\tu2\n");
    EXPECT_EQ(body("f=BoardUserMaxAll&game=qel&uuid=u3&day=0"), "3\tCy\t7\tu3\n");
    EXPECT_EQ(body("f=BoardUserMaxAll&game=qel&uuid=nobody&day=0"), "");
}

// Pages at the top may be answered from their encoded text: read between posts, each answer
// must still show every change of the top (a new entry, a better score, a rename) and none
// of another page, window or game.
TEST_P(ServiceFixture, TopPagesReadBetweenPostsShowEveryChange) {
    const std::string top = "f=BoardAll&game=qel&num=0&numcount=2";
    const std::string week = "f=BoardAll&game=qel&num=2&day=6";
    EXPECT_EQ(body(top), "");
    post("Ann", "10", "u1");
    EXPECT_EQ(body(top), "Ann\t10\tu1\n");
    EXPECT_EQ(body(week), "Ann\t10\tu1\n");
    post("Bob", "20", "u2");
    EXPECT_EQ(body(top), "Bob\t20\tu2\nAnn\t10\tu1\n");
    post("Cy", "5", "u3");  // below the page
    EXPECT_EQ(body(top), "Bob\t20\tu2\nAnn\t10\tu1\n");
    EXPECT_EQ(body("f=BoardAll&game=qel&num=1&numcount=2"), "Ann\t10\tu1\nCy\t5\tu3\n");
    post("Annie", "1", "u1");  // a rename with a worse score
    EXPECT_EQ(body(top), "Bob\t20\tu2\nAnnie\t10\tu1\n");
    EXPECT_EQ(body(week), "Bob\t20\tu2\nAnnie\t10\tu1\n");
    post("Cy", "30", "u3");
    EXPECT_EQ(body(top), "Cy\t30\tu3\nBob\t20\tu2\n");
    EXPECT_EQ(body("f=BoardAll&num=0&numcount=2"), "") << "the board without game is another";
    now += 8 * kDay;  // the week's window moves on: its top is empty, all time's is not
    EXPECT_EQ(body(week), "");
    EXPECT_EQ(body(top), "Cy\t30\tu3\nBob\t20\tu2\n");
}

TEST_P(ServiceFixture, DayWindowsCountBackFromToday) {
    int64_t today = now;
    now = today - 10 * kDay;
    post("Old", "100", "u1");
    now = today - 3 * kDay;
    post("Mid", "50", "u2");
    now = today;
    post("New", "20", "u3");
    EXPECT_EQ(body("f=BoardAll&game=qel&num=10&day=0"), "New\t20\tu3\n");
    EXPECT_EQ(body("f=BoardAll&game=qel&num=10&day=6"), "Mid\t50\tu2\nNew\t20\tu3\n");
    EXPECT_EQ(body("f=BoardAll&game=qel&num=10&day=29"), "Old\t100\tu1\nMid\t50\tu2\nNew\t20\tu3\n");
    EXPECT_EQ(body("f=BoardAll&game=qel&num=10"), "Old\t100\tu1\nMid\t50\tu2\nNew\t20\tu3\n");
    EXPECT_EQ(body("f=BoardUserMaxAll&game=qel&uuid=u1&day=6"), "");
    EXPECT_EQ(body("f=BoardUserMaxAll&game=qel&uuid=u3&day=6"), "2\tNew\t20\tu3\n");
    EXPECT_EQ(body("f=BoardUserMaxAll&game=qel&uuid=u1&day=29"), "1\tOld\t100\tu1\n");
    // Windows between those served get the next longer one: today, 7 days, 30 days, all time.
    EXPECT_EQ(body("f=BoardAll&game=qel&num=10&day=1"), "Mid\t50\tu2\nNew\t20\tu3\n");
    EXPECT_EQ(body("f=BoardAll&game=qel&num=10&day=7"), "Old\t100\tu1\nMid\t50\tu2\nNew\t20\tu3\n");
    EXPECT_EQ(body("f=BoardUserMaxAll&game=qel&uuid=u2&day=2"), "1\tMid\t50\tu2\n");
    EXPECT_EQ(body("f=BoardUserMaxAll&game=qel&uuid=u1&day=400"), "1\tOld\t100\tu1\n");
}

TEST_P(ServiceFixture, GamesAreSeparateAndThePageFormCountsFromAFirstPosition) {
    post("Q", "999", "q1", true);
    for (int i = 1; i <= 25; ++i)
        post("P" + std::to_string(i), std::to_string(100 - i), "p" + std::to_string(i), false);
    auto page = [&](int num) { return body("f=BoardAll&num=" + std::to_string(num) + "&numcount=10"); };
    std::string first = page(0);
    EXPECT_EQ(first.substr(0, first.find('\n')), "P1\t99\tp1");
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 10);
    std::string third = page(20);
    EXPECT_EQ(std::count(third.begin(), third.end(), '\n'), 5);
    EXPECT_EQ(third.substr(0, third.find('\n')), "P21\t79\tp21");
    EXPECT_EQ(page(30), "");
    EXPECT_EQ(body("f=BoardAll&game=qel&num=10"), "Q\t999\tq1\n");
}

TEST_P(ServiceFixture, HashCoversTheNameAsTypedAndTheScoreAsSent) {
    // A name with spaces and an ampersand travels encoded but is hashed as typed; an
    // exponent score keeps its "+" (score texts are sent unescaped).
    post("Tom & Jerry", "1.234568E+07", "u1");
    post("Solo", "250", "u2", false);
    EXPECT_EQ(body("f=BoardAll&game=qel&num=10"), "Tom & Jerry\t1.234568E+07\tu1\n");
    EXPECT_EQ(body("f=BoardAll&num=0&numcount=10"), "Solo\t250\tu2\n");

    struct Case {
        const char* what;
        std::string target;
        int status;
    };
    std::string other_game = "zzz";
    std::string with_game = add_target("Eve", "10", "u9", &qel);
    std::string game_dropped = with_game;
    game_dropped.erase(game_dropped.find("&game=qel"), 9);
    std::string upper = add_target("Eve", "10", "u9", &qel);
    for (size_t i = upper.size() - 32; i < upper.size(); ++i)
        upper[i] = static_cast<char>(std::toupper(upper[i]));
    const Case cases[] = {
        {"wrong key", add_target("Eve", "10", "u9", &qel, "bad"), 403},
        {"game changed after hashing",
         [&] {
             std::string t = with_game;
             t.replace(t.find("&game=qel"), 9, "&game=zzz");
             return t;
         }(),
         403},
        {"game dropped after hashing", game_dropped, 403},
        {"hash in upper case", upper, 400},
        {"hash too short", q("f=addscore&name=Eve&score=10&uuid=u9&hash=abc"), 400},
    };
    for (const Case& c : cases) EXPECT_EQ(service->handle(c.target).status, c.status) << c.what;
    EXPECT_EQ(body("f=BoardAll&game=qel&num=10"), "Tom & Jerry\t1.234568E+07\tu1\n") << "nothing was stored";
}

TEST_P(ServiceFixture, MalformedRequestsAreRefusedWithAReason) {
    std::string long_name(65, 'n');
    std::string long_uuid(129, 'u');
    struct Case {
        std::string target;
        int status;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {q(""), 400, "missing f"},
        {q("f="), 400, "missing f"},
        {q("f=Nope"), 400, "unknown function"},
        {q("f=addscore&f=BoardAll"), 400, "duplicate"},
        {q("=1&f=BoardAll&num=1"), 400, "empty parameter"},
        {q("f=addscore&score=10&uuid=u&hash=00000000000000000000000000000000"), 400, "missing name"},
        {add_target("", "10", "u"), 400, "empty name"},
        {add_target("a\tb", "10", "u"), 400, "control character"},
        {add_target("a\nb", "10", "u"), 400, "control character"},
        {add_target(long_name, "10", "u"), 400, "longer than"},
        {add_target("\xff\xfe", "10", "u"), 400, "not UTF-8"},
        {add_target("\xc0\xaf", "10", "u"), 400, "not UTF-8"},  // overlong "/"
        {add_target("a\xed\xa0\x80", "10", "u"), 400, "not UTF-8"},  // a surrogate
        {add_target("ab\xe2\x82", "10", "u"), 400, "not UTF-8"},      // a cut sequence
        {add_target("a\xc2\x85" "b", "10", "u"), 400, "control character"},  // C1 next line
        {add_target("Alice\xe2\x80\xae" "321", "10", "u"), 400, "bidirectional"},
        {add_target("\xe2\x81\xa7" "Bob", "10", "u"), 400, "bidirectional"},
        {q("f=addscore&name=%zz&score=10&uuid=u&hash=00000000000000000000000000000000"), 400, "bad escape"},
        {add_target("a", "abc", "u"), 400, "finite"},
        {add_target("a", "1e999", "u"), 400, "finite"},
        {add_target("a", "nan", "u"), 400, "finite"},
        {add_target("a", "inf", "u"), 400, "finite"},
        {add_target("a", "", "u"), 400, "finite"},
        {add_target("a", "0", "u"), 400, "not positive"},
        {add_target("a", "-5", "u"), 400, "not positive"},
        {add_target("a", "10", ""), 400, "missing uuid"},
        {add_target("a", "10", "u'--"), 400, "bad character"},
        {add_target("a", "10", long_uuid), 400, "too long"},
        {q("f=BoardAll&game=qel&num=abc"), 400, "bad num"},
        {q("f=BoardAll&game=qel&num=-1"), 400, "bad num"},
        {q("f=BoardAll&game=qel&num=99999999999999"), 400, "bad num"},
        {q("f=BoardAll&game=qel&day=5"), 400, "missing num"},
        {q("f=BoardAll&game=qel&num=3&day=-1"), 400, "bad day"},
        {q("f=BoardAll&num=3&numcount=x"), 400, "bad numcount"},
        {q("f=BoardAll&num=9999999&numcount=10"), 400, "beyond"},
        {q("f=BoardAll&game=qel'+OR+1=1&num=3"), 400, "bad game"},
        {q("f=BoardUserMaxAll&game=qel&day=6"), 400, "missing uuid"},
        {"/other.php?f=BoardAll", 404, "not found"},
    };
    for (const Case& c : cases) {
        Reply r = service->handle(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_NE(r.body.find(c.reason), std::string::npos) << c.target << " gave " << r.body;
    }
    EXPECT_EQ(body("f=BoardAll&game=qel&num=10"), "") << "nothing malformed was stored";
}

TEST_P(ServiceFixture, HostileTextIsStoredAndServedLiterally) {
    const char* names[] = {"x'); DROP TABLE best;--", "\" OR \"1\"=\"1", "%27", "\xe0\xb9\x84\xe0\xb8\xa1 ok",
                           "a+b=c&d"};
    std::string expected;
    int i = 0;
    for (const char* n : names) {
        post(n, std::to_string(50 - i), "h" + std::to_string(i));
        expected += std::string(n) + "\t" + std::to_string(50 - i) + "\th" + std::to_string(i) + "\n";
        ++i;
    }
    EXPECT_EQ(body("f=BoardAll&game=qel&num=10"), expected);
}

INSTANTIATE_TEST_SUITE_P(Stores, ServiceFixture, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST(SqliteStoreOpen, AMissingDirectoryGivesAClearError) {
    std::string error;
    auto s = SqliteStore::open("/nonexistent-dir-for-test/lb.db", error);
    EXPECT_FALSE(s);
    EXPECT_NE(error.find("/nonexistent-dir-for-test/lb.db"), std::string::npos) << error;
}

TEST(PostgresStoreOpen, AnUnreachableServerGivesAClearErrorWithoutThePassword) {
    std::string error;
    auto s = PostgresStore::open("postgresql://lb:secret@127.0.0.1:1/x?connect_timeout=2", error);
    EXPECT_FALSE(s);
    EXPECT_NE(error.find("cannot open database postgresql://lb:***@127.0.0.1:1/x"), std::string::npos)
        << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
}

TEST(PostgresStoreOpen, RedactsPasswordsInBothForms) {
    EXPECT_EQ(redact_conninfo("postgresql://u:pw@h/db"), "postgresql://u:***@h/db");
    EXPECT_EQ(redact_conninfo("postgresql://u@h/db"), "postgresql://u@h/db");
    EXPECT_EQ(redact_conninfo("postgresql://h/db?password=pw&x=1"), "postgresql://h/db?password=***&x=1");
}
