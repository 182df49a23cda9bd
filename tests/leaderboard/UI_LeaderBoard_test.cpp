/*
 * Drives the leaderboard screen on a ticked runtime, first against scripted page replies and then
 * against a live server process. In the scripted half, page_of cuts a numbered board into
 * tab-separated lines, the screen turns them into row objects, and rows() reads the visible ones
 * back to compare with expected(). The live half posts 25 scores, waits until the log confirms
 * them, then opens and pages the board through buttons found by name in two scenes. Answers take
 * ticks to arrive, so the row checks follow run_for or tick_until.
 */
#include "leaderboard/UI_LeaderBoard.h"

#include <gtest/gtest.h>

#include "content/game_content.h"
#include "content/hud_layout.h"
#include "content/leaderboard_screen.h"
#include "hud/UI_Player.h"
#include "online/game_lobby.h"
#include "platform/input/input.h"
#include "leaderboard/LeaderBoardPHP.h"
#include "leaderboard_fixture.h"
#include "platform/ui/button.h"
#include "platform/ui/graphics.h"

using namespace quellmir;
using namespace quellmir::testing;
using platform::http::Response;

namespace {

// Answers board pages from a board of `entries` players, as the server would.
std::optional<Response> page_of(int entries, const std::string& url) {
    // The "&" in front and "=" behind keep "num" from matching inside "numcount"; the 2 added to
    // the length skips those two characters, and stoi stops at the next "&". Both keys must be
    // present and neither may come first in the query.
    auto value = [&](const std::string& key) {
        auto at = url.find("&" + key + "=");
        return std::stoi(url.substr(at + key.size() + 2));
    };
    // num is a zero-based offset while players count from 1: num=20 with numcount=10 on 25 entries
    // gives P21 to P25. An offset at or past the end gives an empty body that is still a
    // successful reply.
    int first = value("num"), count = value("numcount");
    std::string body;
    for (int p = first + 1; p <= std::min(entries, first + count); ++p)
        body += "P" + std::to_string(p) + "\t" + std::to_string(1000 - p) + "\tu" + std::to_string(p) + "\n";
    return Response::ok(body);
}

// ScriptedRuntime is a base, so rt and http exist before SetUp runs. The responder reads entries
// at each request, so a test can resize the board after SetUp.
struct ScreenFixture : ::testing::Test, ScriptedRuntime {
    content::LeaderboardScreen screen;
    int entries = 25;
    void SetUp() override {
        platform::log::set_quiet(true);
        http->responder = [this](const std::string& url) { return page_of(entries, url); };
        platform::Runtime::Scope scope(rt);
        // The address must end ready for a query, because the client appends "f=BoardAll&num=..."
        // straight to it.
        rt.create("LeaderBoardPHP").add<LeaderBoardPHP>().AddScoreURL = "lb.test/?";
        screen = content::build_leaderboard_screen(rt);
    }
    void TearDown() override { platform::log::set_quiet(false); }

    // Fifty ticks make a second, so 0.1 runs five; anything under 0.02 runs none.
    void run_for(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 50); ++i) rt.tick(0.02);
    }
    // The shown rows as "position name score", in order.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (platform::Object* row : screen.rows->children()) {
            // The inactive template lives among the rows, and rows of the previous page can still
            // be listed while they are being destroyed; counting either would spoil the
            // comparison.
            if (!row->active_self() || row->is_destroying()) continue;
            std::string line;
            for (size_t i = 0; i < 3; ++i)
                line += (i ? " " : "") + row->child(i)->get<platform::ui::Text>()->text;
            out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> expected(int first, int last) const {
        std::vector<std::string> out;
        for (int p = first; p <= last; ++p)
            out.push_back(std::to_string(p) + " P" + std::to_string(p) + " " + std::to_string(1000 - p));
        return out;
    }
    bool next_shown() const { return screen.board->btnNext->active_self(); }
    bool prev_shown() const { return screen.board->btnPev->active_self(); }
    // Presses the component without checking that the button is shown, then gives the request five
    // ticks to be answered.
    void press(const platform::ObjectRef& button) {
        platform::Runtime::Scope scope(rt);
        button->get<platform::ui::Button>()->press();
        run_for(0.1);
    }
};

}  // namespace

// The checks at 0.9 and 1.1 seconds bracket the delay, and comparing the whole URL list also
// proves that only one request went out.
TEST_F(ScreenFixture, FirstPageOneSecondAfterTheScreenAppears) {
    run_for(0.9);
    EXPECT_TRUE(http->urls().empty());
    run_for(0.2);
    EXPECT_EQ(http->urls(), std::vector<std::string>{"lb.test/?f=BoardAll&num=0&numcount=10"});
    EXPECT_EQ(rows(), expected(1, 10));
    EXPECT_TRUE(next_shown());
    EXPECT_FALSE(prev_shown());
    EXPECT_FALSE(screen.board->perfab_leaderboard->active_self()) << "the template stays, inactive";
}

TEST_F(ScreenFixture, PagingThroughTwentyFiveEntries) {
    run_for(1.1);
    press(screen.board->btnNext);
    EXPECT_EQ(rows(), expected(11, 20));
    EXPECT_TRUE(next_shown());
    EXPECT_TRUE(prev_shown());
    press(screen.board->btnNext);
    // Five rows where ten were asked for mark the last page, which hides Next.
    EXPECT_EQ(rows(), expected(21, 25));
    EXPECT_FALSE(next_shown());
    EXPECT_TRUE(prev_shown());
    press(screen.board->btnPev);
    EXPECT_EQ(rows(), expected(11, 20));
    EXPECT_EQ(screen.board->num, 10);
}

TEST_F(ScreenFixture, TwentyEntriesEndOnAnEmptyPageAndPreviousNeverGoesBelowZero) {
    entries = 20;
    run_for(1.1);
    {
        platform::Runtime::Scope scope(rt);
        // Called directly because the Previous button is hidden here; num has to stay at 0 instead
        // of going to -10.
        screen.board->BtnPev();  // on the first page: asks for it again
    }
    run_for(0.1);
    EXPECT_EQ(http->urls().back(), "lb.test/?f=BoardAll&num=0&numcount=10");
    EXPECT_EQ(rows(), expected(1, 10));
    press(screen.board->btnNext);
    EXPECT_TRUE(next_shown()) << "a full second page may have a third";
    // Offset 20 of 20 starts at player 21, so the body is empty: the old rows must go, and
    // Previous is the way back.
    press(screen.board->btnNext);
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(next_shown());
    EXPECT_TRUE(prev_shown());
}

TEST_F(ScreenFixture, AFailedFetchLeavesRowsAndButtons) {
    run_for(1.1);
    // Swapped in after the first page has loaded, so there are rows and button states to preserve.
    http->responder = [](const std::string&) { return Response::fail("down"); };
    press(screen.board->btnNext);
    EXPECT_EQ(rows(), expected(1, 10));
    EXPECT_TRUE(next_shown());
    EXPECT_FALSE(prev_shown());
    EXPECT_EQ(screen.board->num, 10) << "the page asked for; the next answer that arrives is shown";
}

namespace {

// The shown rows of the open board screen as "position name score", in order.
std::vector<std::string> shown_rows(platform::Runtime& rt) {
    std::vector<std::string> out;
    // Finds the rows through the template's parent, as no screen handle is at hand. A closed board
    // gives an empty list, so tick_until can poll this before the screen exists.
    auto* board = rt.find_component<UI_LeaderBoard>();
    platform::Object* row0 = board ? board->perfab_leaderboard.get() : nullptr;
    if (!row0 || !row0->parent()) return out;
    for (platform::Object* row : row0->parent()->children()) {
        if (!row->active_self() || row->is_destroying()) continue;
        std::string line;
        for (size_t i = 0; i < 3; ++i) line += (i ? " " : "") + row->child(i)->get<platform::ui::Text>()->text;
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> positions(int first, int last) {
    std::vector<std::string> out;
    for (int p = first; p <= last; ++p)
        out.push_back(std::to_string(p) + " P" + std::to_string(p) + " " + std::to_string(1000 - p));
    return out;
}

// A button under a hidden panel counts as not shown. The assertion leaves only this helper, so the
// caller carries on after a failure, and it must tick the runtime itself.
void press(platform::Runtime& rt, const char* name) {
    platform::Object* o = rt.find(name);
    ASSERT_TRUE(o && o->active_in_hierarchy()) << name << " is not shown";
    o->get<platform::ui::Button>()->press();
}

// Opens the board with the button `open` and pages through the 25 players posted.
void page_through_twenty_five(platform::Runtime& rt, const char* open) {
    press(rt, open);
    ASSERT_TRUE(tick_until(rt, [&] { return shown_rows(rt) == positions(1, 10); })) << open;
    // Fetched once the first page is up and used only until btnBackBoard, since that press removes
    // the screen it points to.
    auto* board = rt.find_component<UI_LeaderBoard>();
    EXPECT_FALSE(board->btnPev->active_self());
    press(rt, "btnNext");
    ASSERT_TRUE(tick_until(rt, [&] { return shown_rows(rt) == positions(11, 20); }));
    EXPECT_TRUE(board->btnPev->active_self());
    press(rt, "btnNext");
    ASSERT_TRUE(tick_until(rt, [&] { return shown_rows(rt) == positions(21, 25); }));
    EXPECT_FALSE(board->btnNext->active_self());
    EXPECT_TRUE(board->btnPev->active_self());
    // The way back: the screen goes; opened again, it starts on the first page.
    press(rt, "btnBackBoard");
    rt.tick(0.02);
    EXPECT_EQ(rt.find_component<UI_LeaderBoard>(), nullptr);
    press(rt, open);
    // This press also needs the opening button to stay active in the hierarchy while the board is
    // up.
    press(rt, open);  // a second press while it is open adds no second screen
    rt.tick(0.02);
    EXPECT_EQ(rt.find_components<UI_LeaderBoard>().size(), 1u);
    ASSERT_TRUE(tick_until(rt, [&] { return shown_rows(rt) == positions(1, 10); }));
}

}  // namespace

// Where players look for the board: the name scene and the game-over panel, both reading the
// real server through the run's leaderboard client.
TEST(BoardScreenLive, TheNameSceneAndTheGameOverPanelOpenTheBoard) {
    platform::log::set_quiet(true);
    // Declared before the runtime, so it is destroyed after it and the server outlives its client.
    LiveServer server;
    ASSERT_TRUE(server.start()) << server.process.output();
    content::define_game_content();
    platform::scene::define_scene("hud_only_for_board", [](platform::Runtime& rt) { content::build_hud(rt); });
    platform::Runtime rt;
    platform::Runtime::Scope scope(rt);
    platform::log::Capture log;
    rt.service<platform::input::Input>().use_scripted();
    auto& php = rt.create("LeaderBoardPHP").add<LeaderBoardPHP>();
    php.AddScoreURL = server.script();
    // Must equal the key LiveServer passes to the process.
    php.privateKey = kTestKey;
    for (int i = 1; i <= 25; ++i) {
        // A uuid of its own makes each post a separate player, and the falling scores put P1
        // first, matching positions().
        php.uuid = "player-" + std::to_string(i);
        php.PHPAddScore("P" + std::to_string(i), 1000 - i);
    }
    // Posts finish over later ticks; opening the board earlier could show a page with players
    // still missing.
    ASSERT_TRUE(tick_until(rt, [&] { return log.count("Added the score") == 25; }));

    rt.load_scene_now(online::kNameScene);
    rt.tick(0.02);
    page_through_twenty_five(rt, "btnLeaderboard");
    EXPECT_TRUE(rt.find("btnLobby")) << "the name scene is still there beneath";

    rt.load_scene_now("hud_only_for_board");
    rt.tick(0.02);
    // The board button sits under this panel, and press() rejects it until the panel is active.
    UI_Player::In()->panel_over.set_active(true);
    page_through_twenty_five(rt, "btnOverBoard");
    platform::log::set_quiet(false);
}
