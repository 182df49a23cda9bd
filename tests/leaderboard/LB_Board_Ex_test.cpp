/*
 * Drives a leaderboard screen through its timed sequence and its button handlers, and judges it by
 * the URLs it requests and the lines it logs. The screen sends through an LB_ManagerBoard that
 * must exist in the same runtime, and the client's static onLoad flag lets one request run at a
 * time, so tests tick until an answer is in before they ask again. Scripted tests choose the
 * answers themselves, while the last one loads the check scene against a running server.
 */
#include "leaderboard/LB_Board_Ex.h"

#include <gtest/gtest.h>

#include "content/leaderboard_check.h"
#include "leaderboard/LB_ManagerBoard.h"
#include "leaderboard/leaderboard_settings.h"
#include "platform/ui/button.h"
#include "leaderboard_fixture.h"

using namespace quellmir;
using namespace quellmir::testing;
using platform::http::Response;

namespace {

struct ExFixture : ::testing::Test, ScriptedRuntime {
    platform::log::Capture log;
    void SetUp() override {
        platform::log::set_quiet(true);
        prefs->set_string("name", "Ann");
        // A post gets a plain OK, a rank query gets a group of four fields beginning with the
        // rank, and other reads get groups of three.
        http->responder = [](const std::string& url) {
            if (url.find("f=addscore") != std::string::npos) return Response::ok("OK\n");
            if (url.find("f=BoardUserMaxAll") != std::string::npos)
                return Response::ok("2\tAnn\t100\tdev-1\n");
            return Response::ok("a\t10\tu1\nb\t7\tu2\n");
        };
        platform::Runtime::Scope scope(rt);
        auto& lb = rt.create("LB").add<Board_Game::LB_ManagerBoard>();
        lb.AddScoreURL = "lb.test/?";
    }
    void TearDown() override { platform::log::set_quiet(false); }

    // Each tick is 0.02 s and the count is cut to a whole number, so 0.9 s is 45 ticks.
    void run_for(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 50); ++i) rt.tick(0.02);
    }
    // Takes the text between "f=" and the first ampersand, so f has to be the first parameter:
    // "lb.test/?f=BoardAll&game=qel" gives "BoardAll".
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (auto& u : http->urls())
            out.push_back(u.substr(u.find("f=") + 2, u.find('&') - u.find("f=") - 2));
        return out;
    }
};

}  // namespace

TEST_F(ExFixture, EnablingPostsThenReadsOneRequestAtATime) {
    {
        platform::Runtime::Scope scope(rt);
        rt.create("Ex").add<LB_Board_Ex>();
    }
    run_for(0.9);
    EXPECT_TRUE(http->urls().empty()) << "the first run waits one second";
    // Now at 1.1 s, just past the first step. The longer runs below stop at 2.1 s and 3.1 s, so
    // each takes in one more step.
    run_for(0.2);
    EXPECT_EQ(kinds(), std::vector<std::string>{"addscore"});
    EXPECT_NE(http->urls()[0].find("name=Ann&score=100&game=qel&uuid=dev-1&"), std::string::npos);
    run_for(1.0);
    EXPECT_EQ(kinds(), (std::vector<std::string>{"addscore", "BoardAll"}));
    run_for(1.0);
    EXPECT_EQ(kinds(), (std::vector<std::string>{"addscore", "BoardAll", "BoardUserMaxAll"}));
    run_for(3.0);
    EXPECT_EQ(http->urls().size(), 3u) << "nothing repeats once accepted";
    EXPECT_NE(http->urls()[1].find("num=3&day=29"), std::string::npos);
    EXPECT_NE(http->urls()[2].find("day=6"), std::string::npos);
    EXPECT_TRUE(log.contains("Call : Add"));
    EXPECT_TRUE(log.contains("BoardAll"));
    EXPECT_TRUE(log.contains("Nmae:a:Score: 10: UUID:u1"));
    EXPECT_TRUE(log.contains("Nmae:b:Score: 7: UUID:u2"));
    EXPECT_TRUE(log.contains("Nmae:Ann:Score: 100: UUID:dev-1"));
}

TEST_F(ExFixture, ButtonsSendTheirRequestsAndFailuresAreLogged) {
    platform::Runtime::Scope scope(rt);
    auto& ex = rt.create("Ex").add<LB_Board_Ex>();
    struct Case {
        void (LB_Board_Ex::*entry)();
        const char* query_part;
    };
    const Case cases[] = {
        {&LB_Board_Ex::btnGetTOP7, "f=BoardAll&game=qel&num=3&day=6"},
        {&LB_Board_Ex::btnGetTOP, "f=BoardMax&game=qel&num=10&day=0"},
        {&LB_Board_Ex::btnGetTOPALL, "f=BoardAll&game=qel&num=3&day=29"},
        {&LB_Board_Ex::btnGetUUID_Score, "f=BoardUserMaxAll&game=qel&uuid=dev-1&day=6"},
    };
    for (const Case& c : cases) {
        (ex.*c.entry)();
        // This tick delivers the answer and clears the busy flag; without it the next case would
        // be refused and back() would still be the old URL.
        rt.tick(0.02);
        EXPECT_NE(http->urls().back().find(c.query_part), std::string::npos) << http->urls().back();
    }
    ex.btnADDScoreRandom();
    std::string url = http->urls().back();
    // stoi stops at the ampersand after the number, so the rest of the URL does no harm.
    int score = std::stoi(url.substr(url.find("score=") + 6));
    EXPECT_GE(score, 1);
    EXPECT_LE(score, 99);
    rt.tick(0.02);

    http->responder = [](const std::string&) { return Response::fail("down"); };
    // Earlier successful reads logged the very record whose absence is checked below.
    log.clear();
    ex.btnGetTOP();
    rt.tick(0.02);
    ex.btnADDScore();
    rt.tick(0.02);
    ex.btnGetUUID_Score();
    rt.tick(0.02);
    EXPECT_TRUE(log.contains("Error Get!"));
    EXPECT_TRUE(log.contains("Call : Error"));
    EXPECT_FALSE(log.contains("Nmae:Ann:Score: 100: UUID:dev-1")) << "a failed rank read logs no record";
}

TEST_F(ExFixture, AnAnswerAfterTheScreenIsGoneIsHarmless) {
    http->responder = nullptr;  // hold requests
    platform::Ref<LB_Board_Ex> ref;
    {
        platform::Runtime::Scope scope(rt);
        auto& ex = rt.create("Ex").add<LB_Board_Ex>();
        ref = &ex;
        ex.btnGetTOP();
        // The request is still waiting when its screen goes. The client lives on another object,
        // so it is there to receive the answer.
        rt.destroy(&ex.object());
    }
    rt.tick(0.02);
    EXPECT_FALSE(ref);
    http->finish_next(Response::ok("a\t1\tu\n"));
    rt.tick(0.02);
    // The flag has to clear even with nobody left to tell, or later requests would be refused.
    EXPECT_FALSE(Board_Game::LB_ManagerBoard::onLoad);
    EXPECT_FALSE(log.contains("Nmae:a:Score: 1: UUID:u"));
}

// The operators' scene on the real server: on entry the post, the 30-day board and the rank
// come back in the log; its buttons read today's board.
TEST(ExLive, TheOperatorsCheckSceneTalksToTheRealServer) {
    platform::log::set_quiet(true);
    LiveServer server;
    ASSERT_TRUE(server.start()) << server.process.output();
    content::define_leaderboard_check_scene();
    platform::Runtime rt;
    platform::Runtime::Scope scope(rt);
    platform::log::Capture log;
    rt.service<platform::prefs::Prefs>().set_string("name", "Op");
    rt.service<platform::device::Device>().unique_device_identifier = "op-device";
    // Address and key are put in the shared settings before the scene loads, since the scene
    // creates its own client.
    leaderboard::settings().add_score_url = server.script();
    leaderboard::settings().private_key = kTestKey;
    rt.load_scene_now(content::kLeaderboardCheckScene);
    // One line comes from the board and one from the rank, so a count of two means both reads have
    // finished.
    ASSERT_TRUE(tick_until(rt, [&] { return log.count("Nmae:Op:Score: 100: UUID:op-device") == 2; }, 10))
        << "the board and the rank both list the post";
    EXPECT_EQ(log.count("Call : Add"), 1u);
    rt.find("btnGetTOP")->get<platform::ui::Button>()->press();
    ASSERT_TRUE(tick_until(rt, [&] { return log.count("Nmae:Op:Score: 100: UUID:op-device") == 3; }));
    EXPECT_TRUE(log.contains("BoardMax"));
    // The settings outlive this runtime, so they are put back for tests that run later in the
    // process.
    leaderboard::settings() = leaderboard::Settings{};
    platform::log::set_quiet(false);
}
