// Wheel models placed at their wheel colliders' poses: position, steer and roll, the cancelled
// steer, the rotation offset, and no more than 60 placements a second of real time.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/physics/testing/scenes.h"
#include "platform/scene/runtime.h"
#include "world/WheelVisual.h"

namespace quellmir {
namespace {

namespace physics = platform::physics;
using platform::Object;
using platform::Runtime;

const Vec3 kAway{100, 100, 100};
bool away(const Object* o) { return glm::length(o->position() - kAway) < 1e-3f; }

bool same_rotation(Quat a, Quat b) {
    return std::fabs(glm::dot(glm::normalize(a), glm::normalize(b))) > 1 - 1e-5f;
}

struct Wheels {
    Runtime rt;
    physics::testing::Car car;
    std::vector<WheelVisual*> visuals;
    std::vector<Object*> models;

    Wheels() {
        Runtime::Scope scope(rt);
        physics::testing::make_terrain(rt, 200, 4);
        car = physics::testing::make_car(rt, Vec3(0, 0.3f, 0), euler_deg(0, 40, 0));
        for (auto* w : car.wheels) {
            Object& model = rt.create("Tyre", car.root);
            auto& v = w->object().add<WheelVisual>();
            v.wheelModel = &model;
            visuals.push_back(&v);
            models.push_back(&model);
        }
    }
};

TEST(WheelVisual, TheModelSitsWhereTheWheelIsSteeredAndRolled) {
    Wheels w;
    w.car.wheels[0]->steer_angle = 20;
    for (int i = 0; i < 60; ++i) {
        for (size_t k = 2; k < 4; ++k) w.car.wheels[k]->motor_torque = 300;
        w.rt.tick(0.02);
    }
    for (size_t k = 0; k < 4; ++k) {
        Vec3 pos;
        Quat rot;
        w.car.wheels[k]->world_pose(pos, rot);
        // Placed at the start of the step, from the pose the previous update left: the model is
        // at most one step behind the wheel.
        EXPECT_LT(glm::length(w.models[k]->position() - pos),
                  glm::length(w.car.body->velocity) * 0.02f + 1e-3f)
            << k;
    }
    // The steered wheel turns its model about the car's up.
    // (read from the axle: the roll turns the model's forward about it)
    Vec3 axle = w.models[0]->right();
    float yaw = std::atan2(-axle.z, axle.x) * kRad2Deg;
    Vec3 car_fwd = w.car.root->forward();
    float car_yaw = std::atan2(car_fwd.x, car_fwd.z) * kRad2Deg;
    EXPECT_GT(car_yaw, 40.5f) << "the car turns as it goes";
    EXPECT_NEAR(yaw, car_yaw + 20, 0.5);
}

TEST(WheelVisual, CancelledSteerAndAnOffset) {
    Wheels w;
    w.visuals[0]->cancelSteerAngle = true;
    w.visuals[0]->localRotOffset = {0, 0, 90};
    w.car.wheels[0]->steer_angle = 25;
    w.rt.tick(0.02);
    w.rt.tick(0.02);
    EXPECT_TRUE(same_rotation(w.models[0]->rotation(), w.car.root->rotation() * euler_deg(0, 0, 90)));
}

TEST(WheelVisual, PlacesAtMostSixtyTimesASecondOfRealTime) {
    Wheels w;
    w.rt.tick(0.02);
    Object* m = w.models[0];
    // Within one frame of five physics steps the model is placed once.
    m->set_position(kAway);
    w.rt.tick(0.1);
    EXPECT_FALSE(away(m));
    m->set_position(kAway);
    // Frames of 1/240 s: a step falls into some of them, but the model waits for 1/60 s.
    double since = 0;
    bool moved_early = false;
    for (int i = 0; i < 3; ++i) {
        w.rt.tick(1.0 / 240);
        since += 1.0 / 240;
        if (!away(m) && since < 1.0 / 60 - 1e-9) moved_early = true;
    }
    EXPECT_FALSE(moved_early);
    w.rt.tick(0.05);
    EXPECT_FALSE(away(m));
}

}  // namespace
}  // namespace quellmir
