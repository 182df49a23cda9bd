// Bots and cars: a car faster than 10 jolts a bot it meets and wears it by the car's strength a
// second; a bot touching a car strikes its attack pose; a bot that runs into a car costs the
// car the bot's strength for one step, on the car's owner.
#include "bots/bot_car_contacts.h"

#include <gtest/gtest.h>

#include "animation/params.h"
#include "bot_room.h"
#include "bots/bot_contacts.h"
#include "content/car_template.h"
#include "hud/UI_HP_Other.h"
#include "world/Car_Status.h"

using namespace quellmir;
using platform::Object;
using platform::Runtime;
using quellmir::testing::BotRoom;
namespace physics = platform::physics;

namespace {

class BotsAndCars : public BotRoom {
public:
    void SetUp() override {
        BotRoom::SetUp();
        content::define_car_templates();
        add_peer();
        into_room();
    }
    // A car of this peer's own (not shared with the room), standing at `at`.
    Car_Status& car(Vec3 at) {
        Runtime::Scope scope(rt(0));
        Object* tpl = rt(0).load(content::kCarTemplatePath);
        return *rt(0).clone_at(*tpl, at, quat_identity()).get<Car_Status>();
    }
    static physics::Collider& volume(Car_Status& c) {
        return *c.object().find_child("HitVolume")->get<physics::Collider>();
    }
};

TEST_F(BotsAndCars, OnlyACarFasterThanTenHurtsABot) {
    AI_Move* b = spawn_bot(0, 0, {20, 0, 20});
    Car_Status& c = car({0, 0, 0});
    step(2);
    const BotContactRow* row = find_bot_contact("Car");
    ASSERT_NE(row, nullptr);
    struct Case {
        float speed, enter_loss, stay_loss;
    };
    for (Case k :
         {Case{10, 0, 0}, Case{10.01f, 10 * 0.02f, 600 * 0.02f}, Case{40, 10 * 0.02f, 600 * 0.02f}}) {
        SCOPED_TRACE(k.speed);
        b->hp = b->hpmax;
        b->ui_hp.set_active(false);
        b->set_attack(false);
        c.speed = k.speed;
        row->trigger_enter(*b, volume(c), 0.02f);
        EXPECT_NEAR(b->hpmax - b->hp, k.enter_loss, 1e-4);
        EXPECT_TRUE(b->ui_hp->active_self()) << "the bar shows, also at lower speed";
        float before = b->hp;
        row->trigger_stay(*b, volume(c), 0.02f);
        EXPECT_NEAR(before - b->hp, k.stay_loss, 1e-3);
        EXPECT_TRUE(b->anim->GetBool(anim_param::kAtk)) << "a car in reach is attacked at any speed";
    }
}

TEST_F(BotsAndCars, ABotRunningIntoACarCostsItTheBotsStrengthOnce) {
    Car_Status& c = car({0, 0, 0});
    step(5);
    ASSERT_FLOAT_EQ(c.hp, 600);
    AI_Move* b = spawn_bot(0, 1, {0, 0, 1.5f});  // inside the car's trigger volume
    float atk = b->atk;
    b->speed = 0;
    step_seconds(1);
    EXPECT_NEAR(600 - c.hp, atk * 0.02f, 1e-4) << "once per entry, not per step";
    EXPECT_TRUE(c.ui_hp->active_self());
    EXPECT_TRUE(b->anim->GetBool(anim_param::kAtk));
    EXPECT_FLOAT_EQ(b->hp, b->hpmax) << "a parked car does the bot no harm";
}

}  // namespace
