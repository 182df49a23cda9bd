// The sensor: nearest object in range bearing a tag, its tag filter, what it never sees,
// and its refresh on request and at its own rate.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/physics/sensor.h"

namespace quellmir::platform::physics {
namespace {

using test::step;

struct Field {
    scene::Runtime rt;
    scene::Object* player;
    Sensor* sensor;
    Field() {
        player = &rt.create("Player");
        player->set_tag("Player");
        player->add<Body>().use_gravity = false;
        player->add<CapsuleCollider>();
        sensor = &player->add<Sensor>();
        sensor->range = 10;
        sensor->refresh_hz = 0;
    }
    scene::Object& put(const std::string& name, const std::string& tag, Vec3 pos, float radius = 0.5f) {
        auto& o = rt.create(name);
        o.set_tag(tag);
        o.set_position(pos);
        o.add<SphereCollider>().radius = radius;
        return o;
    }
    std::string nearest(const char* tag) {
        auto* o = sensor->nearest(tag);
        return o ? o->name : "none";
    }
};

TEST(Sensor, NearestInRangeBearingATag) {
    Field f;
    f.put("car far", "Car", Vec3(8, 0, 0));
    f.put("car near", "Car", Vec3(0, 0, -4));
    f.put("tree", "Wood", Vec3(2, 0, 0));
    f.put("car out of range", "Car", Vec3(0, 0, 10.6f));         // its surface is 10.1 m away
    f.put("big car at the edge", "Car", Vec3(-11.5f, 0, 0), 2);  // its surface is 9.5 m away
    auto& trigger_car = f.put("trigger car", "Car", Vec3(0, 0, 9));
    trigger_car.get<SphereCollider>()->is_trigger = true;
    f.sensor->refresh();
    EXPECT_EQ(f.nearest("Car"), "car near");
    EXPECT_EQ(f.nearest("Wood"), "tree");
    EXPECT_EQ(f.nearest("Zombie"), "none");
    std::vector<std::string> seen;
    for (auto& ref : f.sensor->detected()) seen.push_back(ref->name);
    EXPECT_EQ(seen, (std::vector<std::string>{"car far", "car near", "tree", "big car at the edge",
                                              "trigger car"}));

    f.sensor->include_triggers = false;
    f.sensor->tags = {"Car"};
    f.sensor->refresh();
    EXPECT_EQ(f.nearest("Wood"), "none");
    EXPECT_EQ(f.sensor->detected().size(), 3u);
}

TEST(Sensor, NeverSeesItsOwnObjectChildrenOrBody) {
    Field f;
    auto& hand = f.rt.create("hand", f.player);
    hand.set_tag("Tool");
    hand.add<SphereCollider>().is_trigger = true;
    f.sensor->refresh();
    EXPECT_TRUE(f.sensor->detected().empty());
    // A sensor on a child still skips the colliders of the body it rides on.
    auto& head = f.rt.create("head", f.player);
    auto& s2 = head.add<Sensor>();
    s2.refresh_hz = 0;
    s2.refresh();
    EXPECT_TRUE(s2.detected().empty());
    f.put("other", "Player", Vec3(3, 0, 0));
    s2.refresh();
    EXPECT_EQ(s2.detected().size(), 1u);
}

TEST(Sensor, DestroyedOrInactiveObjectsAreNotNearest) {
    Field f;
    auto& a = f.put("a", "Car", Vec3(2, 0, 0));
    f.put("b", "Car", Vec3(5, 0, 0));
    f.sensor->refresh();
    EXPECT_EQ(f.nearest("Car"), "a");
    a.set_active(false);
    EXPECT_EQ(f.nearest("Car"), "b");  // between refreshes
    a.set_active(true);
    f.rt.destroy(&a);
    EXPECT_EQ(f.nearest("Car"), "b");
    step(f.rt);  // a is gone: its entry reads as none
    EXPECT_EQ(f.nearest("Car"), "b");
    EXPECT_EQ(f.sensor->detected().size(), 2u);
}

TEST(Sensor, RefreshesOnItsOwnAtItsRateInPhysicsTime) {
    Field f;
    f.sensor->refresh_hz = 2;  // every 25 physics steps
    step(f.rt);                // first refresh at the first step
    f.put("late", "Car", Vec3(3, 0, 0));
    step(f.rt, 24);
    EXPECT_EQ(f.nearest("Car"), "none");
    step(f.rt);
    EXPECT_EQ(f.nearest("Car"), "late");
    // The same at another frame rate: the refresh comes with the physics step, not the frame.
    Field g;
    g.sensor->refresh_hz = 2;
    g.rt.tick(0.02);
    g.put("late", "Car", Vec3(3, 0, 0));
    for (int i = 0; i < 24 * 7; ++i) g.rt.tick(0.02 / 7);  // 24 steps in 168 frames
    EXPECT_EQ(g.nearest("Car"), "none");
    for (int i = 0; i < 7; ++i) g.rt.tick(0.02 / 7);
    EXPECT_EQ(g.nearest("Car"), "late");
}

}  // namespace
}  // namespace quellmir::platform::physics
