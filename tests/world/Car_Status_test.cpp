// A car's health, bar, speed, map clamp and hit effect on one peer that is in no room (every
// copy there is its own): the authored car from its template.
#include "world/Car_Status.h"

#include <gtest/gtest.h>

#include "content/car_template.h"
#include "content/hud_layout.h"
#include "hud/UI_HP_Other.h"
#include "platform/log/log.h"
#include "platform/physics/collider.h"
#include "platform/scene/runtime.h"
#include "platform/ui/slider.h"
#include "world/CarDrive.h"
#include "world/car_contacts.h"

namespace quellmir {
namespace {

using platform::Object;
using platform::Runtime;
namespace physics = platform::physics;

// Each test gets a fresh runtime that joins no room, so the one car in it is this peer's own. Cars
// are cloned from the content template and are ready to read as soon as car() returns. Tests then
// either step frames or call the trigger handlers directly.
class OneCar : public ::testing::Test {
public:
    Runtime rt;
    // The templates must be defined before car() or effects() loads them by path.
    void SetUp() override {
        platform::log::set_quiet(true);
        content::define_hud_templates();
        content::define_car_templates();
    }
    void TearDown() override { platform::log::set_quiet(false); }

    Object& car(Vec3 scale = Vec3(1), Vec3 at = {0, 0, 0}) {
        Runtime::Scope s(rt);
        Object* tpl = rt.load(content::kCarTemplatePath);
        Runtime::Batch batch(rt);  // authored before creation, as the editor would
        Object& c = rt.clone_at(*tpl, at, quat_identity());
        // The scale is set while the batch is still open, because the health bar's offset and size
        // are worked out from it when the car starts.
        c.set_local_scale(scale);
        return c;
    }
    // Something the car can run into: a static box bearing `tag`.
    physics::Collider& thing(const std::string& tag) {
        Runtime::Scope s(rt);
        Object& o = rt.create(tag + "Thing");
        o.set_tag(tag);
        return o.add<physics::BoxCollider>();
    }
    // Live copies of the hit effect.
    int effects() {
        Object* tpl = rt.load(content::kCarHitTemplatePath);
        int n = 0;
        // Entries of objects() can be null, and both the template itself and copies already on
        // their way out are left out of the count.
        for (Object* o : rt.objects())
            if (o && !o->is_template() && !o->is_destroying() && o->name == tpl->name) ++n;
        return n;
    }
    void frames(int n) {
        // Sixty frames make one second, so frames(15) is a quarter of a second.
        for (int i = 0; i < n; ++i) rt.tick(1.0 / 60);
    }
};

TEST_F(OneCar, HealthAndStrengthComeFromTheItemsHp) {
    Car_Status& st = *car().get<Car_Status>();
    EXPECT_FLOAT_EQ(st.hp, 600);
    EXPECT_FLOAT_EQ(st.hpmax, 600);
    EXPECT_FLOAT_EQ(st.atk, 600);
    EXPECT_TRUE(st.rb);
    EXPECT_TRUE(st.sit0);
}

// The bar is a child of the car, so its local values must cancel the car's scale. At scale 2 the
// local height is 5 and the local scale 0.5, which come out as 10 and 1 in the world.
TEST_F(OneCar, TheBarFloatsTenUpAtScaleOneWhateverTheCarsScale) {
    for (float s : {1.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE(s);
        Object& c = car(Vec3(s), {5, 0, 5});
        Object* bar = c.get<Car_Status>()->ui_hp.get();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->parent(), &c);
        EXPECT_NEAR(glm::length(bar->local_position() - Vec3(0, 10 / s, 0)), 0, 1e-5);
        EXPECT_NEAR(glm::length(bar->local_scale() - Vec3(1 / s)), 0, 1e-5);
        EXPECT_NEAR(glm::length(bar->lossy_scale() - Vec3(1)), 0, 1e-5);
        EXPECT_NEAR(bar->position().y, 10, 1e-4);
    }
}

// Writing hp changes nothing by itself; UpDateHP then refreshes the bar and decides on removal.
// Here 150 of 600 gives a slider value of 0.25.
TEST_F(OneCar, DamageShowsTheBarAndBelowZeroRemovesTheCar) {
    Object& c = car();
    frames(1);
    Car_Status& st = *c.get<Car_Status>();
    st.hp = 150;
    st.UpDateHP();
    ASSERT_TRUE(st.ui_hp->active_self());
    EXPECT_FLOAT_EQ(st.ui_hp->get<UI_HP_Other>()->slider_hp->value, 0.25f);
    st.hp = 0;
    st.UpDateHP();
    frames(1);
    EXPECT_FALSE(c.is_destroying()) << "0 is not below 0";
    st.hp = -0.01f;
    st.UpDateHP();
    EXPECT_TRUE(c.is_destroying());
}

TEST_F(OneCar, AnItemWithoutHpGivesACarThatTheFirstDamageRemoves) {
    Object* c = nullptr;
    {
        Runtime::Scope s(rt);
        Object* tpl = rt.load(content::kCarTemplatePath);
        Runtime::Batch batch(rt);
        c = &rt.clone(*tpl);
        // The attributes are cleared inside the batch, before Car_Status reads them, so both hp
        // and hpmax come out as 0.
        c->get<Item_Data>()->item_att.clear();
    }
    Car_Status& st = *c->get<Car_Status>();
    EXPECT_EQ(st.hp, 0);
    st.hp -= 1;
    st.UpDateHP();
    EXPECT_TRUE(c->is_destroying());
    EXPECT_EQ(st.ui_hp->get<UI_HP_Other>()->slider_hp->value, 0) << "an empty bar, not a division by 0";
}

TEST_F(OneCar, SpeedIsMeasuredEveryFrameAndTheCarStaysInTheMap) {
    content::build_hud(rt);  // the HUD holds the map's size: 200 either way
    Object& c = car(Vec3(1), {250, -5, -300});
    frames(1);
    EXPECT_NEAR(c.position().x, 200, 1e-4);
    EXPECT_NEAR(c.position().z, -200, 1e-4);
    EXPECT_GE(c.position().y, 0);
    // The first half tests both sides and the floor; this tests the ceiling.
    c.set_position({0, 300, 0});
    frames(1);
    EXPECT_LE(c.position().y, 200);
    Car_Status& st = *c.get<Car_Status>();
    st.rb->velocity = {3, 0, 4};
    st.speed = 99;  // a received value lasts only until the next measurement
    // A tick of zero length still runs the per-frame measurement but gives physics no time to
    // change the velocity. The result is the length of (3, 0, 4), which is 5, and the 99 is gone.
    rt.tick(0);
    EXPECT_NEAR(st.speed, 5, 0.2f);
}

TEST_F(OneCar, TheEdgeHoldsTheCarWithoutItGainingSpeed) {
    content::build_hud(rt);
    // No ground at all: the car sinks to the map's floor at y 0 and rests there, instead of
    // falling ever faster against it; likewise against the side.
    Object& c = car(Vec3(1), {199.5f, 0, 0});
    Car_Status& st = *c.get<Car_Status>();
    frames(5);
    // The side is only half a unit away, so at 30 units a second the car reaches it within a
    // frame. Holding the position alone would leave this velocity, and the one gravity adds, in
    // the measured speed.
    st.rb->velocity.x = 30;
    frames(60);
    EXPECT_NEAR(c.position().y, 0, 1e-4);
    EXPECT_NEAR(c.position().x, 200, 1e-4);
    EXPECT_LT(st.speed, 0.5f) << "no speed to ram with";
}

// `want` is the number of live effects after a single entry, so it is 0 or 1.
struct RamCase {
    const char* name;
    float speed;
    const char* tag;
    int want;
};

// The limit is strict: 10 shows nothing and 10.01 shows one effect. All rows share one runtime, so
// each must clear its car and its effect before the next is counted.
TEST_F(OneCar, ARamShowsTheEffectAboveTenOnTheThingsItRams) {
    const RamCase cases[] = {
        {"at_10", 10, "Wood", 0},      {"just_above", 10.01f, "Wood", 1}, {"stone", 20, "Ston", 1},
        {"building", 20, "Home", 1},   {"player", 20, "Player", 1},       {"bot", 20, "Zombie", 1},
        {"another_car", 20, "Car", 1}, {"water", 20, "Water", 0},         {"untagged", 20, "Untagged", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Object& o = car();
        frames(1);
        Car_Status& st = *o.get<Car_Status>();
        // No frame may run between this line and the entry, since the next measurement would
        // replace the speed with that of a car at rest.
        st.speed = c.speed;
        st.on_trigger_enter(thing(c.tag));
        EXPECT_EQ(effects(), c.want);
        if (c.want == 0) {
            rt.destroy(&o);
            frames(1);
            continue;
        }
        bool at_car = false;
        // No frame has passed since the ram, so the effect must still be exactly where the car is.
        for (Object* e : rt.objects())
            if (e && !e->is_template() && e->name == st.carhit->name &&
                glm::length(e->position() - o.position()) < 1e-4f)
                at_car = true;
        EXPECT_TRUE(at_car);
        rt.destroy(&o);
        // 200 frames are about 3.3 s, just past the effect's life.
        frames(200);  // the effect goes after 3 s
        EXPECT_EQ(effects(), 0);
    }
}

// The rams come at 0, 0.25 and 0.5 s, and the count is taken at 0.75 s, within a second of the
// first. Speed is set anew each time because the frames in between measure it again.
TEST_F(OneCar, ThreeRamsInASecondShowOneEffect) {
    Object& o = car();
    frames(1);
    Car_Status& st = *o.get<Car_Status>();
    for (const char* tag : {"Wood", "Ston", "Home"}) {
        st.speed = 15;
        st.on_trigger_enter(thing(tag));
        frames(15);
    }
    EXPECT_EQ(effects(), 1);
    frames(20);  // more than a second since the first
    st.speed = 15;
    st.on_trigger_enter(thing("Wood"));
    // 65 frames, about 1.08 s, have passed since the first ram. Its effect lasts 3 s and is still
    // live, so the new one makes two.
    EXPECT_EQ(effects(), 2);
}

TEST_F(OneCar, ABodyAndATriggerTouchedAtOnceCountAsOneEntry) {
    Object& o = car();
    frames(1);
    Car_Status& st = *o.get<Car_Status>();
    int hits = 0;
    // Registers a handler for the tag "Amm", so the test can count entries without any real effect
    // of a hit.
    define_car_contact({"Amm", [&](Car_Status&, physics::Collider&, float) { ++hits; }});
    physics::Collider& bullet = thing("Amm");
    st.on_trigger_enter(bullet);  // the trigger volume
    st.on_trigger_enter(bullet);  // and the solid body, in the same step
    EXPECT_EQ(hits, 1);
    st.on_trigger_exit(bullet);
    st.on_trigger_exit(bullet);
    st.on_trigger_enter(bullet);
    EXPECT_EQ(hits, 2) << "a new entry after leaving counts again";
    // The handler refers to the local `hits`, so it has to be removed before the test returns. The
    // checks above are EXPECTs, so a failed one still gets here.
    clear_car_contacts();
}

}  // namespace
}  // namespace quellmir
