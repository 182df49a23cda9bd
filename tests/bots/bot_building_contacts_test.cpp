// Bots and buildings: a trap volume wears a bot down by a fifth of the building's strength a
// second; a bot pressing against a building wears the building by a tenth of its own.
#include "bots/bot_building_contacts.h"

#include <gtest/gtest.h>

#include "animation/params.h"
#include "bot_room.h"
#include "hud/UI_HP_Other.h"
#include "items/Item_Data.h"
#include "world/Home_Status.h"

using namespace quellmir;
using platform::Object;
using platform::Runtime;
using quellmir::testing::BotRoom;
namespace physics = platform::physics;
using At = TypeGame::Item_Att;

namespace {

// A building of an item with this hp (its health and its trap strength), with a solid "Home"
// block and, when asked, a "Trap_ATK" volume around its foot. Outside any network: this peer owns it.
Home_Status& building(Runtime& rt, int32_t hp, Vec3 at, bool trap, bool trap_without_building = false) {
    Runtime::Scope scope(rt);
    Runtime::Batch batch(rt);
    Object& o = rt.create("Building");
    o.set_local_position(at);
    o.add<Item_Data>().item_att = {Item_Attribute(At::hp, hp)};
    auto& home = o.add<Home_Status>();
    Object& wall = rt.create("Wall", &o);
    wall.set_tag("Home");
    wall.set_local_position({0, 1.5f, 0});
    wall.add<physics::BoxCollider>().size = {2, 3, 2};
    if (trap) {
        Object& t = rt.create("Trap", trap_without_building ? nullptr : &o);
        t.set_tag("Trap_ATK");
        t.set_local_position(at + Vec3(0, 0.5f, 4));
        if (!trap_without_building) t.set_local_position({0, 0.5f, 4});
        auto& box = t.add<physics::BoxCollider>();
        box.is_trigger = true;
        box.size = {6, 6, 6};
    }
    return home;
}

}  // namespace

TEST_F(BotRoom, ABotInTheTrapOfABuildingOfStrength100Loses20ASecond) {
    add_peer();
    into_room();
    building(rt(0), 100, {0, 0, 0}, true);
    AI_Move* b = spawn_bot(0, 0, {0, 0, 4});  // the brute: 160 health
    b->speed = 0;
    step_seconds(0.5);
    float start = b->hp;
    ASSERT_LT(start, b->hpmax) << "the trap bites";
    physics_step(100);
    EXPECT_NEAR(start - b->hp, 40, 0.01f);
    EXPECT_TRUE(b->ui_hp->active_self());
    EXPECT_NEAR(b->ui_hp->get<UI_HP_Other>()->slider_hp->value, b->hp / b->hpmax, 1e-6f);
}

TEST_F(BotRoom, ATrapVolumeWithoutABuildingOnlyShowsTheBar) {
    add_peer();
    into_room();
    building(rt(0), 100, {0, 0, 0}, true, true);
    AI_Move* b = spawn_bot(0, 1, {0, 0, 4});
    b->speed = 0;
    step_seconds(6);  // the bar from the spawn has hidden itself
    physics_step(10);
    EXPECT_EQ(b->hp, b->hpmax);
    EXPECT_TRUE(b->ui_hp->active_self());
}

TEST_F(BotRoom, ABotPressingAgainstABuildingStrikesAndWearsItDown) {
    add_peer();
    into_room();
    Home_Status& home = building(rt(0), 250, {0, 0, 0}, false);
    AI_Move* b = spawn_bot(0, 1, {0, 0, 6});  // the walker: atk 8
    step_seconds(0.2);
    b->target = &home.object();  // walks into the wall and keeps pushing
    ASSERT_TRUE(step_until([&] { return home.hp < home.hpmax; }, 3));
    float start = home.hp;
    physics_step(50);
    EXPECT_NEAR(start - home.hp, 0.1f * 8, 0.02f);
    EXPECT_TRUE(b->anim->GetBool(anim_param::kAtk));
    EXPECT_TRUE(home.ui_hp->active_self());
}
