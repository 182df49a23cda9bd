// The player's side of the traps, with the real building templates: every peer springs the
// plate, only the owner is thrown, pushed or hurt, and damage runs in physics steps.
#include "world/Player_Trap.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/net/net_view.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "world/Home_Status.h"
#include "world/Trap_Forwerd.h"
#include "world/Trap_UP.h"
#include "world/trap_contacts.h"
#include "world_room.h"

using namespace quellmir;
using platform::Object;
using platform::Runtime;
using quellmir::testing::WorldRoom;
namespace physics = platform::physics;

namespace {

constexpr const char* kPlayer = "Test/TrapPlayer";
constexpr float kMass = 80;

// What the hooks were asked to do, per peer.
struct Record {
    float hurt = 0;
    int launches = 0;
    float factor = 0;
};
std::map<const Runtime*, Record>& records() {
    static std::map<const Runtime*, Record> r;
    return r;
}

// A player as far as traps care: a body with a solid capsule and a larger trigger volume, both
// reporting to Player_Trap on the root.
void define_test_player() {
    platform::scene::define_template(kPlayer, [](Object& root) {
        auto& rt = root.runtime();
        root.tag = "Player";
        root.add<platform::NetView>().sync_transform = true;
        auto& body = root.add<physics::Body>();
        body.use_gravity = false;
        body.freeze_rotation = true;
        body.mass = kMass;
        auto& capsule = root.add<physics::CapsuleCollider>();
        capsule.center = {0, 0.9f, 0};
        capsule.radius = 0.4f;
        capsule.height = 1.8f;
        auto& trigger = rt.create("Trigger", &root).add<physics::SphereCollider>();
        trigger.is_trigger = true;
        trigger.center = {0, 0.9f, 0};
        trigger.radius = 0.6f;
        auto& traps = root.add<Player_Trap>();
        traps.hurt = [](Object& p, float amount) { records()[&p.runtime()].hurt += amount; };
        traps.launch = [](Object& p, float factor) {
            auto& r = records()[&p.runtime()];
            ++r.launches;
            r.factor = factor;
        };
    });
}

template <class T>
T* part_of(Object* building) {
    return building ? building->get_in_children<T>() : nullptr;
}

}  // namespace

class PlayerTrapRoom : public WorldRoom {
protected:
    void SetUp() override {
        WorldRoom::SetUp();
        define_test_player();
        records().clear();
        add_peer();
        add_peer();
        into_room();
    }
    // Peer 0 places a building; once both peers show it, peer 1 spawns its player at `at`.
    void building_then_player(const std::string& path, Quat rot, Vec3 at) {
        Object* b = spawn(0, path, {0, 0, 0}, rot);
        ASSERT_NE(b, nullptr);
        building_id = b->get<platform::NetView>()->id();
        ASSERT_TRUE(step_until([&] { return copy_on(1, building_id) != nullptr; }));
        Object* p = spawn(1, kPlayer, at);
        ASSERT_NE(p, nullptr);
        player_id = p->get<platform::NetView>()->id();
        ASSERT_TRUE(step_until([&] { return copy_on(0, player_id) != nullptr; }));
    }
    Object* building(size_t peer) { return copy_on(peer, building_id); }
    physics::Body* body(size_t peer) {
        Object* p = copy_on(peer, player_id);
        return p ? p->get<physics::Body>() : nullptr;
    }
    Record& rec(size_t peer) { return records()[&rt(peer)]; }

    int32_t building_id = 0, player_id = 0;
};

TEST_F(PlayerTrapRoom, ALauncherSpringsOnEveryPeerAndThrowsOnlyItsOwnersPlayerOnce) {
    building_then_player("Item/Home_Trap2", Quat(1, 0, 0, 0), {0, 0.25f, 0});
    bool sprang[2] = {false, false};
    for (int f = 0; f < 60; ++f) {
        step();
        for (size_t p : {0u, 1u})
            if (auto* t = part_of<Trap_UP>(building(p)); t && t->trap_on) sprang[p] = true;
    }
    EXPECT_TRUE(sprang[0]);
    EXPECT_TRUE(sprang[1]);
    EXPECT_EQ(rec(1).launches, 1);  // two colliders of the player inside, one throw
    EXPECT_EQ(rec(1).factor, trap_contacts::kLaunchFactor);
    EXPECT_EQ(rec(0).launches, 0);
    for (size_t p : {0u, 1u}) {
        auto* t = part_of<Trap_UP>(building(p));
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(t->trap_on);  // back at rest while the player still stands there
        EXPECT_EQ(t->trap->local_scale, Trap_UP::kRestScale);
    }
}

TEST_F(PlayerTrapRoom, APusherShovesOnlyItsOwnersPlayerAlongThePushersForward) {
    // The bomb trap turned a quarter: its forward, and so the push, is +x.
    building_then_player("Item/Home_TrapBome", euler_deg(0, 90, 0), {0.9f, 0, 0});
    ASSERT_TRUE(step_until([&] { return glm::length(body(1)->velocity) > 0; }, 1));
    const Vec3 want = Vec3(1, 0, 0) * (trap_contacts::kPushImpulse / kMass);
    EXPECT_NEAR(glm::distance(body(1)->velocity, want), 0, 1e-3f);
    EXPECT_EQ(body(0)->velocity, Vec3(0, 0, 0));
    bool plate_out = false;
    for (int f = 0; f < 30; ++f) {
        step();
        if (auto* t = part_of<Trap_Forwerd>(building(0)); t && t->trap_on) plate_out = true;
    }
    EXPECT_TRUE(plate_out);  // the other peer sees the shove on its copy of the trap
    // The bomb's damage volume burned the owner's player only.
    EXPECT_GT(rec(1).hurt, 0);
    EXPECT_EQ(rec(0).hurt, 0);
}

// [SECTION] Damage volumes on one peer

class PlayerTrapLocal : public WorldRoom {
protected:
    void SetUp() override {
        WorldRoom::SetUp();
        define_test_player();
        records().clear();
        add_peer();
    }
    Record& rec() { return records()[&rt(0)]; }
    Object& place(const std::string& path, Vec3 at = {0, 0, 0}) {
        Runtime::Scope scope(rt(0));
        return rt(0).clone_at(*rt(0).load(path), at, Quat(1, 0, 0, 0));
    }
};

TEST_F(PlayerTrapLocal, ATrapOfFiftyAtkCostsTenHealthInTwoSecondsAtAnyFrameRate) {
    for (double fps : {30.0, 50.0, 60.0, 144.0}) {
        records().clear();
        Object& trap = place("Item/Home_Trap1");
        Object& player = place(kPlayer, {0, 0.12f, 0});
        Runtime::Scope scope(rt(0));
        rt(0).tick(0);  // both are in the world before the clock runs
        trap.get<Home_Status>()->atk = 50;
        const int frames = static_cast<int>(std::lround(2 * fps));
        for (int f = 0; f < frames; ++f) rt(0).tick(1 / fps);
        // One step more or less of contact is 0.1 health.
        EXPECT_NEAR(rec().hurt, 10, 0.11f) << fps;
        rt(0).destroy(&trap);
        rt(0).destroy(&player);
        rt(0).tick(0);
    }
}

TEST_F(PlayerTrapLocal, ADamageVolumeWithoutABuildingAndOtherTagsDoNothing) {
    Runtime::Scope scope(rt(0));
    for (const char* tag : {trap_contacts::kDamageTag, "Home", "Untagged"}) {
        records().clear();
        Object& loose = rt(0).create("Loose");
        loose.tag = tag;
        auto& box = loose.add<physics::BoxCollider>();
        box.is_trigger = true;
        box.size = {3, 3, 3};
        auto& home = rt(0).create("NotAParent").add<Home_Status>();  // near, but not an ancestor
        home.atk = 100;
        Object& player = place(kPlayer);
        for (int s = 0; s < 50; ++s) rt(0).tick(Runtime::kFixedStep);
        EXPECT_EQ(rec().hurt, 0) << tag;
        EXPECT_EQ(rec().launches, 0) << tag;
        EXPECT_EQ(player.get<physics::Body>()->velocity, Vec3(0, 0, 0)) << tag;
        rt(0).destroy(&loose);
        rt(0).destroy(&player);
        rt(0).destroy(&home.object());
        rt(0).tick(0);
    }
}
