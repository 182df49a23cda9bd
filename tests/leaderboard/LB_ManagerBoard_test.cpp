/*
 * Checks the leaderboard client from the query it builds to the lists it hands to a callback. A
 * call either refuses at once and returns false, or sets the static onLoad flag, sends, and
 * reports on a later tick after clearing the flag. Most tests inspect the URL first and then
 * supply the answer through a scripted HTTP service. The last ones use a local server that stays
 * silent and a running leaderboard server.
 */
#include "leaderboard/LB_ManagerBoard.h"

#include <gtest/gtest.h>

#include "leaderboard_fixture.h"
#include "leaderboard_text/records.h"
#include "platform/digest/md5.h"
#include "platform/http/loopback_server.h"

using namespace quellmir;
using namespace quellmir::testing;
using Board_Game::LB_ManagerBoard;
using platform::http::Response;

namespace {

// Holds what the latest callback delivered. The calls count separates an empty answer from no
// answer, and rank stays empty for board reads, which carry no ranks.
struct Board {
    std::string kind;
    std::vector<std::string> rank, name, score, uuid;
    bool ok = false;
    int calls = 0;
};

struct ManagerFixture : ::testing::Test, ScriptedRuntime {
    LB_ManagerBoard* lb = nullptr;
    platform::log::Capture log;
    void SetUp() override {
        platform::Runtime::Scope scope(rt);
        lb = &rt.create("LB").add<LB_ManagerBoard>();
        lb->AddScoreURL = "lb.test/leaderboard/addscore.php?";
        lb->privateKey = kTestKey;
        platform::log::set_quiet(true);
    }
    void TearDown() override { platform::log::set_quiet(false); }

    // The callback keeps a reference, so the Board must outlive the request. The old b.calls is
    // read before the assignment replaces it, so the count grows with each call.
    Board_Game::Board_dataDelegateGetBoard board_cb(Board& b) {
        return
            [&b](const std::string& k, const std::vector<std::string>& n, const std::vector<std::string>& s,
                 const std::vector<std::string>& u, bool ok) { b = Board{k, {}, n, s, u, ok, b.calls + 1}; };
    }
};

}  // namespace

TEST_F(ManagerFixture, AddScoreRefusesScoresThatAreNotPositiveFiniteNumbers) {
    platform::Runtime::Scope scope(rt);
    int calls = 0;
    // Zero of either sign, negative values, NaN and both infinities are all refused. NaN needs
    // this row because every ordered comparison with it is false, so a lone "score <= 0" test
    // would let it through.
    for (float bad : {0.0f, -0.0f, -1.0f, -1e9f, std::nanf(""), INFINITY, -INFINITY}) {
        EXPECT_FALSE(lb->addScore("Ann", bad, "", [&](bool) { ++calls; })) << bad;
    }
    // A refusal must leave the flag clear, or one bad score would block later requests.
    EXPECT_FALSE(LB_ManagerBoard::onLoad);
    rt.tick(0.016);
    EXPECT_TRUE(http->urls().empty());
    EXPECT_EQ(calls, 0);
}

TEST_F(ManagerFixture, AddScoreFormsTheQueryAndHashWithTheNameUnescapedInTheHash) {
    platform::Runtime::Scope scope(rt);
    http->responder = [](const std::string&) { return Response::ok("ignored"); };
    std::vector<bool> results;
    // An empty identifier makes the client use the device's own, here dev-1. The score is written
    // with seven significant digits, so 12345678 becomes 1.234568E+07 in both the query and the
    // hash.
    ASSERT_TRUE(lb->addScore("Tom & Jerry", 12345678, "", [&](bool ok) { results.push_back(ok); }));
    const std::string hash =
        platform::digest::md5_hex(std::string("Tom & Jerry") + "1.234568E+07" + "qel" + "dev-1" + kTestKey);
    ASSERT_EQ(http->urls().size(), 1u);
    EXPECT_EQ(http->urls()[0],
              "lb.test/leaderboard/addscore.php?f=addscore&name=Tom+%26+Jerry&score=1.234568E+07"
              "&game=qel&uuid=dev-1&hash=" +
                  hash);
    rt.tick(0.016);
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_TRUE(log.contains("Added the score"));

    // A caller's identifier is used as given.
    ASSERT_TRUE(lb->addScore("Ann", 100, "mine", nullptr));
    // The hash covers name, score, game, identifier and key joined without separators, in that
    // order. The server can only match it if both sides use the same order and the same number
    // text.
    EXPECT_NE(http->urls()[1].find("&score=100&game=qel&uuid=mine&hash=" +
                                   platform::digest::md5_hex(std::string("Ann100qelmine") + kTestKey)),
              std::string::npos)
        << http->urls()[1];
}

TEST_F(ManagerFixture, OneRequestAtATimeAcrossAllClientsAndCallbacksRunOnce) {
    platform::Runtime::Scope scope(rt);
    // A second client on another object shows that the flag is shared between instances.
    auto& other = rt.create("LB2").add<LB_ManagerBoard>();
    int first_calls = 0;
    bool busy_in_callback = true, asked_again = false;
    Board again, refused;
    EXPECT_TRUE(lb->getScore("BoardAll", 3, 29, [&](auto&&...) {
        ++first_calls;
        busy_in_callback = LB_ManagerBoard::onLoad;
        // Asking again from inside the callback works only because the flag is already clear by
        // then.
        asked_again = lb->getScore("BoardMax", 10, 0, board_cb(again));
    }));
    // Two calls in one frame, through either client, and every other kind: refused.
    EXPECT_FALSE(lb->getScore("BoardAll", 3, 29, board_cb(refused)));
    EXPECT_FALSE(other.getScore("BoardMax", 10, 0, board_cb(refused)));
    EXPECT_FALSE(lb->addScore("Ann", 5, "", [&](bool) { ++refused.calls; }));
    EXPECT_FALSE(lb->getUUID_Score("BoardUserMaxAll", 6, nullptr));
    EXPECT_EQ(http->urls(),
              std::vector<std::string>{"lb.test/leaderboard/addscore.php?f=BoardAll&game=qel&num=3&day=29"});
    // A tick without an answer must neither finish the request nor free the client.
    rt.tick(0.016);
    EXPECT_TRUE(LB_ManagerBoard::onLoad) << "still waiting for the answer";
    http->finish_next(Response::ok("a\t10\tu1\n"));
    rt.tick(0.016);
    EXPECT_EQ(first_calls, 1);
    EXPECT_FALSE(busy_in_callback) << "the flag clears before the callback";
    EXPECT_TRUE(asked_again);
    http->finish_next(Response::ok(""));
    rt.tick(0.016);
    // One more tick than the answer needs, to catch a callback that would run twice.
    rt.tick(0.016);
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(again.calls, 1);
    EXPECT_EQ(again.kind, "BoardMax");
    EXPECT_EQ(refused.calls, 0);
    EXPECT_FALSE(LB_ManagerBoard::onLoad);
}

TEST_F(ManagerFixture, BoardBodiesBecomeRecordLists) {
    platform::Runtime::Scope scope(rt);
    struct Case {
        const char* what;
        Response answer;
        bool ok;
        std::vector<std::string> names, scores, uuids;
    };
    // Bodies are split at tabs and line ends and then taken in threes. The seven pieces a, 10, u1,
    // b, 7, u2, c make two records and the leftover c is dropped. An empty body is a valid board
    // without entries, while a status of 500 fails even though its body could be parsed.
    const std::vector<Case> cases = {
        {"two lines", Response::ok("a\t10\tu1\nb\t7\tu2"), true, {"a", "b"}, {"10", "7"}, {"u1", "u2"}},
        {"seven pieces", Response::ok("a\t10\tu1\nb\t7\tu2\nc"), true, {"a", "b"}, {"10", "7"}, {"u1", "u2"}},
        {"empty body", Response::ok(""), true, {}, {}, {}},
        {"transport error", Response::fail("refused"), false, {}, {}, {}},
        {"refusal with records in its body",
         Response{true, 500, "a\t1\tu1\n", "HTTP 500"},
         false,
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        http->responder = [&](const std::string&) { return c.answer; };
        // Cleared for each case, so an "error!" left by a failing row cannot count for the next
        // one.
        log.clear();
        Board b;
        ASSERT_TRUE(lb->getScore("BoardAll", 3, 6, board_cb(b))) << c.what;
        rt.tick(0.016);
        EXPECT_EQ(b.calls, 1) << c.what;
        EXPECT_EQ(b.kind, "BoardAll") << c.what;
        EXPECT_EQ(b.ok, c.ok) << c.what;
        EXPECT_EQ(b.name, c.names) << c.what;
        EXPECT_EQ(b.score, c.scores) << c.what;
        EXPECT_EQ(b.uuid, c.uuids) << c.what;
        EXPECT_EQ(log.contains("error!"), !c.ok) << c.what;
    }
}

TEST_F(ManagerFixture, RankRequestUsesTheDeviceIdentifierAndGroupsOfFour) {
    platform::Runtime::Scope scope(rt);
    // Rank answers come in fours: rank, name, score, identifier. Of the five pieces here, the
    // trailing 9 starts a group that is never completed and is dropped.
    http->responder = [](const std::string&) { return Response::ok("4\tAnn\t12\tdev-1\n9"); };
    Board b;
    ASSERT_TRUE(lb->getUUID_Score("BoardUserMaxAll", 6,
                                  [&](const std::string& k, auto& r, auto& n, auto& s, auto& u, bool ok) {
                                      b = Board{k, r, n, s, u, ok, b.calls + 1};
                                  }));
    EXPECT_EQ(http->urls().back(),
              "lb.test/leaderboard/addscore.php?f=BoardUserMaxAll&game=qel&uuid=dev-1&day=6");
    rt.tick(0.016);
    EXPECT_EQ(b.calls, 1);
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.rank, std::vector<std::string>{"4"});
    EXPECT_EQ(b.name, std::vector<std::string>{"Ann"});
    EXPECT_EQ(b.uuid, std::vector<std::string>{"dev-1"});
}

TEST(ManagerBusyFlag, ARequestDroppedUnansweredFreesTheClient) {
    {
        // No responder is set, so the request is still held when this block ends and the runtime
        // is destroyed.
        ScriptedRuntime s;
        platform::Runtime::Scope scope(s.rt);
        auto& lb = s.rt.create("LB").add<LB_ManagerBoard>();
        // A null callback is accepted and the request still starts.
        ASSERT_TRUE(lb.getScore("BoardAll", 3, 29, nullptr));
        EXPECT_TRUE(LB_ManagerBoard::onLoad);
    }  // the runtime and its HTTP service go with the request still held
    // The flag is static and outlives the runtime. If dropping the request did not clear it, later
    // tests in this process would have their requests refused.
    EXPECT_FALSE(LB_ManagerBoard::onLoad);
}

TEST(ManagerBusyFlag, ASilentServerTimesOutAsAFailedExchange) {
    LoopbackServer silent([](const std::string&) { return LoopbackServer::Answer{0, "", true}; });
    platform::log::Capture log;
    platform::http::install_platform_backend();
    platform::Runtime rt;
    platform::Runtime::Scope scope(rt);
    // A short limit keeps the test quick, as the failure arrives only when this time has run out.
    rt.service<platform::http::Http>().options.timeout_s = 0.3;
    auto& lb = rt.create("LB").add<LB_ManagerBoard>();
    lb.AddScoreURL = silent.base() + "/leaderboard/addscore.php?";
    int calls = 0;
    // Starts as true so that the false checked below must have come from the callback.
    bool sent = true;
    ASSERT_TRUE(lb.addScore("Ann", 5, "u1", [&](bool ok) {
        ++calls;
        sent = ok;
    }));
    ASSERT_TRUE(tick_until(rt, [&] { return calls > 0; }));
    EXPECT_FALSE(sent);
    EXPECT_FALSE(LB_ManagerBoard::onLoad);
    EXPECT_FALSE(log.contains("Added the score"));
}

TEST(ManagerLive, PostsAndReadsAgainstTheRealServer) {
    LiveServer server;
    ASSERT_TRUE(server.start()) << server.process.output();
    platform::Runtime rt;
    platform::Runtime::Scope scope(rt);
    rt.service<platform::device::Device>().unique_device_identifier = "dev-live";
    auto& lb = rt.create("LB").add<LB_ManagerBoard>();
    lb.AddScoreURL = server.script();
    lb.privateKey = kTestKey;

    // Posts and then ticks until the callback has run, so calls made one after another do not meet
    // the busy flag. The locals captured by reference stay alive during that wait.
    auto post = [&](const std::string& name, float score, const std::string& uuid) {
        int calls = 0;
        bool sent = false;
        EXPECT_TRUE(lb.addScore(name, score, uuid, [&](bool ok) {
            ++calls;
            sent = ok;
        }));
        EXPECT_TRUE(tick_until(rt, [&] { return calls > 0; }));
        return sent;
    };
    EXPECT_TRUE(post("Tom & Jerry", 250, ""));
    EXPECT_TRUE(post("Ann", 12345678, "other"));
    // With a different key the client's hash no longer matches the server's. The refused score
    // would be the highest, so its absence from the board below shows that it was not stored.
    lb.privateKey = "bad";
    EXPECT_FALSE(post("Mallory", 999999999, "evil")) << "a refused hash is a failed post";
    lb.privateKey = kTestKey;

    Board b;
    ASSERT_TRUE(lb.getScore(
        "BoardAll", 10, 29,
        [&](const std::string& k, auto& n, auto& s, auto& u, bool ok) { b = Board{k, {}, n, s, u, ok, 1}; }));
    ASSERT_TRUE(tick_until(rt, [&] { return b.calls > 0; }));
    EXPECT_TRUE(b.ok);
    // The highest score comes first. The identifiers show that the empty one was replaced by the
    // device's and that the given one was kept.
    EXPECT_EQ(b.name, (std::vector<std::string>{"Ann", "Tom & Jerry"}));
    EXPECT_EQ(b.score, (std::vector<std::string>{"1.234568E+07", "250"}));
    EXPECT_EQ(b.uuid, (std::vector<std::string>{"other", "dev-live"}));

    Board r;
    // No identifier is passed, so the client asks for the device's own entry, which is second
    // behind the larger score.
    ASSERT_TRUE(lb.getUUID_Score("BoardUserMaxAll", 6,
                                 [&](const std::string& k, auto& rk, auto& n, auto& s, auto& u, bool ok) {
                                     r = Board{k, rk, n, s, u, ok, 1};
                                 }));
    ASSERT_TRUE(tick_until(rt, [&] { return r.calls > 0; }));
    EXPECT_EQ(r.rank, std::vector<std::string>{"2"});
    EXPECT_EQ(r.name, std::vector<std::string>{"Tom & Jerry"});
}
