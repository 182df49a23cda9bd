// The default source of the event system's input: the runtime's input service.
#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"

#include "platform/input/input.h"

namespace quellmir::platform::ui {

void prepare_input_service(Runtime& rt) { rt.service<input::Input>(); }

FrameInput read_input_service(Runtime& rt) {
    using input::Key;
    auto& in = rt.service<input::Input>();
    FrameInput f;
    // Without a pointer no mouse entry is added, so the list may hold touches alone or nothing.
    if (in.has_pointer()) {
        FrameInput::Pointer m;
        m.position = in.pointer_position();
        m.pressed = in.mouse_button(input::MouseButton::Left);
        // A button that went down this frame yet is no longer held was pressed and released
        // between two frames. Without this flag the click would be lost, since pressed is already
        // false.
        m.tapped = in.mouse_button_down(input::MouseButton::Left) && !m.pressed;
        f.pointers.push_back(m);
    }
    for (const auto& t : in.touches()) {
        // A touch that ended still gets an entry, with down false, so its release is reported.
        bool down = t.phase != input::TouchPhase::Ended && t.phase != input::TouchPhase::Canceled;
        f.pointers.push_back({t.id, t.position, down, t.phase == input::TouchPhase::Canceled, false});
    }
    f.scroll = in.scroll();
    // Characters from key presses, for devices without a text stream of their own (scripts).
    bool shift = in.key(Key::Shift);
    // Needs consecutive enumerators: with shift held, Key::C gives 'A' + 2 = 'C'. Letters pressed
    // in one frame come out in alphabetical order.
    for (int k = static_cast<int>(Key::A); k <= static_cast<int>(Key::Z); ++k)
        if (in.key_down(static_cast<Key>(k)))
            f.text += static_cast<char>((shift ? 'A' : 'a') + (k - static_cast<int>(Key::A)));
    for (int k = static_cast<int>(Key::Digit0); k <= static_cast<int>(Key::Digit9); ++k)
        if (in.key_down(static_cast<Key>(k)))
            f.text += static_cast<char>('0' + (k - static_cast<int>(Key::Digit0)));
    if (in.key_down(Key::Space)) f.text += ' ';
    f.backspace = in.key_down(Key::Backspace);
    f.submit = in.key_down(Key::Return);
    f.cancel = in.key_down(Key::Escape);
    return f;
}

}  // namespace quellmir::platform::ui
