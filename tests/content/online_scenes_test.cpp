// The online flow end to end on the loopback service: two devices go from the splash scene
// through the name scene and the room browser into one game room, and a chat line typed in
// the HUD crosses from one to the other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "content/chat_panel.h"
#include "content/game_content.h"
#include "content/hud_layout.h"
#include "online/Chat_Game.h"
#include "online/Rm_Lobby.h"
#include "online/Scr_ConnectTest.h"
#include "hud/UI_Player.h"
#include "player/Player_Status.h"
#include "online/online_fixture.h"
#include "platform/input/input.h"
#include "platform/log/log.h"
#include "platform/prefs/file_backend.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/button.h"
#include "platform/ui/event_system.h"
#include "platform/ui/input_field.h"
#include "platform/ui/rect.h"

using namespace quellmir;
using platform::scene::Object;
using platform::scene::Runtime;
using quellmir::testing::Peer;

namespace {

class OnlineFlowTest : public quellmir::testing::OnlineFixture {
public:
    void SetUp() override {
        OnlineFixture::SetUp();
        content::define_game_content();  // the real game room, with its chat
    }

    // Splash, then the name scene with this name typed, then the lobby button.
    void to_lobby(Peer& p, const std::string& name) {
        p.rt.load_scene_now(content::kSplashScene);
        ASSERT_TRUE(step_until([&] { return p.rt.scene_name() == "room_name"; }, 5));
        step();
        auto* field = p.rt.find("inputName")->get<platform::ui::InputField>();
        field->set_text(name);
        ASSERT_TRUE(press(p, "btnLobby"));
        ASSERT_TRUE(step_until([&] { return p.rt.scene_name() == "room_lobby"; }, 5));
        ASSERT_TRUE(step_until([&] { return p.net->in_lobby(); }));
        step();
    }
    void click_row(Peer& p, int n) {
        Rm_Lobby* l = p.rt.find_component<Rm_Lobby>();
        ASSERT_NE(l, nullptr);
        Runtime::Scope s(p.rt);
        l->rows().at(n - 1)->get<platform::ui::Button>()->press();
    }
    static std::string newest_line(Peer& p) {
        Chat_Game* chat = p.rt.find_component<Chat_Game>();
        if (!chat) return "<no chat>";
        for (Object* c : chat->panel_Chat->children())
            if (c->active_self() && !c->is_destroying()) return c->get<platform::ui::Text>()->text;
        return "<none>";
    }
};

}  // namespace

TEST_F(OnlineFlowTest, TwoDevicesGoFromSplashToOneRoomAndChat) {
    Peer& a = add_peer();
    Peer& b = add_peer();
    to_lobby(a, "Ana");
    to_lobby(b, "Ben");
    EXPECT_EQ(a.prefs->get_string("name"), "Ana");
    EXPECT_EQ(a.net->nickname(), "Ana");

    click_row(a, 1);
    ASSERT_TRUE(step_until([&] { return a.rt.scene_name() == "rm_game"; }));
    Rm_Lobby* lb = b.rt.find_component<Rm_Lobby>();
    ASSERT_TRUE(step_until([&] { return row_text(lb->rows().at(0).get(), 1) == "1/20"; }));
    click_row(b, 1);
    ASSERT_TRUE(step_until([&] { return b.rt.scene_name() == "rm_game"; }));
    ASSERT_TRUE(step_until([&] { return a.net->players().size() == 2; }));

    // Ana opens the chat with Return, types and sends with Return.
    using platform::input::Key;
    a.keys->tap(Key::Return);
    step();
    for (Key k : {Key::H, Key::I}) {
        a.keys->tap(k);
        step();
    }
    a.keys->tap(Key::Return);
    step();
    EXPECT_EQ(newest_line(a), "Ana:hi");
    ASSERT_TRUE(step_until([&] { return newest_line(b) == "Ana:hi"; }, 60));
}

// The room list lies between the region buttons and the buttons at the bottom on phones either
// way round and on desktops, so its last row is never under "New room" or "Refresh".
TEST_F(OnlineFlowTest, TheRoomListKeepsClearOfTheLobbyButtons) {
    Peer& a = add_peer();
    to_lobby(a, "Ana");
    for (Vec2 screen : {Vec2(390, 844), Vec2(844, 390), Vec2(1280, 720), Vec2(1920, 1080)}) {
        Runtime::Scope s(a.rt);
        a.rt.service<platform::ui::Screen>().size = screen;
        step();
        auto rect = [&](const char* n) {
            Object* o = a.rt.find(n);
            return o ? platform::ui::screen_rect(*o, screen).value_or(platform::ui::Rect{}) : platform::ui::Rect{};
        };
        platform::ui::Rect list = rect("scollview");
        EXPECT_GT(list.height(), 100) << screen.x;
        EXPECT_GE(list.min.x, 0) << screen.x;
        EXPECT_LE(list.max.x, screen.x) << screen.x;
        for (const char* n : {"btnCreateRoom", "btnReLobby", "btnSV_eu", "btnSV_us", "btnSV_asia", "Title"})
            EXPECT_TRUE(list.intersect(rect(n)).empty()) << n << " on " << screen.x << "x" << screen.y;
    }
}

// A room that ends on its own says why on the name scene, until the player moves on: a dropped
// connection, a server going down, a death. A plain exit says nothing.
TEST_F(OnlineFlowTest, TheNameSceneSaysWhyTheRoomEnded) {
    Peer& a = add_peer();
    to_lobby(a, "Ana");
    auto into_room = [&] {
        if (a.rt.scene_name() == "room_name") {
            ASSERT_TRUE(press(a, "btnLobby"));
            ASSERT_TRUE(step_until([&] { return a.net->in_lobby(); }));
        }
        ASSERT_TRUE(press(a, "btnCreateRoom"));
        ASSERT_TRUE(step_until([&] { return a.rt.scene_name() == "rm_game" && a.rt.find_component<Player_Status>(); }));
        step(5);
    };
    auto said = [&]() -> std::string {
        Object* band = a.rt.find("Panel_Farewell");
        if (!band || !band->active_in_hierarchy()) return "";
        return a.rt.find("txt_farewell")->get<platform::ui::Text>()->text;
    };
    auto back_on_name_scene = [&] { return step_until([&] { return a.rt.scene_name() == "room_name"; }) && (step(), true); };

    // Dropped, and kept away for longer than the room holds the seat (20 s).
    into_room();
    a.line->down = true;
    server.drop(*a.transport);
    ASSERT_TRUE(step_until([&] { return a.rt.find("Panel_Reconnecting") != nullptr; }));
    ASSERT_TRUE(step_until([&] { return a.rt.scene_name() == "room_name"; }, 60 * 30));
    step();
    EXPECT_EQ(said(), "Connection lost");
    a.line->down = false;

    into_room();
    {
        Runtime::Scope s(a.rt);
        a.rt.find_component<Scr_ConnectTest>()->on_disconnected(platform::net::DisconnectCause::ServerShutdown);
    }
    ASSERT_TRUE(back_on_name_scene());
    EXPECT_EQ(said(), "The server closed");
    a.net->disconnect();
    step(3);

    into_room();
    auto* me = a.rt.find_component<Player_Status>();
    me->player_score = 12.7f;
    me->player_hp = 0;
    ASSERT_TRUE(step_until([&] { return a.rt.find_component<UI_Player>()->panel_over.get()->active_self(); }));
    ASSERT_TRUE(press(a, "btnOverExit"));
    ASSERT_TRUE(back_on_name_scene());
    EXPECT_EQ(said(), "You died, score 12");

    // Moving on spends the word: the next plain exit comes back to a quiet name scene.
    into_room();
    ASSERT_TRUE(press(a, "btnExit"));
    ASSERT_TRUE(back_on_name_scene());
    EXPECT_EQ(said(), "");
}

// A data folder that cannot be written: the name scene, the first the player sees, says so
// with the place, for a while; the lobby after it does not say it again.
TEST(SaveFailureNote, TheFirstFailedSaveIsToldOnceOnScreen) {
    namespace fs = std::filesystem;
    fs::path tmp = fs::temp_directory_path() / ("quellmir-unwritable-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    { std::ofstream(tmp / "data") << "a file where the folder should be\n"; }
    std::string data = (tmp / "data" / "quellmir").string();
    platform::log::set_quiet(true);
    content::define_online_scenes();
    {
        Runtime rt(1);
        rt.install(std::make_unique<platform::prefs::Prefs>(std::make_unique<platform::prefs::FileBackend>(data)));
        rt.service<platform::input::Input>().use_scripted();
        Runtime::Scope s(rt);
        rt.load_scene_now(content::kSplashScene);
        auto shown = [&] {
            Object* band = rt.find("Panel_SaveFailed");
            return band && band->active_in_hierarchy();
        };
        for (int i = 0; i < 30 && !shown(); ++i) rt.tick(1.0 / 60);
        ASSERT_EQ(rt.scene_name(), "room_name");
        ASSERT_TRUE(shown());
        std::string said = rt.find("txt_save_failed")->get<platform::ui::Text>()->text;
        EXPECT_NE(said.find("Saving failed: cannot create " + (tmp / "data").string()), std::string::npos) << said;
        for (int i = 0; i < 13 * 60; ++i) rt.tick(1.0 / 60);
        EXPECT_FALSE(shown());  // it goes by itself
        rt.find("btnLobby")->get<platform::ui::Button>()->press();
        for (int i = 0; i < 10; ++i) rt.tick(1.0 / 60);
        ASSERT_EQ(rt.scene_name(), "room_lobby");
        rt.service<platform::prefs::Prefs>().save();  // fails again
        for (int i = 0; i < 5; ++i) rt.tick(1.0 / 60);
        EXPECT_FALSE(shown());  // once a run
    }
    platform::log::set_quiet(false);
    fs::remove_all(tmp);
}
