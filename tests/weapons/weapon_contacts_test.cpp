// The player's weapon rows on loopback peers: another player's blow costs its atk once per
// re-arm of that tool copy on the victim's peer; a bullet is removed on every peer and only the
// victim's own peer subtracts its damage, once.
#include "weapons/weapon_contacts.h"

#include <gtest/gtest.h>

#include "content/car_template.h"
#include "items/Inventory.h"
#include "weapons/ScrAmm.h"
#include "weapons/weapon_room.h"
#include "world/Car_Status.h"

namespace quellmir::testing {
namespace {

// Two peers in a room, each with its own player: A (peer 0) faces B (peer 1) standing in front.
class Duel : public WeaponRoom {
public:
    void SetUp() override {
        WeaponRoom::SetUp();
        add_peer();
        add_peer();
        into_room();
        a = spawn_player(0, 0, {0, 0, 0});
        b = spawn_player(1, 1, {0.1f, 0, 1.6f});
        ASSERT_TRUE(step_until([&] { return copy_on(0, 1) && copy_on(1, 0); }));
        a_there = copy_on(1, 0);
        b_there = copy_on(0, 1);
        b->object().set_rotation(euler_deg({0, 180, 0}));
        ASSERT_TRUE(step_until([&] { return peers[0]->rt->time() > 1.1 && peers[1]->rt->time() > 1.1; }));
    }
    Player_Status* a = nullptr;        // A on its own peer
    Player_Status* b = nullptr;        // B on its own peer
    Player_Status* a_there = nullptr;  // A as B's peer sees it
    Player_Status* b_there = nullptr;  // B as A's peer sees it
};

TEST_F(Duel, SwordBlowsCostAtkOncePerReArmOnTheVictimsPeer) {
    equip(*peers[0], *a, ID::Tool_Swod1);  // atk 20
    ASSERT_TRUE(step_until([&] { return swod_of(*a_there) != nullptr; }));
    // The copy on the victim's peer re-arms after 1 s, so of the blows at 0.28, 0.84 and 1.40 s
    // the second meets a cooling tool.
    swod_of(*a_there)->reload_time = 1.0f;
    use(*peers[0], true);
    step_seconds(0.2);  // the parameter's way to B's peer
    step_seconds(1.45);
    use(*peers[0], false);
    EXPECT_FLOAT_EQ(b->player_hp, 60);
    ASSERT_TRUE(step_until([&] { return b_there->player_hp == 60; }));
    // A's own peer never hurts B's copy itself, and a blow scores nothing for the attacker.
    EXPECT_EQ(a->player_score, 0);
    EXPECT_FLOAT_EQ(a->player_hp, 100);
}

TEST_F(Duel, AToolHeldStillInAPlayerStrikesOnce) {
    equip(*peers[0], *a, ID::Tool_Swod1);
    ASSERT_TRUE(step_until([&] { return swod_of(*a_there) != nullptr; }));
    hold_still(*a);
    hold_still(*a_there);
    // Resting in reach strikes nothing; walking into a tool in use is struck once, however long
    // it stays.
    step_seconds(0.5);
    use(*peers[0], true);
    step_seconds(0.5);
    EXPECT_FLOAT_EQ(b->player_hp, 100);
    b->object().set_position({3, 0, 1.6f});
    step_seconds(0.3);
    b->object().set_position({0.1f, 0, 1.6f});
    step_seconds(2);
    EXPECT_FLOAT_EQ(b->player_hp, 80);
}

TEST_F(Duel, ABulletIsRemovedEverywhereAndCountedOnce) {
    {
        Runtime::Scope s(*peers[0]->rt);
        peers[0]->inventory->addItem(ID::Bullet, 5);
    }
    b->object().set_position({0.45f, 0, 5});  // in the line of the muzzle, 5 m ahead
    equip(*peers[0], *a, ID::Tool_Gun1);      // atk 25
    ASSERT_TRUE(step_until([&] { return gun_of(*a_there) != nullptr; }));
    ASSERT_TRUE(
        step_until([&] { return glm::distance(b_there->object().position(), Vec3(0.45f, 0, 5)) < 1e-3f; }));

    // Held long enough for the parameters to reach the other peer, short of a second shot.
    use(*peers[0], true);
    step_seconds(0.5);
    use(*peers[0], false);
    step_seconds(1.5);
    for (auto& p : peers) EXPECT_TRUE(p->rt->find_all_with_tag("Amm").empty());
    EXPECT_FLOAT_EQ(b->player_hp, 75);
    EXPECT_FLOAT_EQ(b_there->player_hp, 75);
    EXPECT_FLOAT_EQ(a->player_hp, 100);
    EXPECT_EQ(peers[0]->inventory->getValueItem(ID::Bullet), 4);
}

// A's bullet meets B's car: only B's peer, which owns the car, takes the damage (once) and
// spends the bullet; on A's peer the bullet flies through the copy, whose health comes from B.
TEST_F(Duel, ABulletCostsACarItsAtkOnlyOnTheCarsOwner) {
    content::define_car_templates();
    {
        Runtime::Scope s(*peers[0]->rt);
        peers[0]->inventory->addItem(ID::Bullet, 5);
    }
    b->object().set_position({-20, 0, 0});  // out of the line of fire
    Object* car = nullptr;
    {
        Runtime::Scope s(*peers[1]->rt);
        car = peers[1]->net->spawn(content::kCarTemplatePath, {0.45f, 0, 6}, euler_deg(0, 90, 0), 0, {});
    }
    ASSERT_NE(car, nullptr);
    int32_t id = car->get<net::NetView>()->id();
    ASSERT_TRUE(step_until([&] { return peers[0]->net->find_view(id) != nullptr; }));
    Car_Status& owner = *car->get<Car_Status>();
    Car_Status& copy = *peers[0]->net->find_view(id)->object().get<Car_Status>();
    equip(*peers[0], *a, ID::Tool_Gun1);  // atk 25
    ASSERT_TRUE(step_until([&] { return gun_of(*a_there) != nullptr; }));
    step_seconds(1);

    use(*peers[0], true);
    float far_a = 0, far_b = 0, lowest_copy = 600;
    for (int f = 0; f < 90; ++f) {
        if (f == 30) use(*peers[0], false);  // one shot
        step();
        for (Object* o : peers[0]->rt->find_all_with_tag("Amm")) far_a = std::max(far_a, o->position().z);
        for (Object* o : peers[1]->rt->find_all_with_tag("Amm")) far_b = std::max(far_b, o->position().z);
        lowest_copy = std::min(lowest_copy, copy.hp);
    }
    EXPECT_FLOAT_EQ(owner.hp, 575);
    EXPECT_GT(far_a, 8) << "on A's peer the bullet passes the car";
    EXPECT_LT(far_b, 7) << "on B's peer the car spends it";
    EXPECT_FLOAT_EQ(lowest_copy, 575) << "A's copy only hears B's health";
    EXPECT_FLOAT_EQ(copy.hp, 575);
}

}  // namespace
}  // namespace quellmir::testing
