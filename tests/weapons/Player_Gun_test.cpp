// Guns and bullets: shots one re-arm apart while ammunition lasts, the first shot at once, the
// spread and the push, what removes a bullet, its sound, a bot's hit, and a peer other than the
// shooter's firing its own bullets without touching its inventory.
#include "weapons/Player_Gun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "animation/params.h"
#include "items/Inventory.h"
#include "platform/physics/body.h"
#include "weapons/ScrAmm.h"
#include "weapons/weapon_room.h"
#include "world/Home_Status.h"

namespace quellmir::testing {
namespace {

class Guns : public WeaponRoom {
public:
    // One peer, not in a room, holding `gun` with `bullets` in the inventory, past
    // the first second of the game.
    Player_Status& ready(ID gun, int32_t bullets) {
        peers.clear();
        Peer& p = add_peer();
        Player_Status& ps = offline_player(p);
        {
            Runtime::Scope s(*p.rt);
            if (bullets > 0) p.inventory->addItem(ID::Bullet, bullets);
        }
        equip(p, ps, gun);
        step_until([&] { return p.rt->time() > 1.1; });
        return ps;
    }
    Peer& peer() { return *peers[0]; }
    std::vector<Object*> bullets(Peer& p) { return p.rt->find_all_with_tag("Amm"); }
    size_t live_bullets(Peer& p) {
        size_t n = 0;
        for (Object* o : bullets(p))
            if (!o->is_destroying()) ++n;
        return n;
    }
    static int32_t shots_of(const Player_Status& ps) {
        Object* m = held_model(ps);
        return 1 - m->get<Item_Data>()->item_value;  // the held copy counts down from 1
    }
};

TEST_F(Guns, ThreeBulletsGiveThreeShotsOneSecondApartThenNone) {
    Player_Status& ps = ready(ID::Tool_Gun1, 3);
    Peer& p = peer();
    use(p, true);
    std::vector<double> at;
    int first_use_frame = -1, first_shot_frame = -1;
    for (int f = 0; f < 4 * 60; ++f) {
        int32_t before = shots_of(ps);
        double t = p.rt->time();
        step();
        if (first_use_frame < 0 && ps.anim->GetBool(anim_param::kShoot)) first_use_frame = f;
        if (shots_of(ps) > before) {
            at.push_back(t);
            if (first_shot_frame < 0) first_shot_frame = f;
        }
    }
    // The first shot comes in the first frame of the use action.
    EXPECT_GE(first_use_frame, 0);
    EXPECT_EQ(first_shot_frame, first_use_frame);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_NEAR(at[1] - at[0], 1.0, kDt + 1e-6);
    EXPECT_NEAR(at[2] - at[1], 1.0, kDt + 1e-6);
    EXPECT_EQ(p.inventory->getValueItem(ID::Bullet), 0);
    EXPECT_FALSE(ps.anim->GetBool(anim_param::kShootGun));
    // The catalogue's own entry keeps its value.
    EXPECT_EQ(p.rt->load(content::item_path(ID::Tool_Gun1))->get<Item_Data>()->item_value, 1);
}

TEST_F(Guns, NoAmmunitionNoShot) {
    Player_Status& ps = ready(ID::Tool_Gun2, 0);
    Peer& p = peer();
    use(p, true);
    step_seconds(2.5);
    EXPECT_TRUE(ps.anim->GetBool(anim_param::kShoot));
    EXPECT_EQ(shots_of(ps), 0);
    EXPECT_EQ(bullets(p).size(), 0u);
    EXPECT_FALSE(ps.anim->GetBool(anim_param::kShootGun));
}

// Whole degrees from -3 to 2 to the side, every one of them reached; the push of 6000 N over
// one step sends the bullet at 24 m/s along its own forward.
TEST_F(Guns, SpreadAndPush) {
    Player_Status& ps = ready(ID::Tool_Gun2, 0);
    Peer& p = peer();
    ps.object().set_rotation(euler_deg({0, 40, 0}));
    Player_Gun* gun = gun_of(ps);
    ASSERT_NE(gun, nullptr);
    {
        Runtime::Scope s(*p.rt);
        for (int i = 0; i < 200; ++i) gun->ShootAMM();
    }
    std::set<int> seen;
    for (Object* b : bullets(p)) {
        Vec3 f = b->forward();
        double yaw = std::atan2(f.x, f.z) * 57.29577951308232 - 40;
        double whole = std::round(yaw);
        EXPECT_NEAR(yaw, whole, 1e-3);
        seen.insert(static_cast<int>(whole));
    }
    EXPECT_EQ(seen, (std::set<int>{-3, -2, -1, 0, 1, 2}));

    Object* one = bullets(p).front();
    Vec3 start = one->position();
    EXPECT_NEAR(glm::distance(start, gun->make_gun->position()), 0, 1e-4);
    EXPECT_FLOAT_EQ(one->get<ScrAmm>()->atk, 45);
    EXPECT_EQ(one->get<ScrAmm>()->player_ref, &ps.object());
    step_until([&] { return glm::length(one->get<platform::physics::Body>()->velocity) > 0; });
    Vec3 v = one->get<platform::physics::Body>()->velocity;
    EXPECT_NEAR(glm::length(v), 6000 * 0.02 / content::kBulletMass, 1e-3);
    EXPECT_NEAR(glm::dot(glm::normalize(v), one->forward()), 1, 1e-5);
}

struct StopCase {
    const char* tag;
    bool removed;
};

// Trees, rocks and buildings stop a bullet at once; anything else leaves it flying, and a bullet
// that meets nothing is gone after 3 seconds, its shot sound too.
TEST_F(Guns, WhatRemovesABullet) {
    const StopCase cases[] = {
        {"Wood", true}, {"Ston", true}, {"Home", true}, {"Untagged", false}, {"Water", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        Player_Status& ps = ready(ID::Tool_Gun1, 1);
        Peer& p = peer();
        Object* muzzle = gun_of(ps)->make_gun.get();
        Object& wall = target(p, c.tag, muzzle->position() + Vec3(0, 0, 3));
        wall.get<platform::physics::BoxCollider>()->size = {2, 2, 0.5f};
        use(p, true);
        ASSERT_TRUE(step_until([&] { return live_bullets(p) == 1; }, 0.1));
        use(p, false);
        platform::ObjectRef b = bullets(p).front();
        ASSERT_TRUE(step_until([&] { return !b || b->position().z > wall.position().z + 1; }, 1));
        EXPECT_EQ(!b, c.removed);
    }

    ready(ID::Tool_Gun1, 1);
    Peer& p = peer();
    use(p, true);
    ASSERT_TRUE(step_until([&] { return live_bullets(p) == 1; }, 0.1));
    use(p, false);
    step();
    ASSERT_NE(p.rt->find(content::kShotSoundTemplatePath), nullptr);
    step_seconds(2.8);
    EXPECT_EQ(live_bullets(p), 1u);
    EXPECT_NE(p.rt->find(content::kShotSoundTemplatePath), nullptr);
    step_seconds(0.3);
    EXPECT_EQ(bullets(p).size(), 0u);
    EXPECT_EQ(p.rt->find(content::kShotSoundTemplatePath), nullptr);
}

// A bot takes the bullet's damage on the peer where the bullet reaches it, and the bullet is
// spent there.
TEST_F(Guns, BulletInABot) {
    Player_Status& ps = ready(ID::Tool_Gun1, 2);
    Peer& p = peer();
    AI_Move& b = bot(p, false, ps.object().transform_point({0.45f, 1.1f, 4}));
    use(p, true);
    ASSERT_TRUE(step_until([&] { return shots_of(ps) == 1; }, 0.1));
    use(p, false);
    step_seconds(1);
    EXPECT_FLOAT_EQ(b.hp, 25);  // one bullet of 25, however many of its volumes it met
    EXPECT_EQ(bullets(p).size(), 0u);
}

// The holder's synchronised parameters make every peer fire its own bullet; only the holder's
// peer spends ammunition.
TEST_F(Guns, AnotherPeerFiresItsOwnBulletAndKeepsItsInventory) {
    Peer& a = add_peer();
    Peer& b = add_peer();
    into_room();
    for (auto [peer, n] : {std::pair{&a, 5}, std::pair{&b, 2}}) {
        Runtime::Scope s(*peer->rt);
        peer->inventory->addItem(ID::Bullet, n);
    }
    Player_Status* mine = spawn_player(1);
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1) != nullptr; }));
    Player_Status* seen = copy_on(0, 1);
    equip(b, *mine, ID::Tool_Gun1);
    ASSERT_TRUE(step_until([&] { return gun_of(*seen) != nullptr && a.rt->time() > 1.1; }));

    use(b, true);
    ASSERT_TRUE(step_until([&] { return shots_of(*seen) == 1; }, 1));
    use(b, false);
    step_seconds(1);
    EXPECT_EQ(shots_of(*mine), 1);
    EXPECT_EQ(a.inventory->getValueItem(ID::Bullet), 5);
    EXPECT_EQ(b.inventory->getValueItem(ID::Bullet), 1);
}

// The bullet rule: a bullet that enters a building removes it on the peer where that happens,
// whatever its health and without the network; a copy out of that peer's bullet's way stands.
TEST_F(Guns, ABulletRemovesABuildingOnlyWhereItEntersIt) {
    Peer& a = add_peer();
    Peer& b = add_peer();
    into_room();
    {
        Runtime::Scope s(*b.rt);
        b.inventory->addItem(ID::Bullet, 1);
    }
    Player_Status* mine = spawn_player(1);
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1) != nullptr; }));
    Player_Status* seen = copy_on(0, 1);
    Object* wall = nullptr;
    {
        Runtime::Scope s(*a.rt);
        wall = a.net->spawn("Item/Home_Wall", {0.45f, 0, 6}, Quat(1, 0, 0, 0), 0, {});
    }
    ASSERT_NE(wall, nullptr);
    int32_t id = wall->get<net::NetView>()->id();
    ASSERT_TRUE(step_until([&] { return b.net->find_view(id) != nullptr; }));
    equip(b, *mine, ID::Tool_Gun1);
    ASSERT_TRUE(
        step_until([&] { return gun_of(*seen) != nullptr && a.rt->time() > 1.1 && b.rt->time() > 1.1; }));
    // The owner's copy stands out of the line of fire on its own peer.
    wall->set_position({20, 0, 6});

    use(b, true);
    step_seconds(0.5);
    use(b, false);
    step_seconds(1);
    EXPECT_EQ(b.net->find_view(id), nullptr);  // gone where the bullet entered it
    EXPECT_TRUE(b.rt->find_all_with_tag("Home").empty());
    ASSERT_NE(a.net->find_view(id), nullptr);  // the owner's copy stands, at full health
    EXPECT_FLOAT_EQ(wall->get<Home_Status>()->hp, wall->get<Home_Status>()->hpmax);
    // The bullet there removed itself on the building; here it flies on past the moved copy.
    EXPECT_TRUE(b.rt->find_all_with_tag("Amm").empty());
    EXPECT_EQ(a.rt->find_all_with_tag("Amm").size(), 1u);
}

}  // namespace
}  // namespace quellmir::testing
