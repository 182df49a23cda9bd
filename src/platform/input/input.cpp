/*
 * Turns device snapshots into input state that holds for a whole tick. begin_frame polls the
 * backend into an empty snapshot, compares it with the previous tick to find presses and releases,
 * works out pointer motion, and only then fills the named axes and buttons, which read those
 * earlier results. The query methods return what was latched there and never touch the device.
 * Names live in two small vectors searched in order; an unknown name reads as neutral and is
 * logged once.
 */
#include "platform/input/input.h"

#include <algorithm>

#include "platform/input/scripted_input.h"
#include "platform/log/log.h"

namespace quellmir::platform::input {
namespace {

// Keeps backend_ non-null when there is no device, so begin_frame can poll without a check.
// Leaving the snapshot alone means nothing held, because begin_frame empties it just before.
class NoDevice : public InputBackend {
public:
    void poll(InputSnapshot&) override {}
};

// Edges from the previous held state, the held state now, and presses seen in between.
// A press and release between two polls reads as went down and released in the same tick;
// a release and new press of a key that stays held reads as both too.
template <size_t N>
void edges(const std::bitset<N>& prev, const std::bitset<N>& now, const std::bitset<N>& tapped,
           std::bitset<N>& down, std::bitset<N>& up) {
    // A quick tap has prev 0, now 0, tapped 1: down becomes 1 through tapped alone, since ~prev &
    // now sees no change.
    down = tapped | (~prev & now);
    // The first half covers keys that are up now and were held or tapped; the second covers a held
    // key released and pressed again. An ordinary new press (prev 0, now 1, tapped 1) matches
    // neither, so it gives down without up.
    up = (~now & (prev | tapped)) | (prev & tapped);
}

}  // namespace

Input::Input() : backend_(std::make_unique<NoDevice>()) {
    // The first key list is the negative direction, so A or Left gives -1. These go through the
    // public define calls, so a game can rebind a built-in by defining the same name again.
    define_axis("Horizontal", {{Key::A, Key::Left}, {Key::D, Key::Right}, AxisBinding::Motion::None});
    define_axis("Vertical", {{Key::S, Key::Down}, {Key::W, Key::Up}, AxisBinding::Motion::None});
    define_axis("Mouse X", {{}, {}, AxisBinding::Motion::PointerX});
    define_axis("Mouse Y", {{}, {}, AxisBinding::Motion::PointerY});
    define_axis("Mouse ScrollWheel", {{}, {}, AxisBinding::Motion::Scroll});
    define_button("Fire1", {{Key::Ctrl}, {MouseButton::Left}});
    define_button("Fire2", {{Key::Alt}, {MouseButton::Right}});
}

Input::~Input() = default;

ScriptedInput& Input::use_scripted() { return set_backend(std::make_unique<ScriptedInput>()); }

void Input::replace_backend(std::unique_ptr<InputBackend> backend) {
    // A null backend is accepted and means no device.
    backend_ = backend ? std::move(backend) : std::make_unique<NoDevice>();
    // Nothing carries over from the old device: a key it held is not held by the new one.
    snap_ = InputSnapshot{};
    // Without this the first poll of the new device would measure motion from the old device's
    // pointer and make the mouse axes jump. last_pointer_ is kept, so pointer_position still has
    // an answer.
    prev_pointer_.reset();
    keys_held_.reset();
    keys_down_.reset();
    keys_up_.reset();
    mouse_held_.reset();
    mouse_down_.reset();
    mouse_up_.reset();
    // Only values are cleared. Names and bindings stay, including those the old device introduced.
    for (auto& a : axes_) a.value = 0;
    for (auto& b : buttons_) b.held = b.down = b.up = false;
}

void Input::begin_frame(double /*unscaled_dt*/) {
    snap_ = InputSnapshot{};
    backend_->poll(snap_);

    // The old held state must be copied before it is overwritten, or edges would compare the new
    // state with itself and find only taps.
    std::bitset<kKeyCount> keys_prev = keys_held_;
    keys_held_ = snap_.keys;
    edges(keys_prev, keys_held_, snap_.keys_tapped, keys_down_, keys_up_);
    std::bitset<kMouseButtonCount> mouse_prev = mouse_held_;
    mouse_held_ = snap_.mouse;
    edges(mouse_prev, mouse_held_, snap_.mouse_tapped, mouse_down_, mouse_up_);

    Vec2 motion{0, 0};
    if (snap_.pointer) {
        // Motion needs a pointer in two successive ticks. At the default sensitivity of 0.1, a
        // move from x 100 to x 130 gives 3.0.
        if (prev_pointer_) motion = (*snap_.pointer - *prev_pointer_) * mouse_sensitivity;
        last_pointer_ = *snap_.pointer;
    }
    // A tick without a pointer empties this too, so a finger or cursor that reappears elsewhere
    // starts with zero motion.
    prev_pointer_ = snap_.pointer;

    // Names only the device knows become readable from now on.
    for (const auto& [name, v] : snap_.axes)
        if (!find_axis(name)) define_axis(name, {});
    for (const auto& [name, v] : snap_.buttons)
        if (!find_button(name)) define_button(name, {});

    // Sources are tried in order: keys, the device's value under the axis name, then pointer or
    // wheel motion. The value is rewritten each tick, so nothing lingers once a source goes quiet.
    for (AxisState& a : axes_) {
        auto any_held = [&](const std::vector<Key>& ks) {
            return std::any_of(ks.begin(), ks.end(), [&](Key k) { return keys_held_[key_index(k)]; });
        };
        // Opposite keys give 1 - 1 = 0, which the next test treats like no key held, so the lower
        // sources then decide.
        float keys =
            (any_held(a.binding.positive) ? 1.0f : 0.0f) - (any_held(a.binding.negative) ? 1.0f : 0.0f);
        if (keys != 0) {
            a.value = keys;
        } else if (auto it = snap_.axes.find(a.name); it != snap_.axes.end()) {
            a.value = it->second;
        } else {
            switch (a.binding.motion) {
                case AxisBinding::Motion::PointerX: a.value = motion.x; break;
                case AxisBinding::Motion::PointerY: a.value = motion.y; break;
                case AxisBinding::Motion::Scroll: a.value = snap_.scroll; break;
                case AxisBinding::Motion::None: a.value = 0; break;
            }
        }
    }

    for (ButtonState& b : buttons_) {
        bool now = false, tapped = false;
        for (Key k : b.binding.keys) {
            now |= keys_held_[key_index(k)];
            tapped |= snap_.keys_tapped[key_index(k)];
        }
        for (MouseButton m : b.binding.mouse) {
            now |= mouse_held_[static_cast<size_t>(m)];
            tapped |= snap_.mouse_tapped[static_cast<size_t>(m)];
        }
        // The device's value is combined with the bound keys and mouse buttons: false here does
        // not release a button that a key still holds.
        if (auto it = snap_.buttons.find(b.name); it != snap_.buttons.end()) now |= it->second;
        // With several sources a tap on one may fall while another holds the button: only a
        // tap while the whole button was up counts as a press.
        b.down = !b.held && (now || tapped);
        // The second part reports a tap that began and ended between two polls: held false, now
        // false, tapped true gives down and up together. b.held must be updated last, as both
        // edges compare against the previous tick.
        b.up = (b.held && !now) || (!b.held && tapped && !now);
        b.held = now;
    }
}

float Input::axis(std::string_view name) const {
    if (const AxisState* a = find_axis(name)) return a->value;
    warn_unknown("axis", name);
    return 0;
}

void Input::define_axis(const std::string& name, AxisBinding binding) {
    for (AxisState& a : axes_) {
        if (a.name == name) {
            // Rebinding keeps the axis's current value until the next begin_frame recomputes it.
            a.binding = std::move(binding);
            return;
        }
    }
    axes_.push_back({name, std::move(binding), 0});
}

bool Input::has_axis(std::string_view name) const { return find_axis(name) != nullptr; }

bool Input::button(std::string_view name) const {
    if (const ButtonState* b = find_button(name)) return b->held;
    warn_unknown("button", name);
    return false;
}

bool Input::button_down(std::string_view name) const {
    if (const ButtonState* b = find_button(name)) return b->down;
    warn_unknown("button", name);
    return false;
}

bool Input::button_up(std::string_view name) const {
    if (const ButtonState* b = find_button(name)) return b->up;
    warn_unknown("button", name);
    return false;
}

void Input::define_button(const std::string& name, ButtonBinding binding) {
    for (ButtonState& b : buttons_) {
        if (b.name == name) {
            b.binding = std::move(binding);
            return;
        }
    }
    // A new button starts neither held nor down. Growing the vector may move its elements, so
    // pointers from find_button must not be kept across a definition.
    buttons_.push_back({name, std::move(binding)});
}

bool Input::has_button(std::string_view name) const { return find_button(name) != nullptr; }

const Input::AxisState* Input::find_axis(std::string_view name) const {
    for (const AxisState& a : axes_)
        if (a.name == name) return &a;
    return nullptr;
}

const Input::ButtonState* Input::find_button(std::string_view name) const {
    for (const ButtonState& b : buttons_)
        if (b.name == name) return &b;
    return nullptr;
}

void Input::warn_unknown(std::string_view kind, std::string_view name) const {
    // Once per name: an unknown name read every frame would flood the log.
    std::string key = std::string(kind) + ":" + std::string(name);
    // The key includes the kind, so an axis and a button with the same missing name are each
    // reported once.
    if (warned_.count(key)) return;
    warned_.insert(key);
    const char* reads = kind == "axis" ? "0" : "not held";
    log::error("input: no " + std::string(kind) + " named '" + log::sample(name) + "'; it reads as " + reads +
               ". Define it with Input::define_" + std::string(kind) + " first");
}

}  // namespace quellmir::platform::input
