#pragma once
// The weapons' authored parts: the hit volume of a melee tool, the muzzle of a gun, the bullet
// template "Amm" with its shot sound, and the sound parts of the player's model. docs/content.md
// explains the numbers.
#include "platform/math.h"

namespace quellmir::platform::scene {
class Object;
}

namespace quellmir::content {

inline constexpr const char* kBulletTemplatePath = "Amm";
inline constexpr const char* kShotSoundTemplatePath = "AmmShot";

// The reach of a blow, in the held item's frame (its origin is the player's hand, at the right
// of the chest): forward of the body, from the feet to above the head, across the front.
inline constexpr Vec3 kToolReachCenter{-0.35f, 0, 0.7f};
inline constexpr Vec3 kToolReachSize{1.0f, 1.9f, 0.9f};

// The bullet: light enough that the shot's force (6000 N over one 0.02 s step) sends it at
// 24 m/s, slow enough to meet a player's volume in some step rather than pass it between two.
inline constexpr float kBulletMass = 5;
inline constexpr float kBulletRadius = 0.1f;

// Clip names; the clients synthesise sounds under them.
inline constexpr const char* kFootstepClip = "footstep";
inline constexpr const char* kToolClip = "tool_hit";
inline constexpr const char* kShotClip = "shot";

// Makes `hit_volume` (a child of a melee tool's template, tagged "Tool", with its trigger) the
// tool's striking part: Player_Swod, the swing, and a body of its own.
void add_tool_parts(platform::scene::Object& hit_volume);
// Gives a gun template its Player_Gun and the muzzle "make_gun" at `muzzle` (item frame).
void add_gun_parts(platform::scene::Object& root, Vec3 muzzle);
// Gives the player's animated model (the object with its animator) the footstep and tool
// sounds and the walk's footfall events.
void add_player_sounds(platform::scene::Object& model);

// Registers "Amm", "AmmShot" and the player's weapon contact rows. Idempotent.
void define_weapon_content();

}  // namespace quellmir::content
