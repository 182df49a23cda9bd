#pragma once
// A device that tests and automation drive frame by frame: what is pressed, moved or touched
// before a tick is what that tick's input reads.
//
//   auto& dev = rt.service<input::Input>().use_scripted();
//   dev.press(Key::W);  rt.tick(1.0 / 60);   // Vertical 1, key_down(W) in this tick only
//   dev.release(Key::W); rt.tick(1.0 / 60);  // key_up(W)
#include <string>
#include <vector>

#include "platform/input/backend.h"

namespace quellmir::platform::input {

class ScriptedInput : public InputBackend {
public:
    void press(Key k);
    void release(Key k);
    // Down and up between two ticks: the next tick reads it as went down and released.
    void tap(Key k);
    void press(MouseButton b);
    void release(MouseButton b);
    void click(MouseButton b);
    void release_all();  // keys, mouse buttons and named buttons

    // Device-named axes and buttons (a gamepad stick, an on-screen button).
    void set_axis(const std::string& name, float value);
    void clear_axis(const std::string& name);
    void set_button(const std::string& name, bool held);

    void move_pointer(Vec2 position);
    void remove_pointer();
    void scroll(float notches);  // adds up until the next tick

    // Touches by id: Began in the next tick, then Moved or Stationary, then Ended (or Canceled)
    // once, in the tick after the last change, even when all of it happened before one tick.
    void touch_down(int id, Vec2 position);
    void touch_move(int id, Vec2 position);
    void touch_up(int id);
    void touch_cancel(int id);

    void poll(InputSnapshot& out) override;

private:
    struct Finger {
        int id;
        Vec2 position;
        bool began_reported = false;
        bool moved = false;
        bool ending = false;
        bool gone = false;  // its end was reported
        TouchPhase end_phase = TouchPhase::Ended;
    };
    Finger* finger(int id);
    void end_touch(int id, TouchPhase phase);

    InputSnapshot state_;  // held states persist; taps and scroll clear at each poll
    std::vector<Finger> fingers_;
};

}  // namespace quellmir::platform::input
