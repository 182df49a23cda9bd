// The camera rig: following, zoom by the wheel, turning and tilting by the look input within
// the limits, smoothing, pause, and finding a new target when its player goes.
#include "player/OrbitCameraRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "animation/params.h"
#include "hud/UI_Player.h"
#include "hud/hud_services.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/physics/types.h"
#include "platform/scene/animator.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"

using namespace quellmir;
using namespace quellmir::platform;
using input::MouseButton;

namespace {

constexpr double kFrame = 1.0 / 60;

// A rig as the game room authors one: rig -> pivot -> camera 3.5 m behind the pivot.
struct RigScene {
    // Owns the objects that the pointers below refer to; they are good only while the scene lives
    // and the object has not been destroyed.
    Runtime rt;
    input::ScriptedInput* dev = nullptr;
    OrbitCameraRig* rig = nullptr;
    Object* pivot = nullptr;
    Object* camera = nullptr;

    // The phone flag is set before UI_Player is added, and author runs last, inside the same batch
    // and before any tick, so no frame sees the rig with other settings. It can also override the
    // automatic targeting switched off just above it.
    explicit RigScene(std::function<void(OrbitCameraRig&)> author = {}, bool phone = false) {
        Runtime::Scope s(rt);
        dev = &rt.service<input::Input>().use_scripted();
        rt.service<hud::HudServices>().phone = phone;
        Runtime::Batch batch(rt);
        rt.create("HUD").add<UI_Player>();
        Object& root = rt.create("CameraRig");
        pivot = &rt.create("Pivot", &root);
        pivot->set_local_position({0, 1.6f, 0});
        camera = &rt.create("Main Camera", pivot);
        camera->set_tag("MainCamera");
        camera->set_local_position({0, 0, -3.5f});
        camera->add<Camera>();
        rig = &root.add<OrbitCameraRig>();
        rig->m_AutoTargetPlayer = false;
        if (author) author(*rig);
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) rt.tick(kFrame);
    }
    // Makes a player the rig can follow: the tag is what automatic targeting looks for, and the
    // Animator's kDive value tells on foot (-1 here) from driving (the tests set 7). It opens its
    // own Scope because tests call it outside the constructor.
    Object& player(const char* name, Vec3 at) {
        Runtime::Scope s(rt);
        Object& p = rt.create(name);
        p.set_tag("Player");
        p.set_local_position(at);
        p.add<Animator>().SetInteger(anim_param::kDive, -1);
        return p;
    }
    // Turning is split between two objects: the rig's root carries the yaw read here in degrees,
    // and the pivot below it carries the tilt.
    float yaw() const { return to_euler_deg(rig->object().local_rotation()).y; }
};

TEST(OrbitCameraRig, FindsItsPartsAndTheMainCameraAtCreation) {
    RigScene s;
    s.tick();
    EXPECT_EQ(OrbitCameraRig::In(), s.rig);
    EXPECT_EQ(s.rig->m_Cam.get(), s.camera);
    EXPECT_EQ(s.rig->m_Pivot.get(), s.pivot);
    EXPECT_EQ(s.rig->cam.get(), s.camera->get<Camera>());
    // The camera's authored local position (0, 0, -3.5) is split into a length, 3.5, and a unit
    // direction, (0, 0, -1).
    EXPECT_FLOAT_EQ(s.rig->distance, 3.5f);
    EXPECT_NEAR(glm::length(s.rig->dollyDir - Vec3(0, 0, -1)), 0, 1e-6f);
}

TEST(OrbitCameraRig, WheelTowardTheUserPassesTheLimitForOneFrameThenGlidesBack) {
    RigScene s;
    s.tick();
    s.dev->scroll(-1);  // toward the user: farther
    s.tick();
    // One notch adds a metre to 3.5, and the limit of 4 is applied only on the following frame, so
    // 4.5 is visible for this one.
    EXPECT_FLOAT_EQ(s.rig->distance, 4.5f);
    s.tick();
    EXPECT_FLOAT_EQ(s.rig->distance, 4.0f);
    // The camera's own distance starts at the authored 3.5 and trails behind rig->distance, so
    // each frame must be at least as far out as the one before.
    float prev = 3.5f;
    for (int i = 0; i < 120; ++i) {
        s.tick();
        float d = glm::length(s.camera->local_position());
        EXPECT_GE(d, prev - 1e-5f);  // glides out, never back and forth
        EXPECT_LE(d, 4.0f + 1e-4f);
        prev = d;
    }
    EXPECT_NEAR(prev, 4.0f, 0.01f);
    // And nearer again: away from the user, one metre a notch down to the nearest distance.
    for (int i = 0; i < 5; ++i) {
        s.dev->scroll(1);
        s.tick();
    }
    // As on the way out, a notch may pass the limit for a frame; this tick without scrolling lets
    // the distance settle on minDistance.
    s.tick();
    EXPECT_FLOAT_EQ(s.rig->distance, s.rig->minDistance);
}

// The tilt is the mouse movement times the turn speed of 1.5 with the sign reversed, then clamped:
// -49.9 gives 74.85, just short of 75, while -500 would give 750 and stops at 75. A positive tilt
// looks down.
TEST(OrbitCameraRig, TiltStaysWithinFortyFiveUpAndSeventyFiveDown) {
    struct Case {
        const char* name;
        float mouse_y;  // one frame of "Mouse Y" with "Fire2" held; + is up
        bool fire2;
        float tilt;
    };
    const Case cases[] = {
        {"a little down", -10, true, 15},
        {"just inside the lower limit", -49.9f, true, 74.85f},
        {"far down stops at 75", -500, true, 75},
        {"a little up", 10, true, -15},
        {"just inside the upper limit", 29.9f, true, -44.85f},
        {"far up stops at -45", 500, true, -45},
        {"no turning without Fire2", -500, false, 0},
    };
    for (const Case& c : cases) {
        // A new scene per case, because the tilt adds up over frames and would carry over. The
        // very high smoothing value lets the pivot arrive within the same frame.
        RigScene s([](OrbitCameraRig& r) { r.m_TurnSmoothing = 1000; });
        s.tick();
        if (c.fire2) s.dev->press(MouseButton::Right);
        s.dev->set_axis("Mouse Y", c.mouse_y);
        s.tick();
        EXPECT_NEAR(s.rig->m_TiltAngle, c.tilt, 1e-3f) << c.name;
        // With instant smoothing the pivot carries the tilt as its pitch.
        Vec3 fwd = forward(s.pivot->local_rotation());
        // Reads the pitch from where the pivot points: tilted down by 15 degrees its forward y is
        // about -0.259, and the arcsine of 0.259 is 15 again.
        EXPECT_NEAR(std::asin(-fwd.y) * kRad2Deg, c.tilt, 1e-2f) << c.name;
    }
}

// In this mode the input sets the tilt directly as a share of the limit on its side: 0.5 gives
// half of -45, which is -22.5, and -0.5 gives half of 75, which is 37.5. Inputs beyond 1 stop at
// the limit.
TEST(OrbitCameraRig, AutoReturnTiltsByTheInputAndBackToLevel) {
    struct Case {
        float mouse_y;
        float tilt;
    };
    for (Case c : {Case{0.5f, -22.5f}, Case{-0.5f, 37.5f}, Case{2, -45}, Case{-2, 75}, Case{0, 0}}) {
        RigScene s([](OrbitCameraRig& r) { r.m_VerticalAutoReturn = true; });
        s.dev->press(MouseButton::Right);
        s.dev->set_axis("Mouse Y", c.mouse_y);
        // Two frames with the same input must give the same tilt as one, which shows that nothing
        // accumulates here.
        s.tick(2);
        EXPECT_NEAR(s.rig->m_TiltAngle, c.tilt, 1e-4f) << c.mouse_y;
        s.dev->set_axis("Mouse Y", 0);
        s.tick();
        EXPECT_FLOAT_EQ(s.rig->m_TiltAngle, 0) << c.mouse_y;
    }
}

TEST(OrbitCameraRig, YawAccumulatesAndSmoothingZeroNeverTurns) {
    RigScene smooth([](OrbitCameraRig& r) { r.m_TurnSmoothing = 1000; });
    smooth.dev->press(MouseButton::Right);
    smooth.dev->set_axis("Mouse X", 20);
    smooth.tick(2);
    EXPECT_FLOAT_EQ(smooth.rig->m_LookAngle, 60);  // 2 frames x 20 x 1.5
    EXPECT_NEAR(smooth.yaw(), 60, 1e-2f);

    // Smoothing 0 means no easing step at all, not an instant turn; a high value such as 1000 is
    // what makes the turn immediate.
    RigScene stiff([](OrbitCameraRig& r) { r.m_TurnSmoothing = 0; });
    stiff.dev->press(MouseButton::Right);
    stiff.dev->set_axis("Mouse X", 20);
    stiff.dev->set_axis("Mouse Y", -20);
    stiff.tick(10);
    EXPECT_GT(stiff.rig->m_LookAngle, 0);                             // the input is taken ...
    EXPECT_EQ(stiff.rig->object().local_rotation(), Quat(1, 0, 0, 0));  // ... but nothing turns
    EXPECT_EQ(stiff.pivot->local_rotation(), Quat(1, 0, 0, 0));

    // The default smoothing eases: a little of the turn per frame.
    RigScene eased;
    eased.dev->press(MouseButton::Right);
    eased.dev->set_axis("Mouse X", 20);
    eased.tick();
    // The input asks for 20 x 1.5 = 30 degrees, of which less than one may show after a single
    // frame.
    EXPECT_GT(eased.yaw(), 0);
    EXPECT_LT(eased.yaw(), 1);
}

// With the time scale at 0 the look input is dropped, but the wheel still counts and the camera
// still moves out toward 4 m, so the zoom must not depend on scaled time.
TEST(OrbitCameraRig, PausedDoesNotTurnButStillEasesTheDistance) {
    RigScene s([](OrbitCameraRig& r) { r.m_TurnSmoothing = 1000; });
    s.tick();
    s.rt.set_time_scale(0);
    s.dev->press(MouseButton::Right);
    s.dev->set_axis("Mouse X", 20);
    s.dev->scroll(-1);
    s.tick(30);
    EXPECT_FLOAT_EQ(s.rig->m_LookAngle, 0);
    EXPECT_EQ(s.rig->object().local_rotation(), Quat(1, 0, 0, 0));
    EXPECT_GT(glm::length(s.camera->local_position()), 3.9f);
}

TEST(OrbitCameraRig, FollowsItsTargetAndFindsAnotherPlayerWhenItGoes) {
    RigScene s([](OrbitCameraRig& r) {
        r.m_AutoTargetPlayer = true;
        r.m_MoveSpeed = 10;
    });
    Object& a = s.player("A", {10, 0, 0});
    // B's hit volume carries the tag too, and is older than B: the rig follows the player
    // that holds it, not the part.
    Object& part = s.rt.create("HitVolume");
    part.set_tag("Player");
    Object& b = s.player("B", {-10, 0, 5});
    part.set_parent(&b, false);
    s.tick();
    ASSERT_EQ(s.rig->Target(), &a);
    s.tick(60);
    EXPECT_NEAR(glm::length(s.rig->object().position() - a.position()), 0, 0.01f);

    s.rt.destroy(&a);
    // A destroyed object goes at the end of the tick, so the first tick may still see A and the
    // second has to pick B.
    s.tick(2);
    EXPECT_EQ(s.rig->Target(), &b);
    s.tick(60);
    EXPECT_NEAR(glm::length(s.rig->object().position() - b.position()), 0, 0.01f);

    // An inactive target is replaced too.
    Object& c = s.player("C", {0, 0, 30});
    b.set_active(false);
    s.tick(2);
    EXPECT_EQ(s.rig->Target(), &c);
}

// The follow step must run from exactly one place. With FixedUpdate or LateUpdate the rig moves
// during ticks and a call to Manual changes nothing; with ManualUpdate the ticks leave it alone
// and Manual moves it.
TEST(OrbitCameraRig, FollowStepRunsOnlyAtItsUpdateType) {
    struct Case {
        int type;
        bool moves_by_itself;
    };
    for (Case c : {Case{TargetFollowerBase::FixedUpdate, true}, Case{TargetFollowerBase::LateUpdate, true},
                   Case{TargetFollowerBase::ManualUpdate, false}}) {
        RigScene s([&](OrbitCameraRig& r) { r.m_UpdateType = c.type; });
        Object& p = s.player("P", {4, 0, 0});
        s.rig->SetTarget(&p);
        s.tick(10);
        EXPECT_EQ(s.rig->object().position().x > 0, c.moves_by_itself) << c.type;
        Vec3 before = s.rig->object().position();
        {
            // Manual is called here from outside a tick, so the test makes the runtime current
            // itself.
            Runtime::Scope scope(s.rt);
            s.rig->Manual();
        }
        EXPECT_EQ(s.rig->object().position() != before, c.type == TargetFollowerBase::ManualUpdate) << c.type;
    }
}

TEST(OrbitCameraRig, OnATouchDeviceTheCameraLooksTheWayTheCarFaces) {
    for (bool phone : {true, false}) {
        RigScene s([](OrbitCameraRig& r) { r.m_TurnSmoothing = 1000; }, phone);
        Object& p = s.player("P", {0, 0, 0});
        // The player faces 90 degrees before the first tick, so the on-foot check proves that this
        // facing is ignored until kDive says driving.
        p.set_local_rotation(euler_deg(0, 90, 0));
        s.rig->SetTarget(&p);
        s.tick();
        EXPECT_NEAR(s.yaw(), 0, 1e-3f) << "on foot, phone " << phone;
        p.get<Animator>()->SetInteger(anim_param::kDive, 7);
        s.tick();
        EXPECT_NEAR(s.yaw(), phone ? 90 : 0, 1e-2f) << "in a car, phone " << phone;
    }
}

// m_CarFollow sets how quickly the yaw eases toward the car's heading when no hand is on the view.
// On foot the player's facing has no influence, even after a full second.
TEST(OrbitCameraRig, WithKeyboardAndMouseTheCameraSwingsBehindADrivenCarUnlessTurnedByHand) {
    RigScene s([](OrbitCameraRig& r) {
        r.m_TurnSmoothing = 1000;
        r.m_CarFollow = 3;
    });
    Object& p = s.player("P", {0, 0, 0});
    p.set_local_rotation(euler_deg(0, 90, 0));
    s.rig->SetTarget(&p);
    s.tick(60);
    EXPECT_NEAR(s.yaw(), 0, 1e-3f) << "on foot the yaw is the player's own";
    p.get<Animator>()->SetInteger(anim_param::kDive, 7);
    s.tick();
    EXPECT_GT(s.yaw(), 1) << "eases, no jump";
    EXPECT_LT(s.yaw(), 10);
    s.tick(120);
    EXPECT_NEAR(s.yaw(), 90, 0.5f);
    // The shortest way round: a car turned to -170 from 90 swings through 180, not back via 0.
    p.set_local_rotation(euler_deg(0, -170, 0));
    // From 90 to -170 it is 100 degrees one way and 260 the other, so after a few frames the angle
    // must have grown past 90 rather than shrunk.
    s.tick(3);
    EXPECT_GT(s.rig->m_LookAngle, 90);
    s.tick(180);
    // The look angle is not confined to one turn: coming from 90 it may end near 190, which is the
    // same heading as -170. The remainder by 360 makes the two compare equal.
    EXPECT_NEAR(std::remainder(s.rig->m_LookAngle + 170, 360.0f), 0, 0.5f);
    // Holding the look button keeps the view where the hand put it.
    float held = s.rig->m_LookAngle;
    p.set_local_rotation(euler_deg(0, 0, 0));
    // Pressed before the next tick, so there is no frame in which the camera could start toward
    // the car's new heading; the angle must stay exactly as it was.
    s.dev->set_button("Fire2", true);
    s.tick(60);
    EXPECT_FLOAT_EQ(s.rig->m_LookAngle, held);
}

// The camera in front of what blocks its view of the player, and back out once it is gone.
TEST(OrbitCameraRig, StandsInFrontOfASolidBlockerAndEasesBackOutWhenItIsGone) {
    constexpr int kCrowns = 10;
    // The view is tested with a width of 0.3 m around the line from pivot to camera. Solid
    // colliders without a Body block it on the default layer, triggers only on a layer in
    // m_ViewBlockers, and something that has a Body does not block it.
    RigScene s([](OrbitCameraRig& r) {
        r.m_ClipRadius = 0.3f;
        r.m_ViewBlockers = physics::layer_mask(kCrowns);
    });
    Object& p = s.player("P", {0, 0, 0});
    s.rig->SetTarget(&p);
    s.tick(30);
    const float full = glm::length(s.camera->local_position());
    ASSERT_NEAR(full, 3.5f, 1e-3f);
    enum class What { Solid, Moving, Trigger };
    struct Case {
        const char* what;
        Vec3 at;  // a trunk 0.6 across, between the pivot (0, 1.6, 0) and the camera
        What kind;
        int layer;
        // On the axis, the trunk's centre is 2 m out; taking off its radius and the clip radius
        // leaves 1.4, plus 0.01 tolerance. The trunk at 0.45 to the side would miss a thin ray,
        // but 0.45 is less than 0.3 + 0.3, so it still blocks, touching at about 1.6 and within
        // the looser bound of 1.71.
        float nearer;  // the camera's distance at most (0: stays at full distance)
    } cases[] = {
        {"trunk on the axis", {0, 1.6f, -2}, What::Solid, 0, 2 - 0.3f - 0.3f + 0.01f},
        {"trunk a hand beside the axis", {0.45f, 1.6f, -2}, What::Solid, 0, 2 - 0.3f + 0.01f},
        {"trunk well clear of the view", {1.5f, 1.6f, -2}, What::Solid, 0, 0},
        {"a bot walking through", {0, 1.6f, -2}, What::Moving, 0, 0},
        {"a crown, on the view blockers' layer", {0, 1.6f, -2}, What::Trigger, kCrowns, 2 - 0.3f - 0.3f + 0.01f},
        {"a lake or a hit volume, a trigger elsewhere", {0, 1.6f, -2}, What::Trigger, 0, 0},
    };
    for (const Case& c : cases) {
        Object* trunk = nullptr;
        {
            Runtime::Scope scope(s.rt);
            trunk = &s.rt.create("Trunk");
            trunk->set_local_position(c.at);
            trunk->layer = c.layer;
            auto& cap = trunk->add<physics::CapsuleCollider>();
            cap.radius = 0.3f;
            cap.height = 6;
            cap.is_trigger = c.kind == What::Trigger;
            // The Body is what marks this one as moving; being kinematic, it stays where it was
            // put instead of falling out of the view.
            if (c.kind == What::Moving) trunk->add<physics::Body>().kinematic = true;
        }
        s.tick();
        float d = glm::length(s.camera->local_position());
        if (c.nearer > 0) {
            EXPECT_LE(d, c.nearer) << c.what << ": at once, not eased in";
            // Guards against the camera collapsing into the pivot, which the upper bound alone
            // would accept.
            EXPECT_GT(d, 0.5f) << c.what;
        } else {
            EXPECT_NEAR(d, full, 1e-3f) << c.what;
        }
        s.tick(30);
        // Compared with the distance just measured rather than the bound, so a camera that creeps
        // or jitters while blocked fails.
        EXPECT_NEAR(glm::length(s.camera->local_position()), c.nearer > 0 ? d : full, 0.02f) << c.what << ": holds";
        {
            Runtime::Scope scope(s.rt);
            s.rt.destroy(trunk);
        }
        s.tick(2);  // gone at the end of the first
        float out = glm::length(s.camera->local_position());
        EXPECT_LT(out, full + 1e-3f) << c.what;
        if (c.nearer > 0) {
            // The second of the two ticks is the first without the trunk, and after it the camera
            // must still be at least 0.3 m short of its full distance.
            EXPECT_LT(out, full - 0.3f) << c.what << ": eases out, no jump";
        }
        // The cases share one scene, so the camera has to be all the way out again before the next
        // trunk appears.
        s.tick(90);
        EXPECT_NEAR(glm::length(s.camera->local_position()), full, 0.01f) << c.what << ": back out";
    }
}

TEST(OrbitCameraRig, CursorLockFollowsTheSettingAndIsFreedWhenDisabled) {
    RigScene s([](OrbitCameraRig& r) { r.m_LockCursor = true; });
    auto& in = s.rt.service<input::Input>();
    s.tick();
    EXPECT_TRUE(in.cursor_locked);
    // The lock is not taken back by itself in this test; a click in the window is what restores
    // it.
    in.cursor_locked = false;  // the window let it go (Escape)
    s.dev->click(MouseButton::Left);
    s.tick();
    EXPECT_TRUE(in.cursor_locked);
    s.rig->set_enabled(false);
    // Checked without a tick in between: disabling the rig has to release the cursor at once.
    EXPECT_FALSE(in.cursor_locked);

    // With m_LockCursor left at its default, neither starting nor clicking may take the cursor.
    RigScene free_cursor;
    free_cursor.tick();
    free_cursor.dev->click(MouseButton::Left);
    free_cursor.tick();
    EXPECT_FALSE(free_cursor.rt.service<input::Input>().cursor_locked);
}

}  // namespace
