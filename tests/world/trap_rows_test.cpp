// The player's trap rows, with the real player and building templates: every peer springs the
// plate, only the owner is thrown, pushed or hurt, and damage runs in physics steps.
#include "world/trap_rows.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "content/player_template.h"
#include "platform/net/net_view.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "player/Player_MoveRigi.h"
#include "player/Player_Status.h"
#include "player/player_contacts.h"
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

template <class T>
T* part_of(Object* building) {
    return building ? building->get_in_children<T>() : nullptr;
}

}  // namespace

class TrapRowsRoom : public WorldRoom {
protected:
    void SetUp() override {
        WorldRoom::SetUp();
        content::define_player_template();
        define_trap_contacts();
        add_ground(add_peer());
        add_ground(add_peer());
        into_room();
    }
    void TearDown() override {
        WorldRoom::TearDown();
        clear_player_contacts();
    }
    // Peer 0 places a building; once both peers show it, peer 1 spawns its player at `at`, and
    // the test steps on from the frame the player is there.
    void building_then_player(const std::string& path, Quat rot, Vec3 at) {
        Object* b = spawn(0, path, {0, 0, 0}, rot);
        ASSERT_NE(b, nullptr);
        building_id = b->get<platform::NetView>()->id();
        ASSERT_TRUE(step_until([&] { return copy_on(1, building_id) != nullptr; }));
        Runtime::Scope scope(rt(1));
        Object* p = net(1).spawn(content::kPlayerTemplatePath, at, Quat(1, 0, 0, 0), 0, {int32_t(0)});
        ASSERT_NE(p, nullptr);
        player_id = p->get<platform::NetView>()->id();
    }
    Object* building(size_t peer) { return copy_on(peer, building_id); }
    Player_Status* player(size_t peer) {
        Object* p = copy_on(peer, player_id);
        return p ? p->get<Player_Status>() : nullptr;
    }
    physics::Body* body(size_t peer) { return player(peer) ? player(peer)->rb.get() : nullptr; }
    Player_MoveRigi* move(size_t peer) {
        return player(peer) ? player(peer)->object().get<Player_MoveRigi>() : nullptr;
    }

    int32_t building_id = 0, player_id = 0;
};

TEST_F(TrapRowsRoom, ALauncherSpringsOnEveryPeerAndThrowsOnlyItsOwnersPlayer) {
    building_then_player("Item/Home_Trap2", Quat(1, 0, 0, 0), {0, 0.25f, 0});
    bool sprang[2] = {false, false};
    float factor[2] = {0, 0};
    float top = 0;
    for (int f = 0; f < 60; ++f) {
        step();
        for (size_t p : {0u, 1u}) {
            if (auto* t = part_of<Trap_UP>(building(p)); t && t->trap_on) sprang[p] = true;
            if (move(p)) factor[p] = std::max(factor[p], move(p)->m_player.y);
        }
        top = std::max(top, player(1)->object().position().y);
    }
    ASSERT_NE(move(0), nullptr);
    EXPECT_TRUE(sprang[0]);
    EXPECT_TRUE(sprang[1]);
    EXPECT_EQ(factor[1], trap_contacts::kLaunchFactor);
    EXPECT_EQ(factor[0], 0);  // the copy moves only by what the owner's pose says
    EXPECT_GT(top, 1.25f);    // thrown about a metre and a half up, against the steady fall
    for (size_t p : {0u, 1u}) {
        auto* t = part_of<Trap_UP>(building(p));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->trap->local_scale(), Trap_UP::kRestScale) << "back at rest";
    }
}

TEST_F(TrapRowsRoom, APusherShovesOnlyItsOwnersPlayerAlongThePushersForward) {
    // The bomb trap turned a quarter: its forward, and so the push, is +x.
    building_then_player("Item/Home_TrapBome", euler_deg(0, 90, 0), {0.9f, 0, 0});
    const float mass = body(1)->mass;
    const Vec3 want = Vec3(1, 0, 0) * (trap_contacts::kPushImpulse / mass);
    ASSERT_TRUE(step_until([&] { return glm::length(body(1)->velocity) > 0; }, 1));
    EXPECT_NEAR(glm::distance(body(1)->velocity, want), 0, 1e-3f);
    // The movement controller's speed limit reins the shove in at its next physics step.
    step(3);
    EXPECT_NEAR(glm::distance(body(1)->velocity, Vec3(Player_MoveRigi::kMaxBodySpeed, 0, 0)), 0, 1e-3f);
    bool plate_out = false;
    float copy_speed = 0;
    for (int f = 0; f < 30; ++f) {
        step();
        if (auto* t = part_of<Trap_Forwerd>(building(0)); t && t->trap_on) plate_out = true;
        if (body(0)) copy_speed = std::max(copy_speed, glm::length(body(0)->velocity));
    }
    ASSERT_NE(body(0), nullptr);
    EXPECT_TRUE(plate_out);  // the other peer sees the shove on its copy of the trap
    EXPECT_EQ(copy_speed, 0);
    // The bomb's damage volume burned the owner's copy; the other copy follows the stream.
    EXPECT_LT(player(1)->player_hp, 100);
    ASSERT_TRUE(step_until([&] { return player(0)->player_hp == player(1)->player_hp; }));
}

TEST_F(TrapRowsRoom, OnlyTheOwnersCopyLosesHealthInADamageVolume) {
    building_then_player("Item/Home_Trap1", Quat(1, 0, 0, 0), {0, 0.12f, 0});
    step_seconds(0.5);
    ASSERT_NE(player(0), nullptr);
    // The non-owner's copy is told the owner's value; slow the stream to see it apply nothing.
    const float owner_before = player(1)->player_hp;
    EXPECT_LT(owner_before, 100);
    net(1).set_send_rate_hz(0.5f);
    const float copy_before = player(0)->player_hp;
    step_seconds(0.5);
    EXPECT_LT(player(1)->player_hp, owner_before);
    EXPECT_EQ(player(0)->player_hp, copy_before);
}

// [SECTION] Damage volumes on one peer

class TrapRowsLocal : public WorldRoom {
protected:
    void SetUp() override {
        WorldRoom::SetUp();
        content::define_player_template();
        define_trap_contacts();
        add_ground(add_peer());
    }
    void TearDown() override {
        WorldRoom::TearDown();
        clear_player_contacts();
    }
    Object& place(const std::string& path, Vec3 at = {0, 0, 0}) {
        Runtime::Scope scope(rt(0));
        return rt(0).clone_at(*rt(0).load(path), at, Quat(1, 0, 0, 0));
    }
};

TEST_F(TrapRowsLocal, ATrapOfFiftyAtkCostsTenHealthInTwoSecondsAtAnyFrameRate) {
    for (double fps : {30.0, 50.0, 60.0, 144.0}) {
        Object& trap = place("Item/Home_Trap1");
        Object& player = place(content::kPlayerTemplatePath, {0, 0.12f, 0});
        Runtime::Scope scope(rt(0));
        rt(0).tick(0);  // both are in the world before the clock runs
        trap.get<Home_Status>()->atk = 50;
        auto& status = *player.get<Player_Status>();
        const float start = status.player_hp;
        const int frames = static_cast<int>(std::lround(2 * fps));
        for (int f = 0; f < frames; ++f) rt(0).tick(1 / fps);
        // One step more or less of contact is 0.1 health.
        EXPECT_NEAR(start - status.player_hp, 10, 0.11f) << fps;
        rt(0).destroy(&trap);
        rt(0).destroy(&player);
        rt(0).tick(0);
    }
}

TEST_F(TrapRowsLocal, ADamageVolumeWithoutABuildingAndOtherTagsDoNothing) {
    Runtime::Scope scope(rt(0));
    for (const char* tag : {trap_contacts::kDamageTag, trap_contacts::kLauncherTag, trap_contacts::kPusherTag,
                            "Home", "Untagged"}) {
        Object& loose = rt(0).create("Loose");
        loose.set_tag(tag);
        auto& box = loose.add<physics::BoxCollider>();
        box.is_trigger = true;
        box.size = {3, 3, 3};
        auto& home = rt(0).create("NotAParent").add<Home_Status>();  // near, but not an ancestor
        home.atk = 100;
        Object& player = place(content::kPlayerTemplatePath);
        auto& status = *player.get<Player_Status>();
        const float start = status.player_hp;
        float factor = 0, speed = 0;
        for (int s = 0; s < 50; ++s) {
            rt(0).tick(Runtime::kFixedStep);
            factor = std::max(factor, player.get<Player_MoveRigi>()->m_player.y);
            speed = std::max(speed, glm::length(status.rb->velocity));
        }
        EXPECT_EQ(status.player_hp, start) << tag;
        // A launcher or pusher with no trap component still acts on the player: the part's tag
        // is what the player reacts to.
        bool launcher = std::string(tag) == trap_contacts::kLauncherTag;
        bool pusher = std::string(tag) == trap_contacts::kPusherTag;
        EXPECT_EQ(factor, launcher ? trap_contacts::kLaunchFactor : 0) << tag;
        EXPECT_EQ(speed > 0, pusher) << tag;
        rt(0).destroy(&loose);
        rt(0).destroy(&player);
        rt(0).destroy(&home.object());
        rt(0).tick(0);
    }
}
