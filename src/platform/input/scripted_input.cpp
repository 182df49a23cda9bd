/*
 * Simulates an input device from method calls made between ticks. The calls edit state_ and the
 * list of fingers, and poll copies both into the snapshot, then clears what lasts a single tick.
 * Held keys, buttons, axes and the pointer stay until changed, while each finger steps through its
 * phases one poll at a time.
 */
#include "platform/input/scripted_input.h"

#include <algorithm>

#include "platform/log/log.h"

namespace quellmir::platform::input {

void ScriptedInput::press(Key k) {
    // Pressing a key that is already held is not a new press, so no tap is recorded. A release
    // followed by a press before the next poll does record one, and Input then reports both edges.
    if (!state_.keys[key_index(k)]) state_.keys_tapped.set(key_index(k));
    state_.keys.set(key_index(k));
}
void ScriptedInput::release(Key k) { state_.keys.reset(key_index(k)); }
void ScriptedInput::tap(Key k) {
    // Unlike press, this marks the tap even when the key is held, and it leaves the key up.
    state_.keys_tapped.set(key_index(k));
    state_.keys.reset(key_index(k));
}

void ScriptedInput::press(MouseButton b) {
    auto i = static_cast<size_t>(b);
    if (!state_.mouse[i]) state_.mouse_tapped.set(i);
    state_.mouse.set(i);
}
void ScriptedInput::release(MouseButton b) { state_.mouse.reset(static_cast<size_t>(b)); }
void ScriptedInput::click(MouseButton b) {
    state_.mouse_tapped.set(static_cast<size_t>(b));
    state_.mouse.reset(static_cast<size_t>(b));
}

// Axes, the pointer, touches and taps waiting for the next poll are left as they are. Named
// buttons are set to false, not erased, so the device goes on reporting them.
void ScriptedInput::release_all() {
    state_.keys.reset();
    state_.mouse.reset();
    for (auto& [name, held] : state_.buttons) held = false;
}

void ScriptedInput::set_axis(const std::string& name, float value) { state_.axes[name] = value; }
void ScriptedInput::clear_axis(const std::string& name) { state_.axes.erase(name); }
void ScriptedInput::set_button(const std::string& name, bool held) { state_.buttons[name] = held; }

void ScriptedInput::move_pointer(Vec2 position) { state_.pointer = position; }
void ScriptedInput::remove_pointer() { state_.pointer.reset(); }
void ScriptedInput::scroll(float notches) { state_.scroll += notches; }

// Skips fingers whose end is still waiting to be reported, so an id can go down again straight
// after touch_up, as a second entry beside the old one. The pointer is valid only until fingers_
// changes size.
ScriptedInput::Finger* ScriptedInput::finger(int id) {
    for (Finger& f : fingers_)
        if (f.id == id && !f.ending) return &f;
    return nullptr;
}

void ScriptedInput::touch_down(int id, Vec2 position) {
    if (finger(id)) {
        log::error("input: scripted touch " + std::to_string(id) + " is already down; moved it instead");
        touch_move(id, position);
        return;
    }
    fingers_.push_back({id, position});
}

void ScriptedInput::touch_move(int id, Vec2 position) {
    Finger* f = finger(id);
    if (!f) {
        log::error("input: scripted touch " + std::to_string(id) + " is not down; touch_down it first");
        return;
    }
    // Movement back to the start within one tick still counts as moved; a call with the same
    // position does not.
    if (f->position != position) f->moved = true;
    f->position = position;
}

void ScriptedInput::end_touch(int id, TouchPhase phase) {
    Finger* f = finger(id);
    if (!f) {
        log::error("input: scripted touch " + std::to_string(id) + " is not down; touch_down it first");
        return;
    }
    // The finger stays in the list, as only poll may remove it once the end has been reported.
    f->ending = true;
    f->end_phase = phase;
}

void ScriptedInput::touch_up(int id) { end_touch(id, TouchPhase::Ended); }
void ScriptedInput::touch_cancel(int id) { end_touch(id, TouchPhase::Canceled); }

void ScriptedInput::poll(InputSnapshot& out) {
    out = state_;
    out.touches.clear();
    for (Finger& f : fingers_) {
        TouchPhase phase;
        // Began comes before the ending test, so a touch that goes down and up before one poll
        // still shows both phases. It carries the latest position, including moves made before
        // that poll.
        if (!f.began_reported) {
            phase = TouchPhase::Began;
            f.began_reported = true;
        } else if (f.ending) {
            phase = f.end_phase;
            f.gone = true;
        } else {
            phase = f.moved ? TouchPhase::Moved : TouchPhase::Stationary;
        }
        f.moved = false;
        out.touches.push_back({f.id, f.position, phase});
    }
    // A finger whose end was just reported is gone; one that began and ended before this poll
    // reports Began now and its end at the next poll.
    fingers_.erase(std::remove_if(fingers_.begin(), fingers_.end(), [](const Finger& f) { return f.gone; }),
                   fingers_.end());
    // Clearing happens after the copy into out, so each tap and scroll step reaches exactly one
    // poll.
    state_.keys_tapped.reset();
    state_.mouse_tapped.reset();
    state_.scroll = 0;
}

}  // namespace quellmir::platform::input
