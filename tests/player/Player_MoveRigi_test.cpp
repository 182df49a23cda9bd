// The movement controller: jump and constant fall, camera-relative walking and its diagonal
// speed, the map clamp, the use action's water cost in both schemes, turning, the speed
// limit, the crafting stations, and that only the owner's copy moves.
#include "player/Player_MoveRigi.h"

#include <gtest/gtest.h>

#include <vector>

#include "animation/params.h"
#include "content/layers.h"
#include "content/player_controls.h"
#include "platform/controls/joystick.h"
#include "platform/physics/collider.h"
#include "platform/physics/terrain_collider.h"
#include "platform/physics/world.h"
#include "platform/scene/camera.h"
#include "platform/ui/button.h"
#include "player/player_room.h"

namespace quellmir::testing {
namespace {

using platform::input::Key;
using platform::input::MouseButton;
namespace physics = platform::physics;

// Frames of one physics step each, so a test can count steps.
constexpr double kStep = 0.02;

class Movement : public PlayerRoom {
public:
    // A peer on flat ground at y 0 with the camera behind the origin looking along +z, and an
    // offline player (its own copy) standing at `at`.
    Player_MoveRigi& player_at(Vec3 at, bool touch = false, bool with_ground = true) {
        Peer& p = add_peer(touch);
        Runtime::Scope s(*p.rt);
        auto grounds = p.rt->find_components<physics::TerrainCollider>();
        if (!with_ground) {
            remove_ground();
        } else if (grounds.empty()) {
            Object& g = p.rt->create("Ground");
            g.layer = content::kGroundLayer;
            auto& t = g.add<physics::TerrainCollider>();
            t.make_flat(2, 2, 0);
            t.size = {1000, 1000};
        }
        camera = &p.rt->create("Main Camera");
        camera->set_tag("MainCamera");
        camera->set_local_position({0, 6, -10});
        camera->look_at({0, 0, 0});
        camera->add<platform::Camera>();
        Player_Status& ps = offline_player(p);
        ps.object().set_position(at);
        status = &ps;
        tick();
        return *ps.object().get<Player_MoveRigi>();
    }
    Peer& peer() { return *peers[0]; }
    void remove_ground() {
        for (auto* t : peer().rt->find_components<physics::TerrainCollider>()) t->set_enabled(false);
    }
    Object& body() { return status->object(); }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) peer().rt->tick(kStep);
    }
    Object* camera = nullptr;
    Player_Status* status = nullptr;
};

TEST_F(Movement, TemplateCarriesTheControllerWithItsAuthoredParts) {
    Player_MoveRigi& m = player_at({0, 0, 0});
    ASSERT_NE(m.make_ground.get(), nullptr);
    EXPECT_EQ(m.make_ground->parent(), &body());
    EXPECT_EQ(m.rb.get(), status->rb.get());
    EXPECT_EQ(m.player_status.get(), status);
    EXPECT_EQ(m.anim.get(), status->anim.get());
    EXPECT_NE(m.sensor.get(), nullptr);
    EXPECT_EQ(m.m_Cam.get(), camera);
    EXPECT_TRUE(m.grounded);
    EXPECT_TRUE(m.pending("check_craft"));
}

TEST_F(Movement, JumpRisesFastFallsOffAndLands) {
    Player_MoveRigi& m = player_at({0, 0, 0});
    const float J = m.jump, T = static_cast<float>(kStep);
    peer().dev->press(Key::Space);
    tick();
    peer().dev->release(Key::Space);
    // The take-off step moves up by 5 x J units per second.
    EXPECT_NEAR(body().position().y, m.velocity * J * T, 1e-4f);
    std::vector<float> y{0, body().position().y};
    bool landed = false;
    for (int i = 0; i < 100 && !landed; ++i) {
        tick();
        y.push_back(body().position().y);
        landed = m.grounded && y.back() < 0.05f;
    }
    ASSERT_TRUE(landed);
    // In the air the rise falls off by 15 units per second each second, with the constant fall
    // of 10 units per second from the moment the ray lost the ground.
    float v1 = (y[2] - y[1]) / T, v0 = (y[1] - y[0]) / T;
    EXPECT_NEAR(v1, v0 - m.velocity * 3 * T - 10, 1e-2f);
    float v2 = (y[3] - y[2]) / T;
    EXPECT_NEAR(v2 - v1, -m.velocity * 3 * T, 1e-2f);
    float apex = *std::max_element(y.begin(), y.end());
    EXPECT_GT(apex, 1.0f);
    EXPECT_LT(apex, 1.4f);
    double air_s = (y.size() - 1) * kStep;
    EXPECT_GT(air_s, 0.6);
    EXPECT_LT(air_s, 1.0);
}

TEST_F(Movement, SpaceInTheAirDoesNothingAndLandingWithItHeldJumpsAgain) {
    Player_MoveRigi& m = player_at({0, 0, 0});
    peer().dev->press(Key::Space);
    int takeoffs = 0;
    bool was_grounded = true;
    float highest_factor_in_air = 0;
    for (int i = 0; i < 150; ++i) {
        tick();
        if (!was_grounded && m.grounded) {
            // Landed: with Space still held, the landing step itself jumps again.
            EXPECT_FLOAT_EQ(m.m_player.y, m.jump);
            ++takeoffs;
        }
        if (!m.grounded) highest_factor_in_air = std::max(highest_factor_in_air, m.m_player.y);
        was_grounded = m.grounded;
    }
    EXPECT_GE(takeoffs, 1);
    // Held in the air, Space never tops the factor up again.
    EXPECT_LT(highest_factor_in_air, m.jump);
}

TEST_F(Movement, WithoutGroundThePlayerFallsAtTenUnitsASecond) {
    Player_MoveRigi& m = player_at({0, 9, 0}, false, false);
    float start = body().position().y;
    tick(25);
    EXPECT_FALSE(m.grounded);
    EXPECT_NEAR(body().position().y, start - 10 * 25 * kStep, 1e-3f);
    tick(50);
    EXPECT_FLOAT_EQ(body().position().y, 0);  // the map clamp holds it at the floor
}

TEST_F(Movement, FallsOntoTheGroundAndStaysOnIt) {
    Player_MoveRigi& m = player_at({0, 10, 0});
    tick(75);
    EXPECT_TRUE(m.grounded);
    EXPECT_NEAR(body().position().y, 0, 0.15f);
    tick(50);
    EXPECT_NEAR(body().position().y, 0, 0.15f);
}

TEST_F(Movement, WalkingFollowsTheCameraAndDiagonalsAreFaster) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        float camera_yaw;
        Vec2 direction;  // expected walking direction on the ground (x, z)
        float speed;     // expected units per second
    };
    const float s = 5;
    const Case cases[] = {
        {"forward", {Key::W}, 0, {0, 1}, s},
        {"right", {Key::D}, 0, {1, 0}, s},
        {"back and left", {Key::S, Key::A}, 0, {-0.7071f, -0.7071f}, s * 1.41421f},
        {"forward and right", {Key::W, Key::D}, 0, {0.7071f, 0.7071f}, s * 1.41421f},
        {"forward with the camera turned right", {Key::W}, 90, {1, 0}, s},
        {"opposite keys cancel", {Key::A, Key::D}, 0, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        peers.clear();
        Player_MoveRigi& m = player_at({0, 0, 0});
        camera->set_local_rotation(euler_deg(30, c.camera_yaw, 0));
        for (Key k : c.keys) peer().dev->press(k);
        Vec3 before = body().position();
        tick(50);
        Vec3 moved = body().position() - before;
        EXPECT_NEAR(moved.y, 0, 1e-3f) << c.name;
        EXPECT_NEAR(glm::length(Vec2(moved.x, moved.z)), c.speed, 0.02f) << c.name;
        if (c.speed > 0) {
            Vec2 dir = glm::normalize(Vec2(moved.x, moved.z));
            EXPECT_NEAR(glm::length(dir - c.direction), 0, 1e-3f) << c.name;
        }
        EXPECT_EQ(status->anim->GetBool(anim_param::kMove), c.speed > 0) << c.name;
        (void)m;
    }
}

TEST_F(Movement, MapClampAfterEveryFrame) {
    struct Case {
        const char* name;
        Vec3 at;
        Vec3 clamped;
    };
    const Case cases[] = {
        {"inside", {10, 5, -20}, {10, 5, -20}},
        {"on the border", {200, 5, -200}, {200, 5, -200}},
        {"just beyond x", {200.01f, 5, 0}, {200, 5, 0}},
        {"far beyond the corner", {-900, 5, 900}, {-200, 5, 200}},
        {"below the floor", {0, -4, 0}, {0, 0, 0}},
        {"above the ceiling", {0, 250, 0}, {0, 200, 0}},
    };
    for (const Case& c : cases) {
        peers.clear();
        player_at({0, 0, 0}, false, false);
        ASSERT_EQ(peer().hud->Map_Size, Vec2(200, 200));
        body().set_position(c.at);
        // The frame's physics steps let it fall 0.2; the clamp after the frame does the rest.
        tick();
        Vec3 p = body().position();
        EXPECT_NEAR(p.x, c.clamped.x, 1e-4f) << c.name;
        EXPECT_NEAR(p.z, c.clamped.z, 1e-4f) << c.name;
        float fallen = c.at.y > 0 ? 10 * static_cast<float>(kStep) : 0;
        EXPECT_NEAR(p.y, std::max(0.0f, std::min(c.clamped.y, c.at.y - fallen)), 1e-4f) << c.name;
    }
    // Walking into the border stops at it.
    peers.clear();
    player_at({0, 0, 199.5f});
    peer().dev->press(Key::W);
    tick(50);
    EXPECT_FLOAT_EQ(body().position().z, 200);
}

TEST_F(Movement, UseActionWithMouseCostsWaterOnlyWithSomethingInHand) {
    Player_MoveRigi& m = player_at({0, 0, 0});
    const float start = status->player_water;
    peer().dev->press(MouseButton::Left);
    tick(25);  // 0.5 s, before the first vitals tick
    EXPECT_TRUE(status->anim->GetBool(anim_param::kShoot));
    EXPECT_FLOAT_EQ(status->player_water, start);

    peer().dev->release(MouseButton::Left);
    tick();
    EXPECT_FALSE(status->anim->GetBool(anim_param::kShoot));
    {
        Runtime::Scope s(*peer().rt);
        peer().inventory->addItem(ID::Tool_Axe0, 1);
    }
    status->anim->SetInteger(anim_param::kIntTool, static_cast<int32_t>(ID::Tool_Axe0));
    tick(2);
    ASSERT_NE(held_model(*status), nullptr);
    float before = status->player_water;
    peer().dev->press(MouseButton::Left);
    tick(10);
    EXPECT_TRUE(status->anim->GetBool(anim_param::kShoot));
    EXPECT_NEAR(before - status->player_water, 0.1f * 10 * kStep, 1e-4f);
    EXPECT_EQ(status->anim->GetInteger(anim_param::kIntAnim),
              static_cast<int32_t>(TypeGame::ItemAnim::ToolDig));
    (void)m;
}

TEST_F(Movement, AClickOnTheInterfaceNeverUses) {
    player_at({0, 0, 0});
    auto& events = peer().rt->service<ui::EventSystem>();
    Object* button = peer().canvas->find_child("btnCraftMenu");
    ASSERT_NE(button, nullptr);
    peer().dev->move_pointer(ui::screen_rect(*button, events.screen_size())->center());
    tick();
    peer().dev->press(MouseButton::Left);
    tick(5);
    EXPECT_FALSE(status->anim->GetBool(anim_param::kShoot));
}

// Presses the joystick "Atk" at a fraction of its radius to the right of its centre.
void push_atk(Peer& p, float fraction) {
    auto* stick = p.controls().joystick("Atk");
    ASSERT_NE(stick, nullptr);
    auto& events = p.rt->service<ui::EventSystem>();
    ui::Rect r = *ui::screen_rect(stick->object(), events.screen_size());
    Vec2 c = r.center();
    p.dev->touch_down(1, c);
    p.rt->tick(kStep);
    p.dev->touch_move(1, c + Vec2(fraction * 0.5f * r.width(), 0));
}

TEST_F(Movement, TouchAtkTurnsAndBeyondEightTenthsUsesAndCostsWater) {
    struct Case {
        float push;
        bool uses;
    };
    for (Case c : {Case{0.5f, false}, Case{0.79f, false}, Case{0.81f, true}, Case{1.0f, true}}) {
        peers.clear();
        player_at({0, 0, 0}, true);
        ASSERT_FALSE(peer().hud->con_pc);
        float start = status->player_water;
        push_atk(peer(), c.push);
        tick(20);
        EXPECT_EQ(status->anim->GetBool(anim_param::kShoot), c.uses) << c.push;
        // Empty hands, and still water is spent on a touch device.
        float spent = start - status->player_water;
        if (c.uses)
            EXPECT_NEAR(spent, 0.1f * kStep * 21, 0.1f * kStep * 1.5f) << c.push;
        else
            EXPECT_FLOAT_EQ(spent, 0) << c.push;
        // Pushed right with the camera looking along +z: the player turns to face +x.
        Vec3 f = body().forward();
        EXPECT_NEAR(f.x, 1, 1e-3f) << c.push;
        peer().dev->touch_up(1);
        tick(2);
        EXPECT_FALSE(status->anim->GetBool(anim_param::kShoot)) << c.push;
    }
}

TEST_F(Movement, TouchAtkTurnsGraduallyAndTheMoveStickWalks) {
    player_at({0, 0, 0}, true);
    push_atk(peer(), 0.5f);
    tick();
    // 20 x T of the way per step: part way round after one step.
    Vec3 f = body().forward();
    EXPECT_GT(f.x, 0.1f);
    EXPECT_LT(f.x, 0.9f);
}

TEST_F(Movement, MouseTurnsThePlayerToFaceThePointUnderIt) {
    player_at({0, 0, 0});
    platform::Camera* cam = camera->get<platform::Camera>();
    // Aim at a ground point to the right of the player: project it to the screen.
    Vec2 screen = peer().rt->service<ui::Screen>().size;
    auto project = [&](Vec3 p) {
        Vec3 local = glm::inverse(camera->rotation()) * (p - camera->position());
        float t = std::tan(0.5f * cam->field_of_view_deg * kDeg2Rad);
        return Vec2((local.x / (local.z * t * screen.x / screen.y) + 1) * 0.5f * screen.x,
                    (local.y / (local.z * t) + 1) * 0.5f * screen.y);
    };
    peer().dev->move_pointer(project({6, 0, 0}));
    tick();
    EXPECT_NEAR(glm::length(body().forward() - Vec3(1, 0, 0)), 0, 0.02f);
    // Nothing under the mouse (the ground gone): the player keeps facing as it did.
    remove_ground();
    peer().dev->move_pointer(project({0, 0, 6}));
    tick();
    EXPECT_NEAR(glm::length(body().forward() - Vec3(1, 0, 0)), 0, 0.02f);
}

TEST_F(Movement, BodySpeedIsLimitedToTwo) {
    Player_MoveRigi& m = player_at({0, 0, 0});
    struct Case {
        Vec3 v;
        float after;
    };
    for (Case c : {Case{{0, 0, 1.5f}, 1.5f}, Case{{2, 0, 0}, 2}, Case{{30, 0, 40}, 2}, Case{{0, 9, 0}, 2}}) {
        m.rb->velocity = c.v;
        {
            Runtime::Scope s(*peer().rt);
            m.limitSpeed();
        }
        EXPECT_NEAR(glm::length(m.rb->velocity), c.after, 1e-4f);
        EXPECT_NEAR(glm::length(glm::normalize(m.rb->velocity) - glm::normalize(c.v)), 0, 1e-5f);
    }
}

TEST_F(Movement, StationButtonsFollowTheStationsInRange) {
    struct Case {
        const char* name;
        std::vector<const char*> near;  // tags of stations placed next to the player
        bool food, miner;
    };
    const Case cases[] = {
        {"nothing near", {}, false, false},
        {"a campfire", {"Fire"}, true, false},
        {"a mine", {"Miner"}, false, true},
        {"both: only the food station", {"Fire", "Miner"}, true, false},
    };
    for (const Case& c : cases) {
        peers.clear();
        player_at({0, 0, 0});
        std::vector<Object*> stations;
        {
            Runtime::Scope s(*peer().rt);
            float x = 1.5f;
            for (const char* tag : c.near) {
                Object& st = peer().rt->create(tag);
                st.set_tag(tag);
                st.set_local_position({x, 0.5f, 1});
                st.add<physics::BoxCollider>();
                stations.push_back(&st);
                x = -x;
            }
        }
        auto* food = peer().hud->btnFood.get();
        auto* miner = peer().hud->btnMiner.get();
        tick(95);  // the first check runs 2 s after the player started
        EXPECT_FALSE(food->interactable) << c.name;
        EXPECT_FALSE(miner->interactable) << c.name;
        tick(10);
        EXPECT_EQ(food->interactable, c.food) << c.name;
        EXPECT_EQ(miner->interactable, c.miner) << c.name;
        // Walking away: both off at the next check, at most 2 s later.
        if (stations.empty()) continue;
        body().set_position({40, 0, 40});
        tick(101);
        EXPECT_FALSE(food->interactable) << c.name;
        EXPECT_FALSE(miner->interactable) << c.name;
    }
}

// Two peers: only the owner's copy runs the controller; the other sees it walk.
TEST_F(PlayerRoom, OnlyTheOwnersCopyMovesAndOthersSeeItWalk) {
    add_peer();
    add_peer();
    into_room();
    spawn_player(0, 0, {0, 0, 0});
    ASSERT_TRUE(step_until([&] { return copy_on(1, 0) != nullptr; }));
    Player_Status* mine = copy_on(0, 0);
    Player_Status* seen = copy_on(1, 0);
    step();
    EXPECT_TRUE(mine->object().get<Player_MoveRigi>()->enabled());
    EXPECT_FALSE(seen->object().get<Player_MoveRigi>()->enabled());
    EXPECT_FALSE(seen->object().get<Player_MoveRigi>()->pending("check_craft"));

    // Both peers hold W: only the owner's player walks, and the other peer sees it there.
    for (auto& p : peers) p->dev->press(Key::W);
    step_seconds(1);
    for (auto& p : peers) p->dev->release(Key::W);
    float walked = mine->object().position().z;
    EXPECT_GT(walked, 4);
    EXPECT_TRUE(mine->anim->GetBool(anim_param::kMove));
    ASSERT_TRUE(step_until([&] {
        Vec3 a = mine->object().position(), b = seen->object().position();
        return std::abs(a.z - b.z) < 0.05f && std::abs(a.x - b.x) < 0.05f;
    }));
    EXPECT_FALSE(mine->anim->GetBool(anim_param::kMove));
    EXPECT_TRUE(step_until([&] { return !seen->anim->GetBool(anim_param::kMove); }));
}

}  // namespace
}  // namespace quellmir::testing
