#include "bots/player_bot_contact.h"

#include "bots/AI_Move.h"
#include "platform/physics/collider.h"
#include "player/Player_Status.h"
#include "player/player_contacts.h"

namespace quellmir {

float bot_contact_damage(const platform::physics::Collider& other, float step_s) {
    // A bot's trigger volume encloses its solid body, so whatever touches the body touches the
    // trigger too: counting only the trigger counts each bot once, not once per collider.
    if (!other.is_trigger) return 0;
    const auto* bot = other.object().get_in_parent<AI_Move>();
    return bot ? bot->atk * step_s : 0;
}

void define_player_bot_contact() {
    PlayerContactRow row;
    row.tag = AI_Move::kTag;
    row.stay_owner = [](Player_Status& player, platform::physics::Collider& other, float step_s) {
        if (player.in_spawn_grace()) return;
        player.player_hp -= bot_contact_damage(other, step_s);
    };
    define_player_contact(std::move(row));
}

}  // namespace quellmir
