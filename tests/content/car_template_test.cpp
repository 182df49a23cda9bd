// The authored car "Car0": its parts, and how it drives on flat ground with its tuning: the
// figures docs/content.md quotes.
#include "content/car_template.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "content/hud_layout.h"
#include "content/layers.h"
#include "platform/log/log.h"
#include "platform/net/net_view.h"
#include "platform/physics/collider.h"
#include "platform/physics/terrain_collider.h"
#include "platform/physics/wheel_collider.h"
#include "platform/scene/runtime.h"
#include "world/CarDrive.h"
#include "world/Car_Status.h"
#include "world/EngineSound.h"
#include "world/WheelVisual.h"

namespace quellmir {
namespace {

using platform::Object;
using platform::Runtime;
namespace physics = platform::physics;

// Sets the car just above a flat 4000 by 4000 ground, at z -1500, which leaves a long straight
// ahead: even at the 130 km/h limit, 30 seconds cover less than 1100 metres. The templates have to
// be defined before the car is loaded and cloned. Quiet logging is switched on for the whole
// process, hence the TearDown that restores it.
class AuthoredCar : public ::testing::Test {
public:
    Runtime rt;
    Object* car = nullptr;
    void SetUp() override {
        platform::log::set_quiet(true);
        content::define_hud_templates();
        content::define_car_templates();
        Runtime::Scope s(rt);
        Object& g = rt.create("Ground");
        g.layer = content::kGroundLayer;
        auto& t = g.add<physics::TerrainCollider>();
        t.make_flat(2, 2, 0);
        t.size = {4000, 4000};
        car = &rt.clone_at(*rt.load(content::kCarTemplatePath), {0, 0.8f, -1500}, quat_identity());
    }
    void TearDown() override { platform::log::set_quiet(false); }
    CarDrive& drive() { return *car->get<CarDrive>(); }
    // Takes only the part of the velocity along the car's nose, so sideways sliding adds nothing
    // and reversing is negative. The factor turns metres per second into km/h: 10 becomes 36.
    float kmh() { return glm::dot(car->get<physics::Body>()->velocity, car->forward()) * 3.6f; }
    void steps(int n) {
        for (int i = 0; i < n; ++i) rt.tick(Runtime::kFixedStep);
    }
};

TEST_F(AuthoredCar, CarriesItsParts) {
    EXPECT_EQ(car->tag(), "Car");
    auto* view = car->get<platform::NetView>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ownership, platform::net::OwnershipRule::Takeover);
    EXPECT_TRUE(view->sync_transform);
    ASSERT_EQ(view->observed.size(), 2u);
    // The order is checked along with the content: Car_Status comes first in the observed list,
    // CarDrive second.
    EXPECT_EQ(view->observed[0].get(), car->get<Car_Status>());
    EXPECT_EQ(view->observed[1].get(), car->get<CarDrive>());
    EXPECT_EQ(drive().turnWheel.size(), 2u);
    EXPECT_EQ(drive().driveWheel.size(), 2u);
    EXPECT_EQ(car->get_all_in_children<WheelVisual>().size(), 4u);
    EXPECT_TRUE(car->get<Car_Status>()->sit0);
    EXPECT_TRUE(car->get<Car_Status>()->carhit);
    EXPECT_FALSE(drive().gasParticles.empty());
    EXPECT_FALSE(drive().boostParticles.empty());
    EXPECT_TRUE(drive().boostSource);
    EXPECT_EQ(car->get<EngineSound>()->rolling, content::kClipEngineRoll);
    // Both a solid and a trigger collider carry the tag the player's sensor looks for.
    int solid = 0, trigger = 0;
    // Counts the two kinds separately and skips colliders with other tags; the conditional picks
    // which counter is incremented.
    for (auto* c : car->get_all_in_children<physics::Collider>())
        if (c->object().tag() == "Car") (c->is_trigger ? trigger : solid)++;
    EXPECT_GE(solid, 1);
    EXPECT_GE(trigger, 1);
}

TEST_F(AuthoredCar, DrivesAsTheContentPageSays) {
    steps(1);
    drive().cancel("check_player_dive");  // nobody can sit in a car of no room
    drive().isPlayer = false;
    // The car is cloned above the ground and needs time to drop onto its wheels. Fifty steps are
    // one second, since 1500 steps make the 30 seconds below.
    steps(50);
    for (auto* w : car->get_all_in_children<physics::WheelCollider>()) EXPECT_TRUE(w->is_grounded());
    drive().throttle = 1;
    int to50 = 0;
    // The limit of 1000 steps, 20 seconds, ends the loop for a car that never reaches 50 km/h.
    // Such a run then fails the 8 second expectation, which allows fewer than 400 steps.
    while (kmh() < 50 && to50 < 1000) {
        steps(1);
        ++to50;
    }
    // The steps already spent count towards the total: if 50 km/h took 300 steps, 1200 remain.
    steps(1500 - to50);  // 30 s in all
    float top = kmh();
    std::printf("car: 0 to 50 km/h in %.1f s; %.0f km/h after 30 s\n", to50 * Runtime::kFixedStep, top);
    EXPECT_LT(to50 * Runtime::kFixedStep, 8.0);
    EXPECT_GT(top, 90);
    EXPECT_LT(top, 130);
    // The y of the up vector is the cosine of the tilt, so 0.99 allows about 8 degrees.
    EXPECT_GT(car->up().y, 0.99f);
    EXPECT_LT(std::fabs(car->position().x), 1.0f) << "straight on";

    // Parked, it stops within a few seconds and stays.
    drive().handbrake = true;
    int stop = 0;
    // Counts as stopped at 0.5 km/h, again with a cap of 20 seconds so that the loop ends. The
    // test leaves the throttle as it was when it sets the handbrake.
    while (kmh() > 0.5f && stop < 1000) {
        steps(1);
        ++stop;
    }
    std::printf("car: parked from %.0f km/h, still after %.1f s\n", top, stop * Runtime::kFixedStep);
    EXPECT_LT(stop * Runtime::kFixedStep, 6.0);
}

}  // namespace
}  // namespace quellmir
