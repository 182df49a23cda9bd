/*
 * Follows LeaderBoardPHP from choosing a player identifier, through signed posts, to pages shown
 * on a board screen. The identifier is settled when the component is created, so stored values and
 * device data must be in place before then. Posts read the stored name at the moment of the call
 * and have no busy flag, while pages go to whichever BoardPageView exists in the runtime. Scripted
 * HTTP covers the single rules, and two tests at the end run whole sequences against a running
 * server.
 */
#include "leaderboard/LeaderBoardPHP.h"

#include <gtest/gtest.h>

#include <regex>

#include "content/inventory_ui.h"
#include "content/item_catalogue.h"
#include "items/Inventory.h"
#include "leaderboard/board_page_view.h"
#include "platform/ui/graphics.h"
#include "leaderboard_fixture.h"
#include "platform/digest/md5.h"

using namespace quellmir;
using namespace quellmir::testing;
using platform::http::Response;

namespace {

// Stands in for the board screen's widgets: rows as text and the two buttons' visibility.
class PageProbe : public leaderboard::BoardPageView {
public:
    // A new page replaces the old rows, so an answer without entries leaves the list empty.
    void del_chil() override { rows.clear(); }
    void add_row(const std::string& position, const std::string& name, const std::string& score) override {
        rows.push_back(position + " " + name + " " + score);
    }
    // Both buttons are hidden first and then shown as needed, so one that no longer applies does
    // not stay from the page before.
    void OFFBtn() override { next_shown = prev_shown = false; }
    void OnBtnNext() override { next_shown = true; }
    void OnBtnPev() override { prev_shown = true; }

    std::vector<std::string> rows;
    bool next_shown = false, prev_shown = false;
    int fills = 0;
};

struct PhpFixture : ::testing::Test, ScriptedRuntime {
    platform::log::Capture log;
    void SetUp() override { platform::log::set_quiet(true); }
    void TearDown() override { platform::log::set_quiet(false); }

    // Takes the runtime as a parameter so that a test can build a client in a second one. The
    // identifier can be read on return, before any tick.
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
    // The identifier is kept under the "uuid" key, which the next start reads.
    EXPECT_EQ(prefs->get_string("uuid"), first.uuid);

    ASSERT_TRUE(stored->stored().count("uuid")) << "written through to the store at once";
    // A restart: a new process that loads what was stored.
    ScriptedRuntime next(stored->stored());
    // The second runtime shares nothing with the first except the stored values, so an equal
    // identifier must have been loaded from them.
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
        // Compared only for rows that expect a fixed value. Rows that expect a GUID check the
        // store against the identifier itself.
        std::optional<std::string> stored_after;
    };
    // On Android a device id wins, and the store is neither used nor changed. Otherwise a usable
    // stored value is kept, and a missing, empty or unsuitable one gives way to a new GUID. In
    // "x&hash=1" followed by a tab, the ampersand would begin another query parameter and the tab
    // is the board's field separator.
    const Case cases[] = {
        {"android uses the device id", platform::device::Os::Android, "and-1", std::nullopt, false, "and-1",
         std::nullopt},
        {"android ignores a stored value", platform::device::Os::Android, "and-1", "old", false, "and-1",
         "old"},
        {"android without an id gets a GUID",
         platform::device::Os::Android,
         "",
         std::nullopt,
         true,
         nullptr,
         {}},
        {"stored empty is replaced", platform::device::Os::Other, "d", "", true, nullptr, {}},
        {"stored hostile text is replaced",
         platform::device::Os::Other,
         "d",
         "x&hash=1\t",
         true,
         nullptr,
         {}},
        {"stored kept", platform::device::Os::IOS, "d", "kept-1", false, "kept-1", "kept-1"},
    };
    for (const Case& c : cases) {
        // A fresh runtime for each row keeps an identifier stored by one from deciding the next.
        ScriptedRuntime s;
        s.device->os = c.os;
        s.device->unique_device_identifier = c.device_id;
        // Must come before make(), because the identifier is chosen while the component is being
        // created.
        if (c.stored) s.prefs->set_string("uuid", *c.stored);
        std::string got = make(s.rt).uuid;
        if (c.expect_guid) {
            EXPECT_TRUE(platform::device::is_guid(got)) << c.what << ": " << got;
            EXPECT_EQ(s.prefs->get_string("uuid"), got) << c.what;
        } else {
            EXPECT_EQ(got, c.expect) << c.what;
            // An Android start with a device id and an empty store must leave the store without an
            // entry.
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
    // This reference turns empty when its object is destroyed, which makes survival testable
    // without touching a dead object.
    platform::Ref<LeaderBoardPHP> live_ref(&live);
    // The change is only requested here; the following tick carries it out.
    rt.load_scene("lb_test_b");
    rt.tick(0.016);
    ASSERT_TRUE(live_ref) << "kept across the scene change";
    LeaderBoardPHP& copy = make(rt);
    platform::Ref<LeaderBoardPHP> copy_ref(&copy);
    rt.tick(0.016);
    EXPECT_FALSE(copy_ref) << "the later copy destroyed itself";
    // The copy must not have taken over the shared instance on its way out, or In() would lead to
    // a destroyed object.
    EXPECT_EQ(LeaderBoardPHP::In(), live_ref.get());
}

TEST_F(PhpFixture, PostsUseTheStoredNameEachTimeWithoutABusyFlag) {
    LeaderBoardPHP& php = make(rt);
    platform::Runtime::Scope scope(rt);
    prefs->set_string("name", "Tom & Jerry");
    // The name argument has no effect. The name stored under "name" is sent, so changing it
    // between two calls changes the second post only.
    php.AddScore("ignored", 250);
    prefs->set_string("name", "Ann");
    php.AddScore("ignored", 7);  // same frame: sent as well
    // Both requests are out before any tick, so the second did not wait for an answer to the
    // first.
    ASSERT_EQ(http->urls().size(), 2u);
    // Neither the query nor the hash has a game field here, unlike in LB_ManagerBoard. The hash
    // takes the name as typed, and only the query escapes it.
    EXPECT_EQ(http->urls()[0],
              "lb.test/leaderboard/addscore.php?f=addscore&name=Tom+%26+Jerry&score=250&uuid=" + php.uuid +
                  "&hash=" + platform::digest::md5_hex("Tom & Jerry250" + php.uuid + kTestKey));
    EXPECT_NE(http->urls()[1].find("name=Ann&score=7&uuid="), std::string::npos);
    // The two answers differ by name, so exactly one success and one failure line are expected.
    http->responder = [](const std::string& url) {
        return url.find("name=Ann") != std::string::npos ? Response::fail("down") : Response::ok("OK\n");
    };
    rt.tick(0.016);
    EXPECT_EQ(log.count("Added the score"), 1u);
    EXPECT_EQ(log.count("Not Add the score"), 1u);
}

// The name scene lets a player clear the name; the board cannot list an empty one, so the post
// goes under the player's own stand-in, the same at every post and apart from another player's.
TEST_F(PhpFixture, AnEmptyNameIsPostedUnderTheIdentifiersStandIn) {
    LeaderBoardPHP& php = make(rt);
    platform::Runtime::Scope scope(rt);
    prefs->set_string("name", "");
    php.AddScore("ignored", 5);
    php.AddScore("ignored", 6);
    std::string stand_in = php.board_name_for_empty();
    EXPECT_TRUE(std::regex_match(stand_in, std::regex("player[1-9][0-9]{2,3}"))) << stand_in;
    ASSERT_EQ(http->urls().size(), 2u);
    EXPECT_NE(http->urls()[0].find("name=" + stand_in + "&score=5&"), std::string::npos) << http->urls()[0];
    EXPECT_NE(http->urls()[1].find("name=" + stand_in + "&score=6&"), std::string::npos);
    EXPECT_NE(http->urls()[0].find(platform::digest::md5_hex(stand_in + "5" + php.uuid + kTestKey)), std::string::npos);
    EXPECT_EQ(prefs->get_string("name"), "") << "the stored name stays as the player left it";
    std::string mine = php.uuid;
    php.uuid = "another-player";
    EXPECT_NE(php.board_name_for_empty(), stand_in);
    php.uuid = mine;
    // One space is not empty. It is sent as it stands and appears as a plus sign in the query.
    prefs->set_string("name", " ");
    php.AddScore("ignored", 7);
    EXPECT_NE(http->urls().back().find("name=+&score=7&"), std::string::npos) << "a name that is not empty is kept";
}

TEST_F(PhpFixture, PagesGoToTheBoardScreenAndFailuresLeaveItAlone) {
    LeaderBoardPHP& php = make(rt);
    platform::Runtime::Scope scope(rt);
    // No board screen: the page is logged and dropped.
    http->responder = [](const std::string&) { return Response::ok("a\t1\tu\n"); };
    // The arguments are the entries to skip and the page size, sent as num and numcount.
    php.BtnShowLeaderboard(0, 10);
    rt.tick(0.016);
    EXPECT_EQ(http->urls().back(), "lb.test/leaderboard/addscore.php?f=BoardAll&num=0&numcount=10");

    auto& probe = rt.create("Board").add<PageProbe>();
    php.BtnShowLeaderboard(10, 10);
    rt.tick(0.016);
    // Positions are counted from the offset, so the first row after ten skipped entries is 11.
    EXPECT_EQ(probe.rows, std::vector<std::string>{"11 a 1"});
    // One row does not fill a page of ten, so there is no next button. The offset is above zero,
    // so there is a previous one.
    EXPECT_FALSE(probe.next_shown);
    EXPECT_TRUE(probe.prev_shown);

    http->responder = [](const std::string&) { return Response::fail("down"); };
    // Emptied so that the "error!" found below belongs to this fetch.
    log.clear();
    php.BtnShowLeaderboard(20, 10);
    rt.tick(0.016);
    EXPECT_EQ(probe.rows, std::vector<std::string>{"11 a 1"}) << "a failed fetch leaves the rows";
    EXPECT_TRUE(probe.prev_shown) << "and the buttons";
    EXPECT_TRUE(log.contains("error!"));
}

TEST(PhpLive, PagesOfTenOverTwentyFiveAndTwentyEntries) {
    struct Step {
        void (leaderboard::BoardPageView::*press)();
        int num;          // the page asked for
        int first, last;  // positions shown (none when first > last)
        bool next, prev;
    };
    using V = leaderboard::BoardPageView;
    struct Case {
        int entries;
        std::vector<Step> steps;
    };
    // A full page offers a next one. With 25 entries the third page has five rows and the button
    // goes away. With 20 the second page is full, so the button leads to an empty page at offset
    // 20, where only the way back is offered.
    const std::vector<Case> cases = {
        {25,
         {{&V::ini, 0, 1, 10, true, false},
          {&V::BtnNext, 10, 11, 20, true, true},
          {&V::BtnNext, 20, 21, 25, false, true},
          {&V::BtnPev, 10, 11, 20, true, true}}},
        {20,
         {{&V::ini, 0, 1, 10, true, false},
          {&V::BtnPev, 0, 1, 10, true, false},  // previous on the first page asks for it again
          {&V::BtnNext, 10, 11, 20, true, true},
          {&V::BtnNext, 20, 1, 0, false, true}}},
    };
    platform::log::set_quiet(true);
    for (const Case& c : cases) {
        LiveServer server;
        ASSERT_TRUE(server.start()) << server.process.output();
        platform::Runtime rt;
        platform::Runtime::Scope scope(rt);
        platform::log::Capture log;
        auto& php = rt.create("LeaderBoardPHP").add<LeaderBoardPHP>();
        php.AddScoreURL = server.script();
        php.privateKey = kTestKey;
        // Each entry posts from its own installation identifier, so each is a separate player.
        for (int i = 1; i <= c.entries; ++i) {
            php.uuid = "player-" + std::to_string(i);
            // Scores fall as i grows, so entry i takes position i: P1 has 999 and P25 has 975. The
            // expected rows can then be computed from the position alone.
            php.PHPAddScore("P" + std::to_string(i), 1000 - i);
        }
        // The posts overlap, so the board is read only after every one has been confirmed.
        ASSERT_TRUE(
            tick_until(rt, [&] { return log.count("Added the score") == static_cast<size_t>(c.entries); }));
        auto& probe = rt.create("Board").add<PageProbe>();
        for (const Step& s : c.steps) {
            size_t asked = log.count("error!");
            // This marker tells an answer with no rows from an answer that has not come yet;
            // waiting for a non-empty list would never end on the empty page.
            probe.rows = {"stale"};
            (probe.*s.press)();
            EXPECT_EQ(probe.num, s.num);
            ASSERT_TRUE(tick_until(rt, [&] { return probe.rows != std::vector<std::string>{"stale"}; }))
                << c.entries << " entries, page at " << s.num;
            // A failed fetch would leave the marker in place, and an unchanged count confirms that
            // the rows came from a successful one.
            EXPECT_EQ(log.count("error!"), asked);
            std::vector<std::string> expected;
            // The 1 to 0 range of the empty page runs no rounds, so no rows are expected.
            for (int p = s.first; p <= s.last; ++p)
                expected.push_back(std::to_string(p) + " P" + std::to_string(p) + " " +
                                   std::to_string(1000 - p));
            EXPECT_EQ(probe.rows, expected) << c.entries << " entries, page at " << s.num;
            EXPECT_EQ(probe.next_shown, s.next) << c.entries << " entries, page at " << s.num;
            EXPECT_EQ(probe.prev_shown, s.prev) << c.entries << " entries, page at " << s.num;
        }
        // Going back from the first page must not have sent a negative offset at any step.
        EXPECT_EQ(server.process.output().find("num=-"), std::string::npos);
    }
    platform::log::set_quiet(false);
}

namespace {
// Gives the player object a score that the test can set. The inventory's save pass reads it
// through ScoreSource.
struct LocalScore : platform::Component, ScoreSource {
    float score = 0;
    float posted_score() const override { return score; }
};
}  // namespace

// The whole road of a score: the inventory's save pass, the client, the real server, the board.
TEST(PhpLive, TheSavePassPostsTheLocalScoreAndTheBoardListsIt) {
    platform::log::set_quiet(true);
    LiveServer server;
    ASSERT_TRUE(server.start()) << server.process.output();
    platform::Runtime rt;
    platform::Runtime::Scope scope(rt);
    platform::log::Capture log;
    content::define_item_templates();
    content::define_inventory_templates();
    rt.service<platform::prefs::Prefs>().set_string("name", "Ann");
    Inventory* inv;
    LocalScore* score;
    {
        // The batch delays creation until the notice, the bag container and the player have been
        // assigned to the inventory.
        platform::Runtime::Batch batch(rt);
        auto& php = rt.create("LeaderBoardPHP").add<LeaderBoardPHP>();
        php.AddScoreURL = server.script();
        php.privateKey = kTestKey;
        auto& player = rt.create("Player");
        score = &player.add<LocalScore>();
        // The fraction is dropped on the way to the board, which lists 42 and not 43.
        score->score = 42.9f;
        auto& list = rt.create("LogList");
        auto& notice = rt.create("Panel_LogItem", &list);
        rt.create("Icon", &notice).add<platform::ui::Image>();
        rt.create("Count", &notice).add<platform::ui::Text>();
        notice.set_active(false);
        inv = &rt.create("Inventory").add<Inventory>();
        inv->Panel_LogItem = &notice;
        inv->contac_btnSlotBag = &rt.create("contac_btnSlotBag");
        inv->player_ = &player;
    }
    // The first pass starts at 10 s and spends 3 s writing the slots before it posts.
    for (int i = 0; i < 60 * 14; ++i) rt.tick(1.0 / 60);
    // The loop above made 840 ticks of 1/60 s, which is 14 s and so past the post at about 13 s.
    // What remains is the wait for the server's answer.
    ASSERT_TRUE(tick_until(rt, [&] { return log.contains("Added the score"); }));
    auto& probe = rt.create("Board").add<PageProbe>();
    probe.ini();
    ASSERT_TRUE(tick_until(rt, [&] { return !probe.rows.empty(); }));
    EXPECT_EQ(probe.rows, (std::vector<std::string>{"1 Ann 42"}));

    // The player clears the name: the server takes the stand-in, and the board lists it.
    rt.service<platform::prefs::Prefs>().set_string("name", "");
    score->score = 50;
    // The first post has already logged this line, so the wait looks for a higher count and not
    // just for the text.
    size_t added = log.count("Added the score");
    // The longer limit leaves time for the inventory's next save pass to come round and post.
    ASSERT_TRUE(tick_until(rt, [&] { return log.count("Added the score") > added; }, 15));
    EXPECT_EQ(log.count("Not Add the score"), 0u);
    // Without this the wait below would end at once on the rows of the earlier page.
    probe.rows.clear();
    probe.ini();
    ASSERT_TRUE(tick_until(rt, [&] { return !probe.rows.empty(); }));
    // Both posts used one identifier, so the board has a single row, now with the new name and
    // score.
    EXPECT_EQ(probe.rows, (std::vector<std::string>{"1 " + LeaderBoardPHP::In()->board_name_for_empty() + " 50"}));
}
