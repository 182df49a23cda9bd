#pragma once
// What touching the player's trigger volume does, one row per tag of the other object. Rows
// come with the components they read (traps, bots, tools, bullets, cars): each module that
// brings one registers it with its content, so the player needs none of their headers. A tag
// with no row does nothing.
#include <functional>
#include <string>
#include <string_view>

namespace quellmir::platform::physics {
class Collider;
}

namespace quellmir {

class Player_Status;

struct PlayerContactRow {
    std::string tag;
    // On entering: first on every peer (a trap springs for everyone), then on the owning peer
    // only, which is the only place a player's health changes.
    std::function<void(Player_Status&, platform::physics::Collider& other)> enter_every_peer;
    std::function<void(Player_Status&, platform::physics::Collider& other)> enter_owner;
    // Once per physics step while the other stays, owning peer only; step_s is the step length.
    std::function<void(Player_Status&, platform::physics::Collider& other, float step_s)> stay_owner;
};

// Process-wide, like templates. A second row for a tag replaces the first.
void define_player_contact(PlayerContactRow row);
const PlayerContactRow* find_player_contact(std::string_view tag);
void clear_player_contacts();  // tests

}  // namespace quellmir
