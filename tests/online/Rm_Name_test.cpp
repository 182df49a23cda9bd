// The splash and name scenes: the stored sound and name defaults, editing the name, the lobby
// button with its advert counter, and the page's way back in.
#include <gtest/gtest.h>

#include <limits>
#include <variant>

#include "online/Rm_Name.h"
#include "online_fixture.h"
#include "platform/hostpage/host_page.h"
#include "platform/ui/input_field.h"

using namespace quellmir;
using platform::hostpage::Call;
using platform::hostpage::HostPage;
using platform::prefs::Entries;
using platform::prefs::MemoryBackend;
using platform::prefs::Prefs;
using platform::scene::Runtime;

namespace {

// These scenes need no service, so the tests work on a single runtime of their own and not on the
// fixture's peers. device() must run first, as the helpers dereference what it sets up.
class NameSceneTest : public quellmir::testing::OnlineFixture {
public:
    // A device with these stored preferences (a fresh one by default).
    Runtime& device(Entries stored = {}, uint64_t seed = 1) {
        // Assigning the new runtime destroys the previous one with its preferences, which is how a
        // restart is played. Pointers taken from the old device end here.
        rt = std::make_unique<Runtime>(seed);
        auto backend = std::make_unique<MemoryBackend>(std::move(stored));
        // Taken before the backend moves into Prefs, which owns it from then on; the pointer lets
        // tests read what reached the device without asking Prefs.
        store = backend.get();
        prefs = &rt->install(std::make_unique<Prefs>(std::move(backend)));
        return *rt;
    }
    void tick(int frames = 1) {
        for (int i = 0; i < frames; ++i) rt->tick(kFrame);
    }
    platform::ui::InputField& name_field() { return *rt->find("inputName")->get<platform::ui::InputField>(); }
    void press(const char* button) {
        // A press comes from outside a tick, so the runtime has to be made current for it.
        Runtime::Scope s(*rt);
        rt->find(button)->get<platform::ui::Button>()->press();
    }
    HostPage& page() { return rt->service<HostPage>(); }

    std::unique_ptr<Runtime> rt;
    // Borrowed from the runtime, like prefs below; both are valid until the next call of device().
    MemoryBackend* store = nullptr;
    Prefs* prefs = nullptr;
};

Call script(const char* s) { return Call{Call::Kind::Script, s, {}}; }
Call fn(const char* name, const char* arg) { return Call{Call::Kind::Function, name, {arg}}; }

}  // namespace

// [SECTION] Splash

TEST_F(NameSceneTest, SplashStoresTheSoundDefaultOnlyWhenMissingAndMovesOnToTheNameScene) {
    // Presence decides and not the value: a stored 0 means muted and has to survive, although it
    // would look like a missing setting to a test for zero.
    struct Case {
        const char* name;
        Entries stored;
        float want;
    } cases[] = {
        {"fresh device", {}, 1.0f},
        {"sound kept", {{"sound", 0.25f}}, 0.25f},
        {"muted kept", {{"sound", 0.0f}}, 0.0f},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        device(c.stored).load_scene_now(content::kSplashScene);
        tick();
        EXPECT_EQ(rt->scene_name(), "room_name") << "after the splash scene's first frame";
        ASSERT_TRUE(store->stored().count("sound")) << "written through to the device";
        // std::get throws if the entry has another type, so this also checks that the sound is
        // stored as a float.
        EXPECT_EQ(std::get<float>(store->stored().at("sound")), c.want);
    }
}

// [SECTION] The name

TEST_F(NameSceneTest, AFreshDeviceGetsAPlayerNameThatSurvivesARestart) {
    device().load_scene_now("room_name");
    tick();
    std::string name = prefs->get_string("name");
    ASSERT_EQ(name.rfind("player", 0), 0u) << name;
    // The digits start after the six letters of the prefix.
    int n = std::stoi(name.substr(6));
    EXPECT_GE(n, 100);
    EXPECT_LE(n, 9999);
    // Writing the parsed number back catches what stoi accepts silently: player0123 would parse as
    // 123 and no longer match.
    EXPECT_EQ(name, "player" + std::to_string(n)) << "no separator, no leading zeros";
    EXPECT_EQ(name_field().text, name);

    // The stored entries are passed by value, so they are copied before device() destroys the
    // backend they come from.
    device(store->stored(), 99).load_scene_now("room_name");
    tick();
    EXPECT_EQ(name_field().text, name) << "a restart with another seed keeps the stored name";
}

// Both bounds are inclusive. Each seed gets a fresh device, because a name that is already stored
// would stop a new draw.
TEST_F(NameSceneTest, TheDrawnNumberStaysWithin100And9999) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        device({}, seed).load_scene_now("room_name");
        tick();
        int n = std::stoi(prefs->get_string("name").substr(6));
        ASSERT_GE(n, 100) << "seed " << seed;
        ASSERT_LE(n, 9999) << "seed " << seed;
    }
}

TEST_F(NameSceneTest, EditsAreStoredAsTypedEvenEmpty) {
    device({{"name", std::string("Mira")}}).load_scene_now("room_name");
    tick();
    EXPECT_EQ(name_field().text, "Mira");
    // No frame runs between the edit and the check, so each change of the field has to store the
    // name at once.
    name_field().set_text("Mira the Bold");
    EXPECT_EQ(prefs->get_string("name"), "Mira the Bold");
    name_field().set_text("");
    EXPECT_TRUE(prefs->has("name"));
    // The fallback differs from the empty string, which separates a stored empty name from a
    // missing one.
    EXPECT_EQ(prefs->get_string("name", "absent"), "");
}

// A value that is not a string counts as no name: the number is not turned into text but replaced
// by a generated name, and the entry changes its type.
TEST_F(NameSceneTest, AStoredNameOfAnotherTypeIsReplacedByAFreshOne) {
    device({{"name", int32_t(42)}}).load_scene_now("room_name");
    tick();
    ASSERT_TRUE(std::holds_alternative<std::string>(prefs->entries().at("name")));
    EXPECT_EQ(prefs->get_string("name").rfind("player", 0), 0u);
    EXPECT_EQ(name_field().text, prefs->get_string("name"));
}

// The servers take at most 64 bytes of shown text: the field takes no more, and a stored name
// that does not fit is shown and stored again as it will travel.
TEST_F(NameSceneTest, TheNameFitsWhatTheServersAccept) {
    const std::string euro = "\xe2\x82\xac";
    struct Case {
        const char* what;
        std::string stored, shown;
    };
    // 62 letters and a three-byte sign make 65 bytes, so the whole sign is dropped and 62 remain,
    // not 64. The last literal is written in two pieces because a hex escape takes every hex digit
    // that follows, and the e would be read as part of it.
    const Case cases[] = {
        {"64 bytes stay", std::string(64, 'a'), std::string(64, 'a')},
        {"65 bytes", std::string(65, 'b'), std::string(64, 'b')},
        {"a megabyte", std::string(1 << 20, 'c'), std::string(64, 'c')},
        {"cut inside a character", std::string(62, 'd') + euro, std::string(62, 'd')},
        {"control and bidirectional characters", "e\tv\xe2\x81\xa7" "e", "eve"},
    };
    for (const Case& c : cases) {
        device({{"name", c.stored}}).load_scene_now("room_name");
        tick();
        EXPECT_EQ(name_field().text, c.shown) << c.what;
        EXPECT_EQ(prefs->get_string("name"), c.shown) << c.what;
    }
    device({{"name", std::string(60, 'f')}}).load_scene_now("room_name");
    tick();
    // The insert is cut to what fits and not refused as a whole.
    name_field().insert("g" + euro + "h");  // 60 + 1 + 3 = 64; the h does not fit
    EXPECT_EQ(prefs->get_string("name"), std::string(60, 'f') + "g" + euro);
    // The field is already full at 64 bytes, so even a huge paste adds nothing.
    name_field().insert(std::string(1 << 20, 'i'));
    EXPECT_EQ(prefs->get_string("name").size(), 64u);
}

// [SECTION] The lobby button and the host page

TEST_F(NameSceneTest, TheFirstFourthAndSeventhPressAskForAVideoAdvert) {
    device().load_scene_now("room_name");
    tick();
    for (int press_no = 1; press_no <= 7; ++press_no) {
        SCOPED_TRACE(press_no);
        rt->load_scene_now("room_name");  // back from a room, as after leaving one
        tick();
        // Loading the name scene calls the page as well, so the record is emptied to leave just
        // the calls of the press.
        page().clear_record();
        press("btnLobby");
        EXPECT_EQ(prefs->get_int("ads"), press_no);
        // The counter is tested before it is raised: at 0, 3 and 6 it is a multiple of three,
        // which are the first, fourth and seventh press.
        bool advert = press_no == 1 || press_no == 4 || press_no == 7;
        std::deque<Call> want;
        if (advert) want = {script("adinplayAds()"), fn("offVideoAds", "offVideo")};
        EXPECT_EQ(page().record(), want);
        tick();
        EXPECT_EQ(rt->scene_name(), "room_lobby") << "the lobby loads with or without an advert";
    }
}

TEST_F(NameSceneTest, AnOddStoredCounterNeitherWrapsNorStopsTheLobby) {
    struct Case {
        const char* name;
        int32_t stored;
        int32_t after;
        bool advert;
    } cases[] = {
        {"negative restarts the count", -5, 1, true},
        {"two before a multiple of three", 2, 3, false},
        {"a multiple of three", 3, 4, true},
        {"full stays full", std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), false},
    };
    // A negative count is taken as 0, so it shows an advert and becomes 1. At 2 there is no
    // advert, and at 3 there is one. The largest int32_t leaves a remainder of 1 when divided by
    // three, so it shows none, and it stays as it is because one more would overflow.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        device({{"ads", c.stored}}).load_scene_now("room_name");
        tick();
        page().clear_record();
        press("btnLobby");
        EXPECT_EQ(prefs->get_int("ads"), c.after);
        EXPECT_EQ(page().record().size(), c.advert ? 2u : 0u);
        tick();
        EXPECT_EQ(rt->scene_name(), "room_lobby");
    }
}

TEST_F(NameSceneTest, HostPageCallsFollowTheScenesInOrder) {
    device().load_scene_now(content::kSplashScene);
    tick(3);
    ASSERT_EQ(rt->scene_name(), "room_name");
    press("btnReward");
    press("btnLobby");
    tick(2);
    ASSERT_EQ(rt->scene_name(), "room_lobby");
    // The first two calls come from the scenes before a button is pressed, onReward from the
    // reward button, and the advert pair from the first lobby press; offAds follows with the
    // change to the lobby. A deque compares in order, so a swapped pair fails.
    std::deque<Call> want{fn("onAds", "on"),       fn("onVideoAds", "onVideo"),   fn("onReward", "reward"),
                          script("adinplayAds()"), fn("offVideoAds", "offVideo"), fn("offAds", "off")};
    EXPECT_EQ(page().record(), want);
    EXPECT_FALSE(page().in_browser());
    EXPECT_FALSE(prefs->has("reward")) << "the reward button only asks the page";
}

TEST_F(NameSceneTest, ThePageCanOpenTheLobbyWhileTheNameSceneIsUp) {
    device().load_scene_now("room_name");
    tick();
    {
        Runtime::Scope s(*rt);
        // The return value tells whether an entry of that name was there to run, which the later
        // call uses to show that it is gone.
        EXPECT_TRUE(page().invoke_entry("videocompleted"));
    }
    tick();
    EXPECT_EQ(rt->scene_name(), "room_lobby");
    EXPECT_FALSE(page().invoke_entry("videocompleted")) << "the entry leaves with the name scene";
    // The entry reaches the lobby without the button's handler, so the advert rhythm is not
    // shifted by it.
    EXPECT_EQ(prefs->get_int("ads"), 0) << "the page's call is no press of the lobby button";
}
