#pragma once
// The look input the camera rig turns by, one frame's worth: x turns about the vertical (yaw),
// y tilts. Keyboard and mouse: the mouse axes while "Fire2" is held. Touch: the look pad's drag
// while a finger is down on it.
#include "platform/math.h"

namespace quellmir::platform::scene {
class Runtime;
}

namespace quellmir {

// Scales the look pad's pixels per frame into the rig's units.
inline constexpr float kTouchLookScale = 2 * 0.017453292f;

Vec2 camera_look_input(platform::scene::Runtime& rt, bool con_pc);

}  // namespace quellmir
