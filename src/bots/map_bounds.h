#pragma once
// The map's half extents as the HUD holds them, and the clamp every bot obeys each frame.
#include <optional>

#include "platform/math.h"

namespace quellmir::bots {

inline constexpr float kMinHeight = 0;
inline constexpr float kMaxHeight = 200;

// UI_Player's Map_Size, or none in a scene without the HUD.
std::optional<Vec2> map_size();

// x to [-size.x, size.x], y to [0, 200], z to [-size.y, size.y]; without a map only y.
Vec3 clamp_to_map(Vec3 p, const std::optional<Vec2>& size);

}  // namespace quellmir::bots
