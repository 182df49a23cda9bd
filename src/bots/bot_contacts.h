#pragma once
// What touching something does to a bot, one row per tag of the other object. A bot reacts to
// players by itself; the rows for what other modules bring (buildings and their trap volumes,
// cars, bullets) are registered with those modules' content, so the bot needs none of their
// headers. A tag with no row does nothing. Every row runs on every peer, on that peer's copy.
#include <functional>
#include <string>
#include <string_view>

namespace quellmir::platform::physics {
class Collider;
}

namespace quellmir {

class AI_Move;

struct BotContactRow {
    std::string tag;
    using Handler = std::function<void(AI_Move& bot, platform::physics::Collider& other, float step_s)>;
    Handler trigger_enter;   // once, when the other first overlaps one of the bot's colliders
    Handler trigger_stay;    // once per physics step while it overlaps
    Handler collision_stay;  // once per physics step while a solid collider touches the bot's body
};

// Process-wide, like templates. A second row for a tag replaces the first.
void define_bot_contact(BotContactRow row);
const BotContactRow* find_bot_contact(std::string_view tag);
void clear_bot_contacts();  // tests

}  // namespace quellmir
