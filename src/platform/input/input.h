#pragma once
// The input service of one runtime (rt.service<input::Input>()). It polls its backend at the
// start of every tick and latches the result, so every component sees the same state for the
// whole tick and a "went down" reads true in exactly one tick.
//
// Built-in names:
//   axes    "Horizontal" (A/D, Left/Right), "Vertical" (S/W, Down/Up): raw -1, 0 or 1;
//           "Mouse X", "Mouse Y": pointer movement since the previous tick in pixels times
//           mouse_sensitivity (+y up); "Mouse ScrollWheel": wheel notches this tick.
//   buttons "Fire1" (Ctrl, left mouse button), "Fire2" (Alt, right mouse button).
// A name the device reports itself (InputSnapshot::axes / buttons) is readable too.
#include <bitset>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/backend.h"
#include "platform/scene/system.h"

namespace quellmir::platform::input {

class ScriptedInput;

struct AxisBinding {
    enum class Motion { None, PointerX, PointerY, Scroll };
    std::vector<Key> negative;
    std::vector<Key> positive;
    Motion motion = Motion::None;
};

struct ButtonBinding {
    std::vector<Key> keys;
    std::vector<MouseButton> mouse;
};

class Input : public scene::System {
public:
    // Pointer pixels per axis unit for "Mouse X" / "Mouse Y".
    float mouse_sensitivity = 0.1f;
    // The game asks for the pointer to be locked and hidden (the camera rig); a window backend
    // applies it each frame, others ignore it.
    bool cursor_locked = false;

    Input();  // no device until a backend is set: nothing is held
    ~Input() override;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Replaces the device; states start afresh from the next tick.
    template <class B>
    B& set_backend(std::unique_ptr<B> backend) {
        B& ref = *backend;
        replace_backend(std::move(backend));
        return ref;
    }
    // Installs a scripted backend (tests, automation) and returns it.
    ScriptedInput& use_scripted();

    void begin_frame(double unscaled_dt) override;

    // Axes. A key axis reads its keys when one of them is held (both directions cancel out),
    // otherwise the device's own value under that name, otherwise its pointer motion.
    float axis(std::string_view name) const;
    void define_axis(const std::string& name, AxisBinding binding);
    bool has_axis(std::string_view name) const;

    // Named buttons: held, went down this tick, released this tick.
    bool button(std::string_view name) const;
    bool button_down(std::string_view name) const;
    bool button_up(std::string_view name) const;
    void define_button(const std::string& name, ButtonBinding binding);
    bool has_button(std::string_view name) const;

    // Keys.
    bool key(Key k) const { return keys_held_[key_index(k)]; }
    bool key_down(Key k) const { return keys_down_[key_index(k)]; }
    bool key_up(Key k) const { return keys_up_[key_index(k)]; }
    bool any_key() const { return keys_held_.any() || mouse_held_.any(); }
    bool any_key_down() const { return keys_down_.any() || mouse_down_.any(); }

    // Mouse and touch.
    bool mouse_button(MouseButton b) const { return mouse_held_[static_cast<size_t>(b)]; }
    bool mouse_button_down(MouseButton b) const { return mouse_down_[static_cast<size_t>(b)]; }
    bool mouse_button_up(MouseButton b) const { return mouse_up_[static_cast<size_t>(b)]; }
    bool has_pointer() const { return snap_.pointer.has_value(); }
    Vec2 pointer_position() const { return snap_.pointer.value_or(last_pointer_); }
    const std::vector<Touch>& touches() const { return snap_.touches; }
    size_t touch_count() const { return snap_.touches.size(); }
    float scroll() const { return snap_.scroll; }

private:
    struct AxisState {
        std::string name;
        AxisBinding binding;
        float value = 0;
    };
    struct ButtonState {
        std::string name;
        ButtonBinding binding;
        bool held = false, down = false, up = false;
    };

    void replace_backend(std::unique_ptr<InputBackend> backend);
    const AxisState* find_axis(std::string_view name) const;
    const ButtonState* find_button(std::string_view name) const;
    void warn_unknown(std::string_view kind, std::string_view name) const;

    std::unique_ptr<InputBackend> backend_;
    InputSnapshot snap_;
    std::optional<Vec2> prev_pointer_;  // the previous tick's pointer, for "Mouse X" / "Mouse Y"
    Vec2 last_pointer_{0, 0};           // where the pointer was last seen
    std::bitset<kKeyCount> keys_held_, keys_down_, keys_up_;
    std::bitset<kMouseButtonCount> mouse_held_, mouse_down_, mouse_up_;
    std::vector<AxisState> axes_;
    std::vector<ButtonState> buttons_;
    mutable std::set<std::string, std::less<>> warned_;
};

}  // namespace quellmir::platform::input
