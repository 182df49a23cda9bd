// Wheel colliders under a car body: suspension rest height, driving, braking, reversing,
// steering, parking on a slope, and the wheel's reported pose.
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "platform/physics/testing/scenes.h"

namespace quellmir::platform::physics {
namespace {

using test::step;
using testing::Car;

constexpr float kG = 9.81f;

struct Drive {
    scene::Runtime rt;
    Car car;
    explicit Drive(float slope = 0, float spring = 35000) {
        testing::make_terrain(rt, 400, 4, slope);
        car = testing::make_car(rt, Vec3(0, 0.3f + slope * 0, 0));
        for (auto* w : car.wheels) w->spring = spring;
        step(rt, 100);  // settle
    }
    void set(float motor, float brake, float steer) {
        for (size_t i = 0; i < 4; ++i) {
            car.wheels[i]->motor_torque = i >= 2 ? motor : 0;  // rear drive
            car.wheels[i]->brake_torque = brake;
            car.wheels[i]->steer_angle = i < 2 ? steer : 0;
        }
    }
    Vec3 pos() const { return car.root->position(); }
    float forward_speed() const { return glm::dot(car.body->velocity, car.root->forward()); }
};

TEST(WheelCollider, RestsOnItsSuspension) {
    struct Case {
        float spring;
    };
    for (Case c : {Case{35000}, Case{20000}, Case{60000}}) {
        SCOPED_TRACE(c.spring);
        Drive d(0, c.spring);
        step(d.rt, 100);
        // Each wheel carries a quarter of the weight: compression = m g / (4 k).
        float compression = testing::kCarMass * kG / (4 * c.spring);
        float reach = 0.3f + 0.35f;
        for (auto* w : d.car.wheels) {
            EXPECT_TRUE(w->is_grounded());
            EXPECT_NEAR(w->compression(), compression, 0.005);
            EXPECT_NEAR(w->suspension_force(), testing::kCarMass * kG / 4, 0.02 * testing::kCarMass * kG / 4);
        }
        EXPECT_NEAR(d.pos().y, reach - compression - testing::kCarMountY, 0.01);
        EXPECT_GT(d.car.root->up().y, 0.9999f);
        EXPECT_LT(glm::length(d.car.body->velocity), 0.01f);
    }
}

TEST(WheelCollider, AcceleratesBrakesAndReverses) {
    Drive d;
    Vec3 start = d.pos();
    d.set(400, 0, 0);
    step(d.rt, 150);  // 3 s
    float speed = d.forward_speed();
    // 2 x 400 N m on 0.35 m wheels pull about 2290 N: about 1.9 m/s^2 on 1200 kg.
    EXPECT_GT(speed, 4.5f);
    EXPECT_LT(speed, 6.5f);
    EXPECT_GT(d.pos().z - start.z, 6.0f);
    EXPECT_NEAR(d.pos().x, start.x, 0.05);

    d.set(0, 1500, 0);
    step(d.rt, 75);  // 1.5 s
    EXPECT_LT(std::abs(d.forward_speed()), 0.05f);
    float stopped_z = d.pos().z;
    step(d.rt, 50);
    EXPECT_NEAR(d.pos().z, stopped_z, 0.01);

    d.set(-400, 0, 0);
    step(d.rt, 150);
    EXPECT_LT(d.forward_speed(), -4.5f);
    EXPECT_LT(d.pos().z, stopped_z - 6.0f);
}

TEST(WheelCollider, TurnsTowardTheSteerAngle) {
    struct Case {
        float steer;
        float side;  // +1: turns right (toward +X)
    };
    for (Case c : {Case{20, 1}, Case{-20, -1}}) {
        SCOPED_TRACE(c.steer);
        Drive d;
        d.set(300, 0, c.steer);
        step(d.rt, 200);  // 4 s
        Vec3 fwd = d.car.root->forward();
        EXPECT_GT(fwd.x * c.side, 0.5f);  // heading turned by more than 30 degrees
        EXPECT_GT(d.pos().x * c.side, 1.0f);
        EXPECT_GT(d.car.root->up().y, 0.95f);  // and it stays on its wheels
        for (auto* w : d.car.wheels) EXPECT_TRUE(w->is_grounded());
    }
}

TEST(WheelCollider, StaysPutWithTheBrakesOn) {
    struct Case {
        float slope;
    };
    for (Case c : {Case{0}, Case{0.1f}, Case{-0.15f}}) {
        SCOPED_TRACE(c.slope);
        scene::Runtime rt;
        testing::make_terrain(rt, 100, 2, c.slope);
        Car car = testing::make_car(rt, Vec3(0, 0.3f, 0));
        for (auto* w : car.wheels) {
            w->brake_torque = 1500;
            w->motor_torque = 0.0001f;
        }
        step(rt, 100);
        Vec3 parked = car.root->position();
        step(rt, 250);  // 5 s
        Vec3 later = car.root->position();
        EXPECT_LT(glm::length(Vec3(later.x - parked.x, 0, later.z - parked.z)), 0.01f);
    }
}

TEST(WheelCollider, ReportsItsPoseAndLosesTheGround) {
    Drive d;
    d.set(0, 0, 25);
    step(d.rt);
    Vec3 p;
    Quat q;
    d.car.front_left()->world_pose(p, q);
    // The wheel's centre is one radius above the ground, its heading turned by the steer angle.
    EXPECT_NEAR(p.y, 0.35f, 0.01);
    EXPECT_NEAR(glm::dot(q * Vec3(0, 0, 1),
                         glm::normalize(Vec3(std::sin(25 * kDeg2Rad), 0, std::cos(25 * kDeg2Rad)))),
                1, 1e-3);
    // Lifted clear of the ground the wheels hang at full travel until the car lands again.
    d.car.root->set_position(d.pos() + Vec3(0, 3, 0));
    d.car.body->velocity = Vec3(0);
    step(d.rt);
    for (auto* w : d.car.wheels) EXPECT_FALSE(w->is_grounded());
    d.car.rear_left()->world_pose(p, q);
    EXPECT_NEAR(p.y, d.pos().y + testing::kCarMountY - 0.3f, 1e-3);
    step(d.rt, 150);
    for (auto* w : d.car.wheels) EXPECT_TRUE(w->is_grounded());
    EXPECT_LT(std::abs(d.car.body->velocity.y), 0.05f);
}

TEST(WheelCollider, StaysOnHillyTerrainWhileDriving) {
    scene::Runtime rt;
    testing::make_terrain(rt, 300, 2, 0, 1.5f);
    auto* terrain = rt.find("Terrain")->get<TerrainCollider>();
    Car car = testing::make_car(rt, Vec3(0, *terrain->height_at(0, 0) + 0.3f, 0));
    car.root->add<testing::CircleDriver>();
    for (int i = 0; i < 10; ++i) {
        step(rt, 50);
        Vec3 p = car.root->position();
        float ground = *terrain->height_at(p.x, p.z);
        EXPECT_GT(car.root->up().y, 0.9f);
        EXPECT_NEAR(p.y - ground, 0.07f, 0.3f);
    }
}

TEST(WheelCollider, UnderAKinematicBodyFeelsTheGroundAndRollsWithoutPushing) {
    Drive d;
    Vec3 p, q_pos;
    Quat q;
    d.car.rear_left()->world_pose(q_pos, q);
    float rest_drop = d.pos().y + testing::kCarMountY - q_pos.y;
    // Placed by its owner elsewhere: moved by position, its velocity says how fast.
    d.car.body->kinematic = true;
    d.car.body->velocity = d.car.root->forward() * 5.0f;
    Vec3 at = d.pos();
    step(d.rt);
    EXPECT_EQ(d.pos(), at) << "nothing pushes a kinematic body";
    for (auto* w : d.car.wheels) {
        EXPECT_TRUE(w->is_grounded());
        EXPECT_NEAR(w->rpm(), 5.0f / 0.35f * 60 / (2 * glm::pi<float>()), 0.5f);
    }
    d.car.rear_left()->world_pose(p, q);
    EXPECT_NEAR(d.pos().y + testing::kCarMountY - p.y, rest_drop, 1e-3) << "sits on the ground, not hanging";
    // Lifted, it hangs at full travel and stops rolling.
    d.car.root->set_position(at + Vec3(0, 3, 0));
    step(d.rt);
    for (auto* w : d.car.wheels) {
        EXPECT_FALSE(w->is_grounded());
        EXPECT_EQ(w->rpm(), 0);
    }
}

}  // namespace
}  // namespace quellmir::platform::physics
