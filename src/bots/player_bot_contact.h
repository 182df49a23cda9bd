#pragma once
// The player's side of touching a bot: while a bot stays in the player's trigger volume, the
// player loses the bot's atk per second, on the player's own peer (the owner streams the
// health). Registered with the player's contact rows by the bot content.
namespace quellmir::platform::physics {
class Collider;
}

namespace quellmir {

class Player_Status;

// Registers the "Zombie" row. Idempotent.
void define_player_bot_contact();

// Health the player loses in one physics step of step_s seconds touching `other`; 0 unless it
// is a bot's trigger volume.
float bot_contact_damage(const platform::physics::Collider& other, float step_s);

}  // namespace quellmir
