// Bodies: falling and resting, forces and impulses, push-out, torque and centre of mass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "fixture.h"
#include "platform/log/log.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/physics/testing/scenes.h"

namespace quellmir::platform::physics {
namespace {

using test::add_shape;
using test::Recorder;
using test::step;

using ShapeMaker = std::function<void(scene::Object&)>;
const ShapeMaker kBox = [](scene::Object& o) { o.add<BoxCollider>().size = Vec3(1); };
const ShapeMaker kSphere = [](scene::Object& o) { o.add<SphereCollider>().radius = 0.5f; };
const ShapeMaker kCapsule = [](scene::Object& o) {
    auto& c = o.add<CapsuleCollider>();
    c.radius = 0.5f;
    c.height = 2.0f;
};

TEST(Body, FallsAndRests) {
    struct Case {
        const char* name;
        ShapeMaker shape;
        bool on_table;  // a static box whose top is at y = 1, instead of the terrain
        // Height of the object's centre at rest, which is the top of the support plus the shape's
        // half height: a capsule on the table gives 1 + 1.0 = 2.0.
        float rest_y;
    };
    const Case cases[] = {
        {"box on terrain", kBox, false, 0.5f},         {"sphere on terrain", kSphere, false, 0.5f},
        {"capsule on terrain", kCapsule, false, 1.0f}, {"box on a box", kBox, true, 1.5f},
        {"sphere on a box", kSphere, true, 1.5f},      {"capsule on a box", kCapsule, true, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene::Runtime rt;
        std::vector<std::string> log;
        testing::make_terrain(rt, 40, 1);
        if (c.on_table) {
            auto& table = rt.create("Table");
            table.set_position(Vec3(0, 0.5f, 0));
            table.add<BoxCollider>().size = Vec3(4, 1, 4);
        }
        auto& o = rt.create("Falling");
        // The drop point is off centre, yet well inside the table's 2 m half width, so both
        // supports catch it.
        o.set_position(Vec3(0.3f, 6, -0.2f));
        auto& body = o.add<Body>();
        body.mass = 10;
        c.shape(o);
        o.add<Recorder>().log = &log;
        // 150 steps of 0.02 s are 3 s. Free fall from 6 to 0.5 takes about 1.06 s, which leaves
        // nearly 2 s to settle.
        step(rt, 150);
        EXPECT_NEAR(o.position().y, c.rest_y, 0.01);
        // Landing must not push the body sideways or set the sphere rolling, so x keeps its
        // starting value.
        EXPECT_NEAR(o.position().x, 0.3f, 1e-4);
        EXPECT_LT(glm::length(body.velocity), 0.05f);
        // Resting means touching in every step.
        log.clear();
        step(rt, 10);
        // One line per step is expected, so a lost contact gives fewer than ten and an additional
        // event gives more.
        EXPECT_EQ(log.size(), 10u);
        // A failed EXPECT does not stop the test, and back() on an empty vector is undefined,
        // hence the guard.
        if (!log.empty()) {
            EXPECT_EQ(log.back(), std::string("Falling: touch ") + (c.on_table ? "Table" : "Terrain"));
        }
    }
}

// Force and Acceleration wait for the step and are scaled by its 0.02 s, while Impulse and
// VelocityChange alter the velocity inside add_force. Only Force and Impulse divide by mass: 6000
// / 2.5 * 0.02 = 48 m/s, and 1000 / 70 is about 14.3 m/s at once.
TEST(Body, AForceActsOverOneStepAndAnImpulseAtOnce) {
    struct Case {
        const char* name;
        float mass;
        ForceMode mode;
        float amount;
        float speed_before_step, speed_after_step;
    };
    // The bullet's shot: 6000 N along its forward axis for one 0.02 s step.
    const Case cases[] = {
        {"6000 N on 1 kg", 1, ForceMode::Force, 6000, 0, 120},
        {"6000 N on 2.5 kg", 2.5f, ForceMode::Force, 6000, 0, 48},
        {"6000 N on 50 kg", 50, ForceMode::Force, 6000, 0, 2.4f},
        {"1000 N s impulse on 70 kg", 70, ForceMode::Impulse, 1000, 1000.0f / 70, 1000.0f / 70},
        {"acceleration 100 ignores mass", 7, ForceMode::Acceleration, 100, 0, 2},
        {"velocity change 3 ignores mass", 7, ForceMode::VelocityChange, 3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene::Runtime rt;
        auto& o = rt.create("Bullet");
        o.set_rotation(euler_deg(0, 90, 0));  // forward is +X
        auto& b = o.add<Body>();
        b.mass = c.mass;
        b.use_gravity = false;
        add_shape<SphereCollider>(o, true).radius = 0.05f;
        b.add_force(o.forward() * c.amount, c.mode);
        EXPECT_NEAR(glm::length(b.velocity), c.speed_before_step, 1e-3);
        step(rt);
        // The tolerance is relative with a small absolute floor, as the speeds run from 2 to 120
        // m/s: about 0.12 at the top and 0.0021 at the bottom.
        EXPECT_NEAR(b.velocity.x, c.speed_after_step, 1e-3 * c.speed_after_step + 1e-4);
        // The position moves with the velocity already updated in this step, so 120 m/s gives 2.4
        // m in the first step rather than 0.
        EXPECT_NEAR(o.position().x, c.speed_after_step * 0.02f, 1e-3);
        step(rt, 5);  // nothing more acts on it
        EXPECT_NEAR(b.velocity.x, c.speed_after_step, 1e-3 * c.speed_after_step + 1e-4);
    }
}

TEST(Body, GravityDragAndKinematic) {
    scene::Runtime rt;
    // The bodies hang 10 m apart with nothing beneath them, so only gravity, drag and the
    // kinematic flag make them differ.
    auto make = [&](const char* name, float x) -> Body& {
        auto& o = rt.create(name);
        o.set_position(Vec3(x, 100, 0));
        add_shape<SphereCollider>(o);
        return o.add<Body>();
    };
    Body& falling = make("falling", 0);
    Body& floating = make("floating", 10);
    floating.use_gravity = false;
    Body& dragged = make("dragged", 20);
    dragged.drag = 2;
    Body& fixed = make("kinematic", 30);
    fixed.kinematic = true;
    fixed.add_force(Vec3(1000, 0, 0), ForceMode::Impulse);
    step(rt, 50);
    // 50 steps of 0.02 s make one second, so the speed equals the gravity constant.
    EXPECT_NEAR(falling.velocity.y, -9.81f, 1e-3);
    EXPECT_EQ(floating.velocity, Vec3(0));
    EXPECT_EQ(floating.object().position(), Vec3(10, 100, 0));
    // With drag 2 the continuous solution after one second is 4.905 * (1 - e^-2), about 4.2 m/s,
    // which lies between the two bounds.
    EXPECT_LT(dragged.velocity.y, -3.0f);  // it still falls, toward 9.81 / 2 m/s
    EXPECT_GT(dragged.velocity.y, -9.81f / 2);
    EXPECT_EQ(fixed.object().position(), Vec3(30, 100, 0));
    EXPECT_EQ(fixed.velocity, Vec3(0));
}

TEST(Body, SolidBodiesArePushedOutOfSolidColliders) {
    // A player-like body (no gravity) walks by position 0.1 m per step along +X into an
    // obstacle and must end touching its face, never inside.
    struct Case {
        const char* name;
        ShapeMaker mover;
        ShapeMaker obstacle;
        // Centre of the walker when it touches: the obstacle's near face less the walker's reach
        // of 0.4. The wall gives 3 - 0.5 - 0.4 = 2.1, the post and rock 3 - 1 - 0.4 = 1.6.
        float stop_x;
    };
    const ShapeMaker small_sphere = [](scene::Object& o) { o.add<SphereCollider>().radius = 0.4f; };
    const ShapeMaker small_capsule = [](scene::Object& o) {
        auto& c = o.add<CapsuleCollider>();
        c.radius = 0.4f;
        c.height = 1.8f;
    };
    const ShapeMaker small_box = [](scene::Object& o) { o.add<BoxCollider>().size = Vec3(0.8f); };
    const ShapeMaker wall = [](scene::Object& o) {
        o.set_position(Vec3(3, 0, 0));
        o.add<BoxCollider>().size = Vec3(1, 3, 10);
    };
    // The long side is on X before the quarter turn, and afterwards the 1 m side faces the walker.
    // It stops at the same 2.1 only if the collider follows the object's rotation.
    const ShapeMaker turned_wall = [](scene::Object& o) {
        o.set_position(Vec3(3, 0, 0));
        o.set_rotation(euler_deg(0, 90, 0));
        o.add<BoxCollider>().size = Vec3(10, 3, 1);
    };
    const ShapeMaker post = [](scene::Object& o) {
        o.set_position(Vec3(3, 0, 0));
        auto& c = o.add<CapsuleCollider>();
        c.radius = 1.0f;
        c.height = 4.0f;
    };
    const ShapeMaker rock = [](scene::Object& o) {
        o.set_position(Vec3(3, 0, 0));
        o.add<SphereCollider>().radius = 1.0f;
    };
    const Case cases[] = {
        {"sphere into a wall", small_sphere, wall, 2.1f},
        {"capsule into a wall", small_capsule, wall, 2.1f},
        {"box into a wall", small_box, wall, 2.1f},
        {"capsule into a turned wall", small_capsule, turned_wall, 2.1f},
        {"sphere into a post", small_sphere, post, 1.6f},
        {"capsule into a post", small_capsule, post, 1.6f},
        {"capsule into a rock", small_capsule, rock, 1.6f},
        {"box into a rock", small_box, rock, 1.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene::Runtime rt;
        c.obstacle(rt.create("Obstacle"));
        auto& o = rt.create("Walker");
        auto& b = o.add<Body>();
        b.use_gravity = false;
        // A contact could otherwise turn the walker, and a turned box reaches further along X than
        // 0.4.
        b.freeze_rotation = true;
        c.mover(o);
        float furthest = -100;
        // 60 moves of 0.1 m would carry a free walker to x = 6, beyond every obstacle, so stopping
        // short can only come from the push-out.
        for (int i = 0; i < 60; ++i) {
            o.translate(Vec3(0.1f, 0, 0));
            step(rt);
            // Sampled after each step, so an overlap left standing on the way is caught even if
            // the final position is right.
            furthest = std::max(furthest, o.position().x);
        }
        EXPECT_NEAR(o.position().x, c.stop_x, 0.005);
        EXPECT_LE(furthest, c.stop_x + 0.005f);
        EXPECT_NEAR(o.position().z, 0, 1e-4);
    }
}

// The centres are 0.8 apart and the radii add up to 1.0, so 0.2 m of overlap must go in a single
// step. Each body moves in proportion to the other's mass: with 1 and 3, a takes 0.2 * 3 / 4 =
// 0.15 and b takes 0.05.
TEST(Body, OverlappingBodiesPartByTheirMasses) {
    struct Case {
        float mass_a, mass_b;
        bool b_kinematic;
        float move_a, move_b;
    };
    const Case cases[] = {
        {1, 1, false, -0.1f, 0.1f},
        {1, 3, false, -0.15f, 0.05f},
        {5, 1, true, -0.2f, 0},  // a kinematic body is never pushed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mass_a) + " and " + std::to_string(c.mass_b));
        scene::Runtime rt;
        auto make = [&](float x, float mass) -> Body& {
            auto& o = rt.create("ball");
            o.set_position(Vec3(x, 0, 0));
            o.add<SphereCollider>().radius = 0.5f;
            auto& b = o.add<Body>();
            b.mass = mass;
            b.use_gravity = false;
            return b;
        };
        Body& a = make(0, c.mass_a);
        Body& b = make(0.8f, c.mass_b);
        b.kinematic = c.b_kinematic;
        step(rt);
        EXPECT_NEAR(a.object().position().x, c.move_a, 1e-4);
        EXPECT_NEAR(b.object().position().x, 0.8f + c.move_b, 1e-4);
    }
}

TEST(Body, TorqueTurnsAboutTheCentreOfMass) {
    scene::Runtime rt;
    auto& o = rt.create("spinner");
    auto& b = o.add<Body>();
    b.use_gravity = false;
    // Without drag the spin holds its speed, so one second gives the full 90 degrees.
    b.angular_drag = 0;
    b.center_of_mass = Vec3(1, 0, 0);
    add_shape<BoxCollider>(o, true);
    b.add_torque(Vec3(0, glm::half_pi<float>(), 0), ForceMode::VelocityChange);
    step(rt, 50);  // one second at a quarter turn per second
    // Forward has turned from +Z to +X (a positive yaw turns toward the right), and the
    // origin has swung around the centre of mass, which stayed put.
    EXPECT_NEAR(glm::distance(o.forward(), Vec3(1, 0, 0)), 0, 0.01);
    // The origin starts 1 m to the -X side of the centre of mass, and the quarter turn carries
    // that arm to +Z: (1, 0, 0) + (0, 0, 1).
    EXPECT_NEAR(glm::distance(o.position(), Vec3(1, 0, 1)), 0, 0.01);
    EXPECT_NEAR(glm::distance(b.world_center_of_mass(), Vec3(1, 0, 0)), 0, 1e-3);
}

TEST(Body, AForceOffTheCentreAlsoTurns) {
    scene::Runtime rt;
    auto& o = rt.create("plank");
    auto& b = o.add<Body>();
    b.use_gravity = false;
    b.angular_drag = 0;
    b.mass = 10;
    // The Y inertia differs from the other two, so using the wrong axis would change the expected
    // spin.
    b.inertia = Vec3(1, 2, 1);
    add_shape<BoxCollider>(o, true);
    // Pushing the right end forward turns the nose left (negative yaw).
    b.add_force_at_position(Vec3(0, 0, 100), Vec3(1, 0, 0));
    step(rt);
    EXPECT_NEAR(b.velocity.z, 100.0f / 10 * 0.02f, 1e-5);
    // The arm (1, 0, 0) crossed with the force (0, 0, 100) is a torque of -100 about Y. Divided by
    // inertia 2 and applied for 0.02 s, it gives -1 rad/s.
    EXPECT_NEAR(b.angular_velocity.y, -100.0f / 2 * 0.02f, 1e-5);
}

TEST(Body, AVelocityThatIsNotANumberIsZeroedWithAMessage) {
    scene::Runtime rt;
    log::set_quiet(true);
    log::Capture capture;
    auto& o = rt.create("broken");
    auto& b = o.add<Body>();
    add_shape<SphereCollider>(o);
    // The field is written directly, so the bad value can only be noticed during the step, before
    // it spreads into the position.
    b.velocity = Vec3(NAN, 0, 0);
    step(rt);
    EXPECT_TRUE(std::isfinite(o.position().x));
    EXPECT_TRUE(
        capture.contains("physics: body on 'broken' had a velocity or force that is not a number; zeroed"));
    // Infinity takes the other way in, through the stored force, and must not reach the velocity
    // either.
    b.add_force(Vec3(INFINITY, 0, 0));
    step(rt);
    EXPECT_TRUE(std::isfinite(b.velocity.x));
    log::set_quiet(false);
}

}  // namespace
}  // namespace quellmir::platform::physics
