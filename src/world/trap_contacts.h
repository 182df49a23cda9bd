#pragma once
// What the trap parts do to a player who touches them, as plain operations on the colliders
// involved, so the player's contact handling needs no trap headers:
//
//   entering "Trap_UP" or "Trap_Forwerd", every peer:  spring(other)
//   entering "Trap_UP", owning peer:                   movement intent's vertical factor = kLaunchFactor
//   entering "Trap_Forwerd", owning peer:              push(body, other)
//   staying in "Trap_ATK", owning peer, each step:     health -= stay_damage(other, step_s)
#include "platform/math.h"

namespace quellmir::platform::physics {
class Body;
class Collider;
}  // namespace quellmir::platform::physics

namespace quellmir::trap_contacts {

inline constexpr const char* kLauncherTag = "Trap_UP";
inline constexpr const char* kPusherTag = "Trap_Forwerd";
inline constexpr const char* kDamageTag = "Trap_ATK";

// The movement intent's vertical factor a launcher gives (it falls off by 3 a second).
inline constexpr float kLaunchFactor = 3;
// The pusher's impulse along its forward direction, in newton-seconds.
inline constexpr float kPushImpulse = 1000;
// A player loses this share of the building's atk per second inside its damage volume.
inline constexpr float kPlayerDamageShare = 0.1f;

// Starts the plate of the launcher or pusher that `other` belongs to (its object or an
// ancestor), for every player and on every peer. True when a plate was started; a plate
// already moving out is left as it is.
bool spring(platform::physics::Collider& other);

// Pushes the player's body along the forward direction of the pusher's object.
void push(platform::physics::Body& body, const platform::physics::Collider& other);

// Health a player loses in one physics step of step_s seconds inside `other`, a damage
// volume; 0 when no Home_Status sits on it or an ancestor.
float stay_damage(const platform::physics::Collider& other, float step_s);

}  // namespace quellmir::trap_contacts
