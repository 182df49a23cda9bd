// The game room scene: every piece is there and wired to the others, and two devices in one
// room on the loopback service each see the other's player land, walk, pick an item and eat.
#include "content/game_room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bots/NetworkMoveBots.h"
#include "content/bot_templates.h"
#include "content/game_world.h"
#include "content/player_template.h"
#include "content/scene_view_ids.h"
#include "hud/UI_Player.h"
#include "hud/hud_services.h"
#include "items/Inventory.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/log/log.h"
#include "platform/net/loopback.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/physics/terrain_collider.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "platform/ui/rect.h"
#include "player/BtnLookPad.h"
#include "player/OrbitCameraRig.h"
#include "player/Player_MoveRigi.h"
#include "player/Player_Status.h"

using namespace quellmir;
using namespace quellmir::platform;
using input::Key;

namespace {

constexpr double kDt = 1.0 / 60;

struct Device {
    std::unique_ptr<Runtime> rt;
    net::Network* net = nullptr;
    input::ScriptedInput* dev = nullptr;
};

class GameRoom : public ::testing::Test {
public:
    void SetUp() override {
        log::set_quiet(true);
        content::define_game_room_scene();
        scene::define_scene("room_name", [](Runtime&) {});
    }
    void TearDown() override {
        devices.clear();
        log::set_quiet(false);
    }
    Device& add_device(bool phone = false) {
        auto d = std::make_unique<Device>();
        d->rt = std::make_unique<Runtime>(0x5eed + devices.size());
        Runtime& rt = *d->rt;
        Runtime::Scope s(rt);
        rt.install(std::make_unique<prefs::Prefs>(std::make_unique<prefs::MemoryBackend>()));
        d->net = &rt.install<net::Network>(std::make_unique<net::Network>(rt, server.make_transport()));
        d->dev = &rt.service<input::Input>().use_scripted();
        rt.service<hud::HudServices>().phone = phone;
        devices.push_back(std::move(d));
        return *devices.back();
    }
    void step(int frames = 1) {
        for (int f = 0; f < frames; ++f) {
            for (auto& d : devices) d->rt->tick(kDt);
            server.step(kDt);
        }
    }
    bool step_until(const std::function<bool()>& pred, double max_s = 5) {
        for (double t = 0; t < max_s; t += kDt) {
            if (pred()) return true;
            step();
        }
        return pred();
    }
    // Every device connects and joins one room, then enters the game room scene, as the lobby
    // would have them.
    void into_game_room() {
        for (auto& d : devices) d->net->connect_using_settings();
        ASSERT_TRUE(step_until([&] {
            for (auto& d : devices)
                if (d->net->state() != net::ClientState::OnMaster) return false;
            return true;
        }));
        devices[0]->net->create_room("island", {});
        ASSERT_TRUE(step_until([&] { return devices[0]->net->in_room(); }));
        for (size_t i = 1; i < devices.size(); ++i) {
            devices[i]->net->join_room("island");
            ASSERT_TRUE(step_until([&] { return devices[i]->net->in_room(); }));
        }
        for (auto& d : devices) d->rt->load_scene_now(content::kGameRoomScene);
    }
    // Device `on`'s copy of the player that device `owner` spawned.
    Player_Status* player(size_t on, size_t owner) {
        int32_t actor = devices[owner]->net->local_actor();
        for (auto* ps : devices[on]->rt->find_components<Player_Status>()) {
            auto* v = ps->object().get<net::NetView>();
            if (v && v->owner_actor() == actor && !ps->object().is_destroying()) return ps;
        }
        return nullptr;
    }

    net::LoopbackServer server;
    std::vector<std::unique_ptr<Device>> devices;
};

TEST_F(GameRoom, HoldsTheWorldTheHudAndTheCamera) {
    for (bool phone : {false, true}) {
        // Gone for good, not dropped: a dropped player's seat would keep the room for a while.
        for (auto& dev : devices) dev->net->disconnect();
        step();
        devices.clear();
        log::Capture lines;
        Device& d = add_device(phone);
        into_game_room();
        step(30);
        Runtime& rt = *d.rt;
        Runtime::Scope s(rt);
        EXPECT_EQ(rt.scene_name(), "rm_game");

        UI_Player* hud = UI_Player::In();
        ASSERT_NE(hud, nullptr);
        EXPECT_EQ(hud->con_pc, !phone);
        // The terrain covers exactly the map the HUD clamps and spawns to.
        Object* terrain = rt.find("Terrain");
        ASSERT_NE(terrain, nullptr);
        EXPECT_EQ(terrain->get<physics::TerrainCollider>()->size, 2.0f * hud->Map_Size);

        EXPECT_FALSE(rt.find_all_with_tag("Wood").empty());
        EXPECT_FALSE(rt.find_all_with_tag("Ston").empty());
        EXPECT_FALSE(rt.find_all_with_tag("Water").empty());
        EXPECT_FALSE(rt.find_all_with_tag("BeginAI").empty());
        ASSERT_NE(rt.find_with_tag("MainAI"), nullptr);

        // The look pad lives on the touch panel, which a desktop never shows.
        BtnLookPad* pad = BtnLookPad::In();
        if (phone) {
            ASSERT_NE(pad, nullptr);
            EXPECT_EQ(pad->object().name, "LookPad");
        } else {
            EXPECT_EQ(pad, nullptr);
        }

        OrbitCameraRig* rig = OrbitCameraRig::In();
        ASSERT_NE(rig, nullptr);
        Camera* main = Camera::main(rt);
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(rig->cam.get(), main);
        EXPECT_EQ(rig->m_Cam.get(), &main->object());
        EXPECT_GE(rig->distance, rig->minDistance);
        EXPECT_LE(rig->distance, rig->maxDistance);

        // The connection controller spawned the local player, which the rig follows.
        Player_Status* me = player(0, 0);
        ASSERT_NE(me, nullptr);
        EXPECT_EQ(rig->Target(), &me->object());
        for (const auto& line : lines.lines()) EXPECT_NE(line.level, log::Level::Error) << line.text;
    }
}

TEST_F(GameRoom, TwoDevicesSeeEachOtherLandWalkPickAndEat) {
    add_device();
    add_device();
    into_game_room();
    ASSERT_TRUE(step_until([&] { return player(0, 1) && player(1, 0); }));
    Player_Status* mine = player(1, 1);
    Player_Status* seen = player(0, 1);
    ASSERT_NE(mine, nullptr);
    Player_MoveRigi* move = mine->object().get<Player_MoveRigi>();

    // Spawned 10 m up anywhere on the map, the player falls onto the island and stays there.
    ASSERT_TRUE(step_until([&] { return move->grounded; }, 3));
    step(30);
    Vec3 at = mine->object().position();
    float ground = content::terrain_height(at.x, at.z);
    EXPECT_NEAR(at.y, ground, 0.3f);
    EXPECT_LE(std::abs(at.x), 200);
    EXPECT_LE(std::abs(at.z), 200);

    // Walking: the other device sees it arrive where the owner walked to.
    devices[1]->dev->press(Key::W);
    step(60);
    devices[1]->dev->release(Key::W);
    Vec3 walked = mine->object().position();
    EXPECT_GT(glm::length(Vec2(walked.x - at.x, walked.z - at.z)), 3);
    ASSERT_TRUE(step_until([&] { return glm::distance(seen->object().position(), walked) < 0.05f; }));
    // And it kept to the ground while walking over the hills.
    EXPECT_NEAR(walked.y, content::terrain_height(walked.x, walked.z), 0.3f);

    // Picking the apples of the starter kit (the second hot bar slot) shows them in its hand on
    // the other device; eating one there feeds the owner.
    Inventory* inv = nullptr;
    {
        Runtime::Scope s(*devices[1]->rt);
        inv = Inventory::In();
    }
    ASSERT_NE(inv, nullptr);
    ASSERT_EQ(inv->slotScreipt.at(1).itemID, TypeGame::ItemID::Food_Apple);
    int32_t apples = inv->getValueItem(TypeGame::ItemID::Food_Apple);
    devices[1]->dev->tap(Key::Digit2);
    ASSERT_TRUE(
        step_until([&] { return seen->a_IntTool == static_cast<int32_t>(TypeGame::ItemID::Food_Apple); }));
    mine->player_food = 40;
    devices[1]->dev->tap(Key::Ctrl);
    step();
    EXPECT_GT(mine->player_food, 40);
    EXPECT_EQ(inv->getValueItem(TypeGame::ItemID::Food_Apple), apples - 1);
    ASSERT_TRUE(step_until([&] { return seen->a_IntTool == 0; }));
}

}  // namespace

TEST_F(GameRoom, TheBotDirectorFillsTheIslandAndEveryDeviceSeesTheSameBots) {
    add_device();
    add_device();
    into_game_room();
    auto director = [&](size_t i) { return devices[i]->rt->instance<NetworkMoveBots>(); };
    ASSERT_NE(director(0), nullptr);
    ASSERT_NE(director(1), nullptr);
    {
        Runtime::Scope s(*devices[0]->rt);
        EXPECT_EQ(director(0)->light.get(), devices[0]->rt->find("Directional Light")->get<Light>());
        ASSERT_TRUE(director(0)->txt_Time);
        EXPECT_EQ(director(0)->txt_Time->object().name, "Txt_Clock");
        EXPECT_EQ(director(0)->maxzom, content::kMaxZom);
        EXPECT_EQ(director(0)->object().get<net::NetView>()->id(), content::kBotDirectorViewId);
    }
    ASSERT_TRUE(step_until([&] { return director(0)->bots.size() >= 12 && director(1)->bots.size() >= 12; }, 4));
    step(60 * 4);  // they land and make their first target choices
    Runtime& rt = *devices[0]->rt;
    Runtime::Scope s(rt);
    Object* holder = rt.find_with_tag("MainAI");
    for (size_t k = 0; k < director(0)->bots.size(); ++k) {
        Object* b = director(0)->bots[k].get();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->parent(), holder);
        if (k >= 12) continue;  // the later ones may still be falling
        Vec3 p = b->position();
        // Standing on the island (or on a rock): the owner's bodies fell and do not sink in.
        float ground = content::terrain_height(p.x, p.z);
        EXPECT_GT(p.y, ground - 0.35f) << k;
        EXPECT_LT(p.y, ground + 3) << k;
    }
    EXPECT_NE(director(0)->txt_Time->text, "350.00");
    step(60);
    size_t n = std::min(director(0)->bots.size(), director(1)->bots.size());
    for (size_t k = 0; k < n; ++k)
        EXPECT_EQ(director(1)->bots[k]->get<net::NetView>()->id(), director(0)->bots[k]->get<net::NetView>()->id());
}

TEST_F(GameRoom, ANewcomerToAFullRoomLandsAwayFromTheZombiesAndLivesThroughItsFirstHalfMinute) {
    add_device();
    add_device();
    for (auto& d : devices) d->net->connect_using_settings();
    ASSERT_TRUE(step_until([&] {
        return devices[0]->net->state() == net::ClientState::OnMaster &&
               devices[1]->net->state() == net::ClientState::OnMaster;
    }));
    devices[0]->net->create_room("island", {});
    ASSERT_TRUE(step_until([&] { return devices[0]->net->in_room(); }));
    devices[0]->rt->load_scene_now(content::kGameRoomScene);
    auto* master = devices[0]->rt->instance<NetworkMoveBots>();
    ASSERT_NE(master, nullptr);
    ASSERT_TRUE(step_until([&] { return master->bots.size() >= static_cast<size_t>(content::kMaxZom); }, 8));
    step(60 * 3);  // they land and spread toward their first wander points

    // As the lobby does it: the room's bots, replayed to the joiner, wait for the game room.
    struct Lobby : net::Callbacks {
        net::Network* n = nullptr;
        void on_joined_room() override { n->load_level(content::kGameRoomScene); }
    } lobby;
    lobby.n = devices[1]->net;
    devices[1]->net->add_listener(lobby);
    devices[1]->net->join_room("island");
    ASSERT_TRUE(step_until([&] { return devices[1]->net->in_room(); }));
    devices[1]->net->remove_listener(lobby);
    // The first frame the newcomer exists: where it was put, against where the bots stood then.
    ASSERT_TRUE(step_until([&] { return player(1, 1) != nullptr; }, 4));
    Player_Status* mine = player(1, 1);
    Vec3 at = mine->object().position();
    std::vector<Vec3> hunters;
    {
        Runtime::Scope s(*devices[0]->rt);
        hunters = master->hostile_positions();
    }
    ASSERT_GE(hunters.size(), 30u);
    float nearest = 1e9f;
    for (Vec3 h : hunters) nearest = std::min(nearest, glm::distance(Vec2(h.x, h.z), Vec2(at.x, at.z)));
    // The joiner chose from the stream's places, a frame or two old: a zombie walks 4.2 m/s.
    EXPECT_GT(nearest, 40) << "spawned at " << at.x << ", " << at.z;

    // The seconds in which newcomers used to die: no bot touches it (hunger costs nothing while
    // food lasts). Game time, at whatever pace the test steps it.
    double t0 = devices[1]->rt->time();
    while (devices[1]->rt->time() - t0 < 30) {
        step();
        ASSERT_EQ(mine->player_hp, content::kPlayerStart.hp) << "hurt after " << devices[1]->rt->time() - t0 << " s";
    }
}

// The small map and the word for the time of day stay clear of the rest of the HUD on desktops
// and on phones either way up.
TEST_F(GameRoom, TheMapAndTheTimeOfDayKeepClearOfTheHudOnEveryScreen) {
    add_device(true);
    into_game_room();
    Runtime& rt = *devices[0]->rt;
    ASSERT_TRUE(step_until([&] { return player(0, 0) != nullptr; }));
    const char* others[] = {"slider_HP", "slider_Food", "slider_Water", "txt_score",     "Txt_Clock",
                            "btnExit",   "Slider_Sound", "btnFood",     "btnMiner",      "btnBag",
                            "btnCraftMenu", "Panel_ChatHolder", "HotBar", "Joystick_Move", "Joystick_Atk"};
    for (Vec2 screen : {Vec2(1280, 720), Vec2(1920, 1080), Vec2(390, 844), Vec2(844, 390)}) {
        SCOPED_TRACE(testing::Message() << screen.x << "x" << screen.y);
        rt.service<ui::Screen>().size = screen;
        step(2);
        Runtime::Scope s(rt);
        auto rect = [&](const char* name) -> std::optional<ui::Rect> {
            Object* o = rt.find(name);
            if (!o || !o->active_in_hierarchy()) return std::nullopt;
            return ui::screen_rect(*o, screen);
        };
        for (const char* mine : {"Panel_MiniMap", "Txt_DayPhase"}) {
            auto r = rect(mine);
            ASSERT_TRUE(r.has_value()) << mine;
            EXPECT_GE(r->min.x, 0) << mine;
            EXPECT_GE(r->min.y, 0) << mine;
            EXPECT_LE(r->max.x, screen.x) << mine;
            EXPECT_LE(r->max.y, screen.y) << mine;
            for (const char* other : others) {
                if (auto o = rect(other)) {
                    EXPECT_TRUE(r->intersect(*o).empty()) << mine << " covers " << other;
                }
            }
        }
    }
}
