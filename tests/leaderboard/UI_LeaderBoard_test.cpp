#include "leaderboard/UI_LeaderBoard.h"

#include <gtest/gtest.h>

#include "content/leaderboard_screen.h"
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
    auto value = [&](const std::string& key) {
        auto at = url.find("&" + key + "=");
        return std::stoi(url.substr(at + key.size() + 2));
    };
    int first = value("num"), count = value("numcount");
    std::string body;
    for (int p = first + 1; p <= std::min(entries, first + count); ++p)
        body += "P" + std::to_string(p) + "\t" + std::to_string(1000 - p) + "\tu" + std::to_string(p) + "\n";
    return Response::ok(body);
}

struct ScreenFixture : ::testing::Test, ScriptedRuntime {
    content::LeaderboardScreen screen;
    int entries = 25;
    void SetUp() override {
        platform::log::set_quiet(true);
        http->responder = [this](const std::string& url) { return page_of(entries, url); };
        platform::Runtime::Scope scope(rt);
        rt.create("LeaderBoardPHP").add<LeaderBoardPHP>().AddScoreURL = "lb.test/?";
        screen = content::build_leaderboard_screen(rt);
    }
    void TearDown() override { platform::log::set_quiet(false); }

    void run_for(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 50); ++i) rt.tick(0.02);
    }
    // The shown rows as "position name score", in order.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (platform::Object* row : screen.rows->children()) {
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
    void press(const platform::ObjectRef& button) {
        platform::Runtime::Scope scope(rt);
        button->get<platform::ui::Button>()->press();
        run_for(0.1);
    }
};

}  // namespace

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
        screen.board->BtnPev();  // on the first page: asks for it again
    }
    run_for(0.1);
    EXPECT_EQ(http->urls().back(), "lb.test/?f=BoardAll&num=0&numcount=10");
    EXPECT_EQ(rows(), expected(1, 10));
    press(screen.board->btnNext);
    EXPECT_TRUE(next_shown()) << "a full second page may have a third";
    press(screen.board->btnNext);
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(next_shown());
    EXPECT_TRUE(prev_shown());
}

TEST_F(ScreenFixture, AFailedFetchLeavesRowsAndButtons) {
    run_for(1.1);
    http->responder = [](const std::string&) { return Response::fail("down"); };
    press(screen.board->btnNext);
    EXPECT_EQ(rows(), expected(1, 10));
    EXPECT_TRUE(next_shown());
    EXPECT_FALSE(prev_shown());
    EXPECT_EQ(screen.board->num, 10) << "the page asked for; the next answer that arrives is shown";
}
