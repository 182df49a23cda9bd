// Two devices in the game room on the loopback service: one player chops a tree of the island,
// crafts an axe of the wood, mines one of its rocks and shoots a bot; the score it earns reaches
// the other device.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "animation/params.h"
#include "bots/AI_Move.h"
#include "crafting/Craft_Main.h"
#include "content/game_room.h"
#include "content/game_world.h"
#include "hud/hud_services.h"
#include "items/Inventory.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/log/log.h"
#include "platform/net/loopback.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/physics/collider.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "player/Player_MoveRigi.h"
#include "player/Player_Status.h"
#include "weapons/weapon_room.h"

namespace quellmir::testing {
namespace {

namespace net = platform::net;
using platform::input::MouseButton;

struct Device {
    std::unique_ptr<Runtime> rt;
    net::Network* net = nullptr;
    platform::input::ScriptedInput* dev = nullptr;
    Inventory* inventory() {
        Runtime::Scope s(*rt);
        return Inventory::In();
    }
};

class WeaponsInTheGameRoom : public ::testing::Test {
public:
    static constexpr double kDt = 1.0 / 60;

    void SetUp() override {
        platform::log::set_quiet(true);
        content::define_game_room_scene();
        platform::scene::define_scene("room_name", [](Runtime&) {});
        for (int i = 0; i < 2; ++i) {
            auto d = std::make_unique<Device>();
            d->rt = std::make_unique<Runtime>(0x5eed + i);
            Runtime& rt = *d->rt;
            Runtime::Scope s(rt);
            rt.install(
                std::make_unique<platform::prefs::Prefs>(std::make_unique<platform::prefs::MemoryBackend>()));
            d->net = &rt.install<net::Network>(std::make_unique<net::Network>(rt, server.make_transport()));
            d->dev = &rt.service<platform::input::Input>().use_scripted();
            devices.push_back(std::move(d));
        }
        for (auto& d : devices) d->net->connect_using_settings();
        ASSERT_TRUE(step_until([&] {
            return devices[0]->net->state() == net::ClientState::OnMaster &&
                   devices[1]->net->state() == net::ClientState::OnMaster;
        }));
        devices[0]->net->create_room("island", {});
        ASSERT_TRUE(step_until([&] { return devices[0]->net->in_room(); }));
        devices[1]->net->join_room("island");
        ASSERT_TRUE(step_until([&] { return devices[1]->net->in_room(); }));
        for (auto& d : devices) d->rt->load_scene_now(content::kGameRoomScene);
        ASSERT_TRUE(step_until([&] { return player(0, 1) && player(1, 1); }));
    }
    void TearDown() override {
        devices.clear();
        clear_player_contacts();
        platform::log::set_quiet(false);
    }
    void step(int frames = 1) {
        for (int f = 0; f < frames; ++f) {
            for (auto& d : devices) d->rt->tick(kDt);
            server.step(kDt);
        }
    }
    void step_seconds(double s) { step(static_cast<int>(s / kDt + 0.5)); }
    bool step_until(const std::function<bool()>& pred, double max_s = 5) {
        for (double t = 0; t < max_s; t += kDt) {
            if (pred()) return true;
            step();
        }
        return pred();
    }
    Player_Status* player(size_t on, size_t owner) {
        int32_t actor = devices[owner]->net->local_actor();
        for (auto* ps : devices[on]->rt->find_components<Player_Status>()) {
            auto* v = ps->object().get<net::NetView>();
            if (v && v->owner_actor() == actor && !ps->object().is_destroying()) return ps;
        }
        return nullptr;
    }
    // Stands the player on the ground at `at` (x, z), facing `facing`, and waits for it to land.
    void stand(Player_Status& ps, Vec3 at, Quat facing) {
        at.y = content::terrain_height(at.x, at.z) + 0.05f;
        ps.object().set_pose(at, facing);
        auto* move = ps.object().get<Player_MoveRigi>();
        ASSERT_TRUE(step_until([&] { return move->grounded; }, 2));
        step(10);
    }
    void hold(Device& d, ID id) {
        {
            Runtime::Scope s(*d.rt);
            d.inventory()->addItem(id, 1);
        }
        player(1, 1)->anim->SetInteger(anim_param::kIntTool, static_cast<int32_t>(id));
        ASSERT_TRUE(step_until([&] { return held_model(*player(0, 1)) && held_model(*player(1, 1)); }));
    }
    void swing(Device& d, double seconds) {
        d.dev->press(MouseButton::Left);
        step_seconds(seconds);
        d.dev->release(MouseButton::Left);
        step(5);
    }
    // True when no other tree or rock stands within `r` of `at` (x, z): a blow there can meet
    // only what it is aimed at.
    bool clear(Device& d, Vec3 at, const Object* except, float r) {
        for (const char* tag : {"Wood", "Ston", "Water"})
            for (Object* o : d.rt->find_all_with_tag(tag))
                if (o != except && glm::length(Vec2(o->position().x - at.x, o->position().z - at.z)) < r)
                    return false;
        return true;
    }
    // The "Wood" or "Ston" prop of the island nearest the camp.
    Object* nearest(Device& d, const char* tag) {
        Object* best = nullptr;
        for (Object* o : d.rt->find_all_with_tag(tag))
            if (!best || glm::length(Vec2(o->position().x, o->position().z)) <
                             glm::length(Vec2(best->position().x, best->position().z)))
                best = o;
        return best;
    }

    net::LoopbackServer server;
    std::vector<std::unique_ptr<Device>> devices;
};

TEST_F(WeaponsInTheGameRoom, ChopMineAndShootAndTheScoreTravels) {
    Device& me = *devices[1];
    Player_Status* mine = player(1, 1);
    Player_Status* seen = player(0, 1);
    Inventory* inv = me.inventory();
    float score0 = mine->player_score;

    // A tree: stand just clear of its trunk, facing it.
    Object* tree = nearest(me, "Wood");
    ASSERT_NE(tree, nullptr);
    float trunk = tree->get<platform::physics::CapsuleCollider>()->radius * tree->lossy_scale().x;
    Vec3 away = glm::normalize(Vec3(-tree->position().x, 0, -tree->position().z));
    ASSERT_TRUE(clear(me, tree->position() + away * (trunk + 0.45f), tree, 3));
    stand(*mine, tree->position() + away * (trunk + 0.45f), look_rotation(-away));
    // A new tool strikes only after the first second of the game.
    step_until([&] { return me.rt->time() > 1.5; });
    int32_t wood0 = inv->getValueItem(ID::Item_Wood);
    int32_t bullets0 = inv->getValueItem(ID::Bullet);
    hold(me, ID::Tool_Axe2);
    swing(me, 1.2);  // two blows
    EXPECT_EQ(inv->getValueItem(ID::Item_Wood) - wood0, 6);

    // The wood just chopped becomes a wooden axe at the crafting panel of this room's HUD.
    {
        Runtime::Scope s(*me.rt);
        Craft_Main* craft = me.rt->find_component<Craft_Main>();
        ASSERT_NE(craft, nullptr);
        int32_t axes = inv->getValueItem(ID::Tool_Axe0);
        craft->get_mode("craft");
        craft->CrafItem(ID::Tool_Axe0);
        EXPECT_EQ(inv->getValueItem(ID::Tool_Axe0), axes + 1);
        EXPECT_EQ(inv->getValueItem(ID::Item_Wood) - wood0, 1);
    }

    // A rock: in front of a face with nothing else near, the nearest such rock to the camp.
    std::vector<Object*> rocks = me.rt->find_all_with_tag("Ston");
    std::sort(rocks.begin(), rocks.end(), [](Object* x, Object* y) {
        return glm::length(Vec2(x->position().x, x->position().z)) <
               glm::length(Vec2(y->position().x, y->position().z));
    });
    Vec3 spot{0, 0, 0};
    Quat facing{1, 0, 0, 0};
    bool found = false;
    for (Object* rock : rocks) {
        auto* box = rock->get<platform::physics::BoxCollider>();
        for (float yaw : {0.0f, 90.0f, 180.0f, 270.0f}) {
            float half = 0.5f * (yaw == 0 || yaw == 180 ? box->size.z : box->size.x) * rock->lossy_scale().x;
            facing = rock->rotation() * euler_deg({0, yaw, 0});
            spot = rock->position() - quellmir::forward(facing) * (half + 0.6f);
            if ((found = clear(me, spot, rock, 4))) break;
        }
        if (found) break;
    }
    ASSERT_TRUE(found);
    stand(*mine, spot, facing);
    int32_t ore0 = 0;
    for (ID ore : {ID::Item_Stone, ID::Item_IronSteel, ID::Item_IronGold, ID::Item_IronDimon})
        ore0 += inv->getValueItem(ore);
    hold(me, ID::Tool_Dig2);
    swing(me, 1.2);
    int32_t ore1 = 0;
    for (ID ore : {ID::Item_Stone, ID::Item_IronSteel, ID::Item_IronGold, ID::Item_IronDimon})
        ore1 += inv->getValueItem(ore);
    EXPECT_EQ(ore1 - ore0, 6);

    // One of the room's bots, brought to a stand 5 m ahead by the room master (device 0) that
    // moves the bots; the player turns its back on the rock, which would stop the bullet.
    mine->object().set_rotation(facing * euler_deg({0, 180, 0}));
    step(10);
    Vec3 ahead = mine->object().transform_point({0.45f, 0, 5});
    ahead.y = content::terrain_height(ahead.x, ahead.z);
    ASSERT_TRUE(step_until([&] { return !devices[0]->rt->find_components<AI_Move>().empty(); }));
    AI_Move* there = devices[0]->rt->find_components<AI_Move>().front();
    int32_t bot_id = there->object().get<net::NetView>()->id();
    there->speed = 0;
    there->target = nullptr;
    there->vector3Ran = ahead;
    there->object().set_position(ahead);
    AI_Move* here = nullptr;
    ASSERT_TRUE(step_until([&] {
        net::NetView* v = me.net->find_view(bot_id);
        here = v ? v->object().get<AI_Move>() : nullptr;
        return here && glm::distance(here->object().position(), there->object().position()) < 0.1f;
    }));
    float hp_there = there->hp, hp_here = here->hp;
    {
        Runtime::Scope s(*me.rt);
        inv->addItem(ID::Bullet, 3);
    }
    hold(me, ID::Tool_Gun1);
    swing(me, 0.5);
    step_seconds(1);
    // Each device's own bullet hurts its own copy of the bot, once.
    EXPECT_FLOAT_EQ(hp_here - here->hp, 25);
    EXPECT_FLOAT_EQ(hp_there - there->hp, 25);
    EXPECT_EQ(inv->getValueItem(ID::Bullet), bullets0 + 2);

    EXPECT_EQ(mine->player_score - score0, 4);
    ASSERT_TRUE(step_until([&] { return seen->player_score == mine->player_score; }));
}

}  // namespace
}  // namespace quellmir::testing
