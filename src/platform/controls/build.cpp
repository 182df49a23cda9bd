/*
 * Builds a joystick or a touch button from UI widgets under a given parent and adds the control
 * component to the base widget. The control's name goes both into the object name, behind a
 * prefix, and into the component's control_name.
 */
#include "platform/controls/build.h"

#include "platform/controls/joystick.h"
#include "platform/controls/touch_button.h"
#include "platform/ui/build.h"

namespace quellmir::platform::controls {

namespace b = ui::build;

Joystick& make_joystick(scene::Object& parent, std::string control_name, Vec2 anchor, Vec2 position,
                        float diameter) {
    ui::Image& base = b::image(parent, "Joystick_" + control_name, Vec4(1, 1, 1, 0.25f), "joystick_base");
    b::fixed(base.object(), anchor, {0.5f, 0.5f}, position, {diameter, diameter});
    ui::Image& knob = b::image(base.object(), "Knob", Vec4(1, 1, 1, 0.6f), "joystick_knob");
    knob.raycast_target = false;  // the base takes the finger wherever it lands
    // The knob is centred in the base at 0.4 of its size: a diameter of 200 gives a knob of 80.
    b::fixed(knob.object(), {0.5f, 0.5f}, {0, 0}, {diameter * 0.4f, diameter * 0.4f});
    auto& j = base.object().add<Joystick>();
    // Moved only here, because the base widget's name above still needed the string.
    j.control_name = std::move(control_name);
    // The joystick moves the knob through this handle as the finger drags.
    j.knob = &knob.object();
    return j;
}

TouchButton& make_touch_button(scene::Object& parent, std::string control_name, std::string label,
                               Vec2 anchor, Vec2 position, Vec2 size) {
    ui::Image& img = b::image(parent, "Btn_" + control_name, Vec4(1, 1, 1, 0.35f), "touch_button");
    b::fixed(img.object(), anchor, {0.5f, 0.5f}, position, size);
    b::text(img.object(), "Text", std::move(label), 20, ui::TextAlign::MiddleCenter);
    auto& t = img.object().add<TouchButton>();
    t.control_name = std::move(control_name);
    return t;
}

}  // namespace quellmir::platform::controls
