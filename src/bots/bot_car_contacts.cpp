#include "bots/bot_car_contacts.h"

#include "bots/AI_Move.h"
#include "bots/bot_contacts.h"
#include "platform/physics/collider.h"
#include "world/Car_Status.h"
#include "world/car_contacts.h"

namespace quellmir {

namespace {
constexpr float kEntryJolt = 10;  // per second of the step, whatever the car's strength

// The car's colliders sit on its root or below it.
Car_Status* car_of(platform::physics::Collider& c) { return c.object().get_in_parent<Car_Status>(); }
bool fast(const Car_Status* car) { return car && car->speed > Car_Status::kHitSpeed; }
}  // namespace

void define_bot_car_contacts() {
    BotContactRow car;
    car.tag = "Car";
    car.trigger_enter = [](AI_Move& bot, platform::physics::Collider& other, float step_s) {
        if (fast(car_of(other))) bot.hp -= kEntryJolt * step_s;
        bot.UpDateHP();  // also at lower speed
    };
    car.trigger_stay = [](AI_Move& bot, platform::physics::Collider& other, float step_s) {
        bot.set_attack(true);
        Car_Status* c = car_of(other);
        if (fast(c)) bot.hp -= c->atk * step_s;
        bot.UpDateHP();
    };
    define_bot_contact(std::move(car));

    define_car_contact({"Zombie", [](Car_Status& c, platform::physics::Collider& other, float step_s) {
                            if (const auto* bot = other.object().get_in_parent<AI_Move>())
                                c.hp -= bot->atk * step_s;
                            c.UpDateHP();  // also without a bot behind the tag
                        }});
}

}  // namespace quellmir
