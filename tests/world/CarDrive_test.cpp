// The driving model on one headless runtime with no network (every copy is the owner's):
// torques by the curve, braking against the motion, the parked car, boost and its reserve,
// drift, downforce, steering, wheel spin and the control reading; then whole runs: it
// accelerates, brakes to a stop, drifts, keeps to the road.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/log/log.h"
#include "platform/physics/testing/scenes.h"
#include "platform/physics/world.h"
#include "platform/render/particle_system.h"
#include "platform/scene/runtime.h"
#include "world/CarDrive.h"

namespace quellmir {
namespace {

namespace physics = platform::physics;
using platform::Object;
using platform::Runtime;
using platform::input::Key;

constexpr double kStep = Runtime::kFixedStep;  // one physics step per tick

// A car of the physics test scenes with the driving model on it: front wheels steer; the rear
// two (or all four) drive.
struct Rig {
    std::unique_ptr<Runtime> rt = std::make_unique<Runtime>();
    physics::testing::Car car;
    CarDrive* drive = nullptr;
    platform::input::ScriptedInput* dev = nullptr;

    explicit Rig(int driven = 2, bool ground = true) {
        Runtime::Scope scope(*rt);
        dev = &rt->service<platform::input::Input>().use_scripted();
        rt->service<platform::input::Input>().define_axis("Boost", {{}, {Key::Shift}});
        rt->service<platform::input::Input>().define_axis("Drift", {{}, {Key::Space}});
        if (ground) physics::testing::make_terrain(*rt, 600, 4);
        car = physics::testing::make_car(*rt, ground ? Vec3(0, 0.3f, 0) : Vec3(0, 50, 0));
        drive = &car.root->add<CarDrive>();
        for (size_t i = 0; i < 4; ++i) {
            // A visible model as each wheel's first child, for the spin.
            rt->create("Model", &car.wheels[i]->object());
            if (i < 2) drive->turnWheel.emplace_back(car.wheels[i]);
            if (i >= 2 || driven == 4) drive->driveWheel.emplace_back(car.wheels[i]);
        }
        tick();  // start
        // No network here, so no player can be seen in the car: the parking check stays out.
        drive->cancel("check_player_dive");
        if (ground) tick(50);  // settle on the suspension
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) rt->tick(kStep);
    }
    // Forward speed in km/h, as the driving model measures it.
    float kmh() const { return glm::dot(car.body->velocity, car.root->forward()) * 3.6f; }
    void set_kmh(float v) { car.body->velocity = car.root->forward() * (v / 3.6f); }
    physics::WheelCollider& wheel(size_t i) { return *car.wheels[i]; }
};

// ---------------------------------------------------------------------------------------------
// Torques, one physics step at a time

struct TorqueCase {
    const char* name;
    int driven;
    float kmh, throttle;
    float want_motor;  // per driven wheel
};

TEST(CarDriveTorque, FollowsTheCurveSharedByTheDrivenWheels) {
    const TorqueCase cases[] = {
        {"rest_2", 2, 0, 1, 200 * 4 / 2.0f},
        {"rest_4", 4, 0, 1, 200 * 4 / 4.0f},
        {"at_50_2", 2, 50, 1, 300 * 4 / 2.0f},
        {"at_50_4", 4, 50, 1, 300 * 4 / 4.0f},
        {"between_keys", 2, 125, 1, 150 * 4 / 2.0f},
        {"at_200", 2, 200, 1, 0},
        {"above_200", 4, 260, 1, 0},
        {"half_throttle", 2, 50, 0.5f, 0.5f * 300 * 4 / 2.0f},
        // Slower than 4 either way, a throttle against the motion still drives.
        {"slow_back_throttle_forward", 2, -3.9f, 1, 200 * 4 / 2.0f},
        {"slow_forward_throttle_back", 2, 3.9f, -1, -(200 + 100 * 3.9f / 50) * 4 / 2.0f},
        {"reversing", 2, -30, -1, -200 * 4 / 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.driven, /*ground=*/false);
        r.drive->isPlayer = false;
        r.drive->throttle = c.throttle;
        r.set_kmh(c.kmh);
        r.tick();
        EXPECT_NEAR(r.drive->speed, c.kmh, 0.05f + std::fabs(c.kmh) * 0.01f);
        for (size_t i = 0; i < 4; ++i) {
            bool driven = i >= 2 || c.driven == 4;
            EXPECT_NEAR(r.wheel(i).motor_torque, driven ? c.want_motor : CarDrive::kIdleTorque, 0.5f) << i;
            EXPECT_EQ(r.wheel(i).brake_torque, 0) << i;
        }
    }
}

struct BrakeCase {
    const char* name;
    float kmh, throttle;
};

TEST(CarDriveTorque, AThrottleAgainstTheMotionBrakesEveryWheel) {
    const BrakeCase cases[] = {
        {"full_back_at_20", 20, -1},
        {"half_back_at_20", 20, -0.5f},
        {"forward_while_rolling_back", -20, 1},
        {"just_at_4", 4.05f, -0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(2, /*ground=*/false);
        r.drive->isPlayer = false;
        r.drive->throttle = -c.throttle;  // first drive with the motion, so the motor has a value
        r.set_kmh(c.kmh);
        r.tick();
        float before = r.wheel(2).motor_torque;
        ASSERT_NE(before, CarDrive::kIdleTorque);
        r.drive->throttle = c.throttle;
        r.set_kmh(c.kmh);
        r.tick();
        for (size_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(r.wheel(i).brake_torque, std::fabs(c.throttle) * 1500) << i;
        // The motor keeps what it had: braking does not also drive.
        EXPECT_FLOAT_EQ(r.wheel(2).motor_torque, before);
    }
}

TEST(CarDriveTorque, AReleasedThrottleWhileRollingBackCutsTheMotor) {
    Rig r;
    r.drive->isPlayer = false;
    r.drive->throttle = -1;
    r.tick(150);
    ASSERT_LT(r.kmh(), -10);
    r.drive->throttle = 0;
    r.tick();
    EXPECT_EQ(r.wheel(2).motor_torque, 0);
    EXPECT_EQ(r.wheel(3).motor_torque, 0);
    float back = r.kmh();
    r.tick(100);
    EXPECT_GT(r.kmh(), back) << "rolls out instead of pulling on backward";
}

TEST(CarDriveTorque, AParkedCarHoldsEveryWheel) {
    Rig r(4);
    r.drive->isPlayer = false;
    r.drive->throttle = 1;
    r.tick(20);
    r.drive->handbrake = true;
    r.tick();
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(r.wheel(i).motor_torque, CarDrive::kIdleTorque) << i;
        EXPECT_FLOAT_EQ(r.wheel(i).brake_torque, 1500) << i;
    }
}

TEST(CarDriveTorque, AtStartEveryWheelIdlesAndTheReserveIsFull) {
    Rig r(2, /*ground=*/false);
    EXPECT_EQ(r.drive->wheels.size(), 4u);
    EXPECT_FLOAT_EQ(r.drive->boost, r.drive->maxBoost);
    EXPECT_FLOAT_EQ(r.wheel(0).motor_torque, CarDrive::kIdleTorque);
    EXPECT_EQ(r.drive->spawnPosition, Vec3(0, 50, 0));
}

// ---------------------------------------------------------------------------------------------
// Forces: boost, drift, downforce. Each case runs two cars falling in the air side by side,
// one with the effect, and compares their velocities after one step.

struct Pair {
    Rig with{2, false}, without{2, false};
    Pair() {
        for (Rig* r : {&with, &without}) {
            r->drive->isPlayer = false;
            r->drive->allowBoost = true;
        }
    }
    void tick() {
        with.tick();
        without.tick();
    }
    Vec3 dv() const { return with.car.body->velocity - without.car.body->velocity; }
    Vec3 dw() const { return with.car.body->angular_velocity - without.car.body->angular_velocity; }
};

TEST(CarDriveForces, BoostPushesForwardWhileTheReserveLasts) {
    struct Case {
        const char* name;
        float reserve;
        bool pushes;
    };
    for (Case c : {Case{"full", 10, true}, Case{"just_above", 0.11f, true}, Case{"at_0.1", 0.1f, false},
                   Case{"empty", 0, false}}) {
        SCOPED_TRACE(c.name);
        Pair p;
        auto& fx = p.with.car.root->add<platform::render::ParticleSystem>();
        p.with.drive->boostParticles.emplace_back(&fx);
        p.with.tick();
        p.without.tick();  // the effect starts from the next tick
        fx.play();
        p.with.drive->boost = c.reserve;
        p.with.drive->boosting = true;
        p.tick();
        float dv = glm::dot(p.dv(), p.with.car.root->forward());
        if (c.pushes) {
            EXPECT_NEAR(dv, 5000 / physics::testing::kCarMass * kStep, 1e-3);
            // The reserve loses the step (a car not driven from the controls regains nothing).
            EXPECT_NEAR(p.with.drive->boost, c.reserve - 0.02f, 1e-5);
            EXPECT_TRUE(fx.is_playing());
        } else {
            EXPECT_NEAR(dv, 0, 1e-6);
            EXPECT_FALSE(fx.is_playing()) << "a boost that cannot push stops its flames";
        }
    }
}

TEST(CarDriveForces, TheReserveRegainsToItsLimit) {
    Rig r(2, false);
    r.drive->boost = 5;
    r.tick(50);  // one second
    EXPECT_NEAR(r.drive->boost, 5.2f, 1e-4);
    r.drive->boost = 9.99f;
    r.tick(50);
    EXPECT_FLOAT_EQ(r.drive->boost, 10);
}

TEST(CarDriveForces, DriftWithoutSteeringPushesSidewaysOnly) {
    Pair p;
    p.with.drive->driftIntensity = p.without.drive->driftIntensity = 600;
    p.with.drive->drift = true;
    p.tick();
    Vec3 left = -p.with.car.root->right();
    EXPECT_NEAR(glm::dot(p.dv(), left), 600 / physics::testing::kCarMass * kStep, 1e-4);
    EXPECT_NEAR(glm::length(p.dw()), 0, 1e-6) << "no torque without steering";
}

TEST(CarDriveForces, DriftWithSteeringTurnsAndPushesByTheSpeed) {
    Pair p;
    for (Rig* r : {&p.with, &p.without}) {
        r->drive->steering = 15;  // half the largest angle
        r->drive->throttle = 1;
        r->set_kmh(70);
    }
    p.with.drive->drift = true;
    p.tick();
    // Torque: up x 0.1 x 15/30 as a change of angular velocity.
    // (less the body's angular drag over the step)
    EXPECT_NEAR(glm::dot(p.dw(), p.with.car.root->up()), 0.05f, 1e-3);
    // Force: left x mass x speed / 7 x throttle x 15/30.
    float speed = p.with.drive->speed;
    float want = speed / 7 * 1 * 0.5f * kStep;
    EXPECT_NEAR(glm::dot(p.dv(), -p.with.car.root->right()), want, want * 0.02f);
}

TEST(CarDriveForces, DownforceGrowsWithSpeed) {
    Pair p;
    p.without.drive->downforce = 0;
    p.with.drive->downforce = 50;
    for (Rig* r : {&p.with, &p.without}) r->set_kmh(72);
    p.tick();
    float speed = p.with.drive->speed;
    EXPECT_NEAR(glm::dot(p.dv(), p.with.car.root->up()), -speed * 50 / physics::testing::kCarMass * kStep,
                1e-4);
}

// ---------------------------------------------------------------------------------------------
// Steering, wheel spin, controls

TEST(CarDriveWheels, TheOwnerEasesTheSteerTwicePerStepAndTheHandbrakeOnce) {
    Rig r(2, false);
    r.drive->isPlayer = false;
    r.drive->steering = 30;
    r.tick();
    // 0 -> 6 -> 10.8 with a factor of 0.2.
    EXPECT_NEAR(r.wheel(0).steer_angle, 10.8f, 1e-4);
    EXPECT_NEAR(r.wheel(1).steer_angle, 10.8f, 1e-4);
    EXPECT_EQ(r.wheel(2).steer_angle, 0) << "rear wheels do not steer";
    r.drive->handbrake = true;
    r.tick();
    EXPECT_NEAR(r.wheel(0).steer_angle, 10.8f + (30 - 10.8f) * 0.2f, 1e-4);
}

TEST(CarDriveWheels, DrivenWheelModelsSpinTenDegreesAStepByTheThrottle) {
    struct Case {
        const char* name;
        float throttle;
        bool handbrake;
        float want_deg;  // about x after 3 steps
    };
    for (Case c : {Case{"forward", 1, false, 30}, Case{"back", -0.2f, false, -30}, Case{"idle", 0, false, 0},
                   Case{"parked", 1, true, 0}}) {
        SCOPED_TRACE(c.name);
        Rig r(2, false);
        r.drive->isPlayer = false;
        r.drive->throttle = c.throttle;
        r.drive->handbrake = c.handbrake;
        r.tick(3);
        Quat want = euler_deg(c.want_deg, 0, 0);
        for (size_t i = 0; i < 4; ++i) {
            Quat got = r.wheel(i).object().child(0)->local_rotation();
            Quat expect = i >= 2 ? want : quat_identity();
            EXPECT_NEAR(std::fabs(glm::dot(got, expect)), 1, 1e-5) << i;
        }
    }
}

TEST(CarDriveControls, KeyboardDrivesSteersBoostsAndDriftsAboveTenMetresASecond) {
    Rig r;
    r.dev->press(Key::W);
    r.dev->press(Key::D);
    r.tick();
    EXPECT_FLOAT_EQ(r.drive->throttle, 1);
    EXPECT_FLOAT_EQ(r.drive->steering, 30);
    EXPECT_FALSE(r.drive->boosting);
    r.dev->press(Key::Shift);
    r.dev->press(Key::Space);
    r.tick();
    EXPECT_TRUE(r.drive->boosting);
    EXPECT_FALSE(r.drive->drift) << "too slow to drift";
    r.dev->release(Key::D);
    r.dev->press(Key::S);
    r.dev->release(Key::W);
    r.set_kmh(36.1f);  // just above 10 m/s
    r.tick();
    EXPECT_FLOAT_EQ(r.drive->throttle, -1);
    EXPECT_FLOAT_EQ(r.drive->steering, 0);
    EXPECT_TRUE(r.drive->drift);
    r.set_kmh(35.9f);
    r.tick();
    EXPECT_FALSE(r.drive->drift);
    // A parked car reads nothing.
    r.drive->handbrake = true;
    r.dev->release_all();
    r.tick();
    EXPECT_FLOAT_EQ(r.drive->throttle, -1);
}

TEST(CarDriveControls, AnEmptyThrottleNameLeavesTheThrottleAlone) {
    Rig r;
    r.drive->throttleInput.clear();
    r.drive->throttle = 0.3f;
    r.dev->press(Key::W);
    r.tick();
    EXPECT_FLOAT_EQ(r.drive->throttle, 0.3f);
}

TEST(CarDrive, ResetPosPutsTheCarBackAtRest) {
    Rig r;
    r.drive->isPlayer = false;
    r.drive->throttle = 1;
    r.tick(100);
    ASSERT_GT(glm::length(r.car.root->position() - r.drive->spawnPosition), 1);
    r.drive->ResetPos();
    EXPECT_EQ(r.car.root->position(), r.drive->spawnPosition);
    EXPECT_EQ(r.car.body->velocity, Vec3(0));
    EXPECT_EQ(r.car.body->angular_velocity, Vec3(0));
}

// ---------------------------------------------------------------------------------------------
// Whole runs

TEST(CarDriveRun, AcceleratesHarderTowardTheCurvesPeak) {
    Rig r;
    r.drive->isPlayer = false;
    r.drive->throttle = 1;
    auto time_to = [&](float kmh) {
        int steps = 0;
        while (r.kmh() < kmh && steps < 2000) {
            r.tick();
            ++steps;
        }
        return steps * kStep;
    };
    double t10 = time_to(10);
    double t40 = time_to(40);
    double t50 = time_to(50);
    ASSERT_LT(t50, 10) << "reaches 50 km/h";
    // 10 km/h gained from 40 to 50 take less time than the first 10 from rest.
    EXPECT_LT(t50 - t40, t10);
    EXPECT_GT(r.car.root->position().z, 20);
}

TEST(CarDriveRun, BrakesToAStopAndStaysParked) {
    Rig r;
    r.drive->isPlayer = false;
    r.drive->throttle = 1;
    r.tick(250);
    ASSERT_GT(r.kmh(), 30);
    r.drive->throttle = -1;
    int steps = 0;
    while (r.kmh() > 4 && steps < 500) {
        r.tick();
        ++steps;
    }
    EXPECT_LT(steps * kStep, 3) << "stops from 30 km/h within 3 s";
    r.drive->handbrake = true;
    r.tick(50);
    Vec3 at = r.car.root->position();
    r.tick(100);
    EXPECT_LT(glm::length(r.car.root->position() - at), 0.02f);
    EXPECT_LT(glm::length(r.car.body->velocity), 0.02f);
}

TEST(CarDriveRun, DriftingTurnsFasterThanGripping) {
    auto heading_after = [](bool drift) {
        Rig r;
        r.drive->isPlayer = false;
        r.drive->throttle = 1;
        r.tick(250);
        r.drive->steering = 20;
        r.drive->drift = drift;
        Vec3 f0 = r.car.root->forward();
        r.tick(50);
        Vec3 f1 = r.car.root->forward();
        return std::acos(std::clamp(glm::dot(f0, f1), -1.0f, 1.0f)) * kRad2Deg;
    };
    float grip = heading_after(false), drift = heading_after(true);
    EXPECT_GT(grip, 5) << "steering turns the car";
    EXPECT_GT(drift, grip + 5);
}

TEST(CarDriveRun, KeepsToTheRoadStraightAndInCircles) {
    for (float steer : {0.0f, 30.0f}) {
        SCOPED_TRACE(steer);
        Rig r;
        r.drive->isPlayer = false;
        r.drive->throttle = 1;
        r.drive->steering = steer;
        float min_up = 1;
        for (int i = 0; i < 400; ++i) {
            r.tick();
            min_up = std::fmin(min_up, r.car.root->up().y);
        }
        EXPECT_GT(min_up, 0.95f) << "stays upright";
        int grounded = 0;
        for (size_t i = 0; i < 4; ++i) grounded += r.wheel(i).is_grounded() ? 1 : 0;
        EXPECT_EQ(grounded, 4);
        if (steer == 0) {
            EXPECT_LT(std::fabs(r.car.root->position().x), 0.5f) << "runs straight";
        }
        EXPECT_LT(r.car.root->position().y, 1.0f) << "on the ground";
    }
}

}  // namespace
}  // namespace quellmir
