#include "leaderboard/LeaderBoardPHP.h"

#include <gtest/gtest.h>

#include "leaderboard/board_page_view.h"
#include "leaderboard_fixture.h"
#include "platform/digest/md5.h"

using namespace quellmir;
using namespace quellmir::testing;
using platform::http::Response;

namespace {

// Stands in for the board screen: remembers what it was asked to show.
class PageProbe : public leaderboard::BoardPageView {
public:
    void show_page(int first, const leaderboard::NameRecords& page) override {
        shown.push_back({first, page});
    }
    std::vector<std::pair<int, leaderboard::NameRecords>> shown;
};

struct PhpFixture : ::testing::Test, ScriptedRuntime {
    platform::log::Capture log;
    void SetUp() override { platform::log::set_quiet(true); }
    void TearDown() override { platform::log::set_quiet(false); }

    LeaderBoardPHP& make(platform::Runtime& r) {
        platform::Runtime::Scope scope(r);
        auto& php = r.create("LeaderBoardPHP").add<LeaderBoardPHP>();
        php.AddScoreURL = "lb.test/leaderboard/addscore.php?";
        php.privateKey = kTestKey;
        return php;
    }
};

}  // namespace

TEST_F(PhpFixture, AFirstStartStoresANewGuidAndTheNextStartReusesIt) {
    LeaderBoardPHP& first = make(rt);
    EXPECT_TRUE(platform::device::is_guid(first.uuid)) << first.uuid;
    EXPECT_EQ(prefs->get_string("uuid"), first.uuid);

    ASSERT_TRUE(stored->stored().count("uuid")) << "written through to the store at once";
    // A restart: a new process that loads what was stored.
    ScriptedRuntime next(stored->stored());
    EXPECT_EQ(make(next.rt).uuid, first.uuid);
    EXPECT_EQ(next.stored->saves(), 0) << "an existing identifier is not written again";
}

TEST_F(PhpFixture, IdentifierRulesPerPlatformAndStoredValue) {
    struct Case {
        const char* what;
        platform::device::Os os;
        const char* device_id;
        std::optional<std::string> stored;
        bool expect_guid;    // a fresh GUID, also stored
        const char* expect;  // otherwise this value
        std::optional<std::string> stored_after;
    };
    const Case cases[] = {
        {"android uses the device id", platform::device::Os::Android, "and-1", std::nullopt, false, "and-1", std::nullopt},
        {"android ignores a stored value", platform::device::Os::Android, "and-1", "old", false, "and-1", "old"},
        {"android without an id gets a GUID", platform::device::Os::Android, "", std::nullopt, true, nullptr, {}},
        {"stored empty is replaced", platform::device::Os::Other, "d", "", true, nullptr, {}},
        {"stored hostile text is replaced", platform::device::Os::Other, "d", "x&hash=1\t", true, nullptr, {}},
        {"stored kept", platform::device::Os::IOS, "d", "kept-1", false, "kept-1", "kept-1"},
    };
    for (const Case& c : cases) {
        ScriptedRuntime s;
        s.device->os = c.os;
        s.device->unique_device_identifier = c.device_id;
        if (c.stored) s.prefs->set_string("uuid", *c.stored);
        std::string got = make(s.rt).uuid;
        if (c.expect_guid) {
            EXPECT_TRUE(platform::device::is_guid(got)) << c.what << ": " << got;
            EXPECT_EQ(s.prefs->get_string("uuid"), got) << c.what;
        } else {
            EXPECT_EQ(got, c.expect) << c.what;
            EXPECT_EQ(s.prefs->has("uuid"), c.stored_after.has_value()) << c.what;
            if (c.stored_after) {
                EXPECT_EQ(s.prefs->get_string("uuid"), *c.stored_after) << c.what;
            }
        }
    }
}

TEST_F(PhpFixture, OneCopySurvivesSceneChangesAndALaterCopyRemovesItself) {
    platform::scene::define_scene("lb_test_a", [](platform::Runtime&) {});
    platform::scene::define_scene("lb_test_b", [](platform::Runtime&) {});
    rt.load_scene_now("lb_test_a");
    LeaderBoardPHP& live = make(rt);
    platform::Runtime::Scope scope(rt);
    EXPECT_EQ(LeaderBoardPHP::In(), &live);
    platform::Ref<LeaderBoardPHP> live_ref(&live);
    rt.load_scene("lb_test_b");
    rt.tick(0.016);
    ASSERT_TRUE(live_ref) << "kept across the scene change";
    LeaderBoardPHP& copy = make(rt);
    platform::Ref<LeaderBoardPHP> copy_ref(&copy);
    rt.tick(0.016);
    EXPECT_FALSE(copy_ref) << "the later copy destroyed itself";
    EXPECT_EQ(LeaderBoardPHP::In(), live_ref.get());
}

TEST_F(PhpFixture, PostsUseTheStoredNameEachTimeWithoutABusyFlag) {
    LeaderBoardPHP& php = make(rt);
    platform::Runtime::Scope scope(rt);
    prefs->set_string("name", "Tom & Jerry");
    php.AddScore("ignored", 250);
    prefs->set_string("name", "Ann");
    php.AddScore("ignored", 7);  // same frame: sent as well
    ASSERT_EQ(http->urls().size(), 2u);
    EXPECT_EQ(http->urls()[0], "lb.test/leaderboard/addscore.php?f=addscore&name=Tom+%26+Jerry&score=250&uuid=" +
                                   php.uuid + "&hash=" +
                                   platform::digest::md5_hex("Tom & Jerry250" + php.uuid + kTestKey));
    EXPECT_NE(http->urls()[1].find("name=Ann&score=7&uuid="), std::string::npos);
    http->responder = [](const std::string& url) {
        return url.find("name=Ann") != std::string::npos ? Response::fail("down") : Response::ok("OK\n");
    };
    rt.tick(0.016);
    EXPECT_EQ(log.count("Added the score"), 1u);
    EXPECT_EQ(log.count("Not Add the score"), 1u);
}

TEST_F(PhpFixture, PagesGoToTheBoardScreenAndFailuresLeaveItAlone) {
    LeaderBoardPHP& php = make(rt);
    platform::Runtime::Scope scope(rt);
    // No board screen: the page is logged and dropped.
    http->responder = [](const std::string&) { return Response::ok("a\t1\tu\n"); };
    php.BtnShowLeaderboard(0, 10);
    rt.tick(0.016);
    EXPECT_EQ(http->urls().back(), "lb.test/leaderboard/addscore.php?f=BoardAll&num=0&numcount=10");

    auto& probe = rt.create("Board").add<PageProbe>();
    php.BtnShowLeaderboard(10, 10);
    rt.tick(0.016);
    ASSERT_EQ(probe.shown.size(), 1u);
    EXPECT_EQ(probe.shown[0].first, 10);
    EXPECT_EQ(probe.shown[0].second.name, std::vector<std::string>{"a"});

    http->responder = [](const std::string&) { return Response::fail("down"); };
    log.clear();
    php.BtnShowLeaderboard(20, 10);
    rt.tick(0.016);
    EXPECT_EQ(probe.shown.size(), 1u);
    EXPECT_TRUE(log.contains("error!"));
}

TEST(PhpLive, PagesOfTenOverTwentyFiveAndTwentyEntries) {
    for (int entries : {25, 20}) {
        LiveServer server;
        ASSERT_TRUE(server.start()) << server.process.output();
        platform::Runtime rt;
        platform::Runtime::Scope scope(rt);
        auto& probe = rt.create("Board").add<PageProbe>();
        // Every post comes from its own installation, so each is a separate player.
        std::vector<LeaderBoardPHP*> players;
        for (int i = 1; i <= entries; ++i) {
            auto& php = rt.create("P").add<LeaderBoardPHP>();
            php.AddScoreURL = server.script();
            php.privateKey = kTestKey;
            php.uuid = "player-" + std::to_string(i);
            php.PHPAddScore("P" + std::to_string(i), 1000 - i);
            players.push_back(&php);
        }
        platform::log::Capture log;
        ASSERT_TRUE(tick_until(rt, [&] { return log.count("Added the score") == static_cast<size_t>(entries); }));
        LeaderBoardPHP& php = *players.front();
        for (int first : {0, 10, 20}) {
            size_t before = probe.shown.size();
            php.BtnShowLeaderboard(first, 10);
            ASSERT_TRUE(tick_until(rt, [&] { return probe.shown.size() > before; }));
            auto& [shown_first, page] = probe.shown.back();
            EXPECT_EQ(shown_first, first);
            size_t expected = static_cast<size_t>(std::max(0, std::min(10, entries - first)));
            ASSERT_EQ(page.name.size(), expected) << entries << " entries, page at " << first;
            if (expected) {
                EXPECT_EQ(page.name.front(), "P" + std::to_string(first + 1));
            }
        }
    }
}
