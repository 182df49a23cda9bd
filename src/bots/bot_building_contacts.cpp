#include "bots/bot_building_contacts.h"

#include "bots/AI_Move.h"
#include "bots/bot_contacts.h"
#include "platform/physics/collider.h"
#include "world/Home_Status.h"

namespace quellmir {

namespace {
constexpr float kTrapShare = 0.2f;      // of the building's atk, per second in its trap volume
constexpr float kBuildingShare = 0.1f;  // of the bot's atk, per second pressed against a building
}  // namespace

void define_bot_building_contacts() {
    BotContactRow trap;
    trap.tag = "Trap_ATK";
    trap.trigger_stay = [](AI_Move& bot, platform::physics::Collider& other, float step_s) {
        // A trap volume with no building above it hurts nobody, but the bar still shows.
        if (const auto* home = other.object().get_in_parent<Home_Status>())
            bot.hp -= kTrapShare * home->atk * step_s;
        bot.UpDateHP();
    };
    define_bot_contact(std::move(trap));

    BotContactRow wall;
    wall.tag = "Home";
    wall.collision_stay = [](AI_Move& bot, platform::physics::Collider& other, float step_s) {
        bot.set_attack(true);
        auto* home = other.object().get_in_parent<Home_Status>();
        if (!home) return;
        home->hp -= kBuildingShare * bot.atk * step_s;
        home->ui_hp.set_active(true);
        home->UpDateHP();
    };
    define_bot_contact(std::move(wall));
}

}  // namespace quellmir
