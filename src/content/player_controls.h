#pragma once
// The movement and control components of the player template: the movement controller, its
// ground ray origin, and the authored values they run with (docs/content.md explains them).
#include "platform/math.h"
#include "platform/scene/runtime.h"

namespace quellmir::content {

// The ground ray starts a little above the feet, so it starts above the surface even after a
// step has sunk the feet into a slope, and reaches only a little below them: the player walks
// down hills instead of floating off them until the ray loses the ground.
inline constexpr Vec3 kGroundRayOrigin{0, 0.25f, 0};
inline constexpr float kGroundRayHeight = 0.25f;
inline constexpr float kGroundRayPadding = 0.1f;
// A jump of about 1.2 m that lands after about 0.8 s (with the walking speed factor 5): high
// enough for a low rock or a step onto a floor, not onto a wall.
inline constexpr float kJumpFactor = 3.1f;

}  // namespace quellmir::content

// Adds the player's movement controller and what it needs to the template root. Everything it
// adds to the root is switched off on copies that the local peer does not own.
void add_player_controls(quellmir::platform::Object& player_root);
