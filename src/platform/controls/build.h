#pragma once
// Helpers that make on-screen controls as widgets, for the HUD layout and tests.
#include <string>

#include "platform/math.h"
#include "platform/scene/object.h"

namespace quellmir::platform::controls {

class Joystick;
class TouchButton;

// A round base of `diameter` canvas units with a knob child "Knob", placed at an anchor of
// the parent with its centre `position` away from it.
Joystick& make_joystick(scene::Object& parent, std::string control_name, Vec2 anchor, Vec2 position,
                        float diameter);
// A button of `size` with a label, placed like a joystick.
TouchButton& make_touch_button(scene::Object& parent, std::string control_name, std::string label,
                               Vec2 anchor, Vec2 position, Vec2 size);

}  // namespace quellmir::platform::controls
