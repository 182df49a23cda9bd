#pragma once
// A pressable widget. Press handlers are added in code; a click (press and release over the
// button) runs them in the order they were added, only while the button is interactable.
#include <functional>
#include <vector>

#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/ui/events.h"

namespace quellmir::platform::ui {

class Button : public scene::Component, public PointerHandler {
public:
    enum class State { Normal, Highlighted, Pressed, Disabled };

    bool interactable = true;
    std::vector<std::function<void()>> on_click;
    // Tints the renderer multiplies into the image on the button's own object, by state.
    Vec4 normal_color{1, 1, 1, 1};
    Vec4 highlighted_color{0.96f, 0.96f, 0.96f, 1};
    Vec4 pressed_color{0.78f, 0.78f, 0.78f, 1};
    Vec4 disabled_color{0.78f, 0.78f, 0.78f, 0.5f};

    void add_listener(std::function<void()> fn) { on_click.push_back(std::move(fn)); }
    void remove_all_listeners() { on_click.clear(); }
    // Runs the handlers as a click would: only when live and interactable.
    void press();

    State state() const;
    Vec4 tint() const;

    uint32_t handled_events() const override;
    void on_pointer_enter(PointerEventData&) override { hovered_ = true; }
    void on_pointer_exit(PointerEventData&) override { hovered_ = false; }
    void on_pointer_down(PointerEventData&) override { pressed_ = true; }
    void on_pointer_up(PointerEventData&) override { pressed_ = false; }
    void on_pointer_click(PointerEventData&) override { press(); }
    void on_disable() override { hovered_ = pressed_ = false; }

private:
    bool hovered_ = false;
    bool pressed_ = false;
};

}  // namespace quellmir::platform::ui
