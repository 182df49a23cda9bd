#pragma once
// The on-screen controls of one runtime, by name (rt.service<controls::Controls>()). The
// controls themselves are widgets (Joystick, TouchButton) authored in the HUD; this finds
// them by their control_name, also while they or their panel are hidden, so the game can
// enable one that starts disabled.
//
// Disabling a control hides its widget: it reads as not held and not touched, with axes 0.
// A name no control carries reads the same, and is logged once.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/math.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::scene {
class Runtime;
class Object;
}  // namespace quellmir::platform::scene

namespace quellmir::platform::controls {

class Joystick;
class TouchButton;

class Controls {
public:
    explicit Controls(scene::Runtime& rt) : rt_(rt) {}

    Joystick* joystick(std::string_view name);
    TouchButton* button(std::string_view name);

    void enable(std::string_view name) { set_enabled(name, true); }
    void disable(std::string_view name) { set_enabled(name, false); }
    void set_enabled(std::string_view name, bool enabled);
    bool is_enabled(std::string_view name);

    // Buttons.
    bool held(std::string_view name);
    bool went_down(std::string_view name);
    bool went_up(std::string_view name);
    // Joysticks.
    Vec2 axes(std::string_view name);
    float horizontal(std::string_view name) { return axes(name).x; }
    float vertical(std::string_view name) { return axes(name).y; }
    float distance(std::string_view name);
    bool touched(std::string_view name);

private:
    scene::Object* find(std::string_view name);

    scene::Runtime& rt_;
    std::map<std::string, scene::ObjectRef, std::less<>> cache_;
    // Names looked for in vain, with the frame of the search: searched again next frame at most.
    std::map<std::string, uint64_t, std::less<>> missing_;
    std::set<std::string, std::less<>> warned_;
};

}  // namespace quellmir::platform::controls
