#pragma once
// What a device backend reports once per frame. A backend (the window, the browser page, a
// script) only fills an InputSnapshot; the Input service turns consecutive snapshots into
// held / went-down / released states and named axes, so every backend stays a few calls.
#include <bitset>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/key.h"
#include "platform/math.h"

namespace quellmir::platform::input {

enum class MouseButton { Left, Right, Middle };
inline constexpr size_t kMouseButtonCount = 3;

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int id = 0;
    Vec2 position{0, 0};  // pixels, origin at the bottom left of the view, +y up
    TouchPhase phase = TouchPhase::Began;
};

struct InputSnapshot {
    std::bitset<kKeyCount> keys;  // held when polled
    // Went down since the previous poll, even if already released again: a press and release
    // between two frames (slow frame, quick tap) still counts as one press.
    std::bitset<kKeyCount> keys_tapped;
    std::bitset<kMouseButtonCount> mouse;
    std::bitset<kMouseButtonCount> mouse_tapped;
    // Axes and buttons the device reports under their own names (gamepad sticks, raw mouse
    // motion while the pointer is locked, on-screen controls). Axis values are in the axis's
    // own units: a backend applies any sensitivity itself.
    std::map<std::string, float, std::less<>> axes;
    std::map<std::string, bool, std::less<>> buttons;
    std::optional<Vec2> pointer;  // pixels, origin at the bottom left, +y up; none without a pointer
    float scroll = 0;             // wheel notches since the previous poll, + away from the user
    std::vector<Touch> touches;
};

class InputBackend {
public:
    virtual ~InputBackend() = default;
    // Fills `out` (already cleared) with the device state at the start of a frame.
    virtual void poll(InputSnapshot& out) = 0;
};

}  // namespace quellmir::platform::input
