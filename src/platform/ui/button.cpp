/*
 * Runs a button's click handlers and turns the flags set by its pointer events into a state and a
 * tint.
 */
#include "platform/ui/button.h"

#include "platform/scene/object.h"

namespace quellmir::platform::ui {

void Button::press() {
    if (!interactable || !is_live()) return;
    // A handler may add or clear handlers; run the ones present when the press came.
    auto handlers = on_click;
    for (auto& h : handlers)
        if (h) h();
}

Button::State Button::state() const {
    // The order is a ranking: a held button is usually hovered too, and must show as Pressed.
    if (!interactable) return State::Disabled;
    if (pressed_) return State::Pressed;
    if (hovered_) return State::Highlighted;
    return State::Normal;
}

Vec4 Button::tint() const {
    switch (state()) {
        case State::Normal: return normal_color;
        case State::Highlighted: return highlighted_color;
        case State::Pressed: return pressed_color;
        case State::Disabled: return disabled_color;
    }
    return normal_color;
}

// Dispatch skips events missing from this mask, even if the handler is overridden.
uint32_t Button::handled_events() const {
    return kPointerEnter | kPointerExit | kPointerDown | kPointerUp | kPointerClick;
}

}  // namespace quellmir::platform::ui
