#pragma once
// A bar with a value from 0 to 1, filled from the left. Code writes `value` directly to show
// a level (health bars); set_value also runs the value-changed handlers, and so does a drag
// by the user when the slider is draggable.
#include <functional>
#include <vector>

#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/events.h"

namespace quellmir::platform::ui {

class Slider : public scene::Component, public PointerHandler {
public:
    float value = 0;  // 0 to 1
    bool interactable = true;
    bool draggable = false;   // the user may move it by pointer
    scene::ObjectRef fill;    // stretched from the left edge to `value` of the slider's width
    scene::ObjectRef handle;  // placed at `value` along the width
    std::vector<std::function<void(float)>> on_value_changed;

    // Clamps to [0, 1]; runs the handlers when the value changes. Not-a-number is refused.
    void set_value(float v);
    void set_value_without_notify(float v);

    // Puts fill and handle where `value` says; the layout pass calls it every frame.
    void sync_visuals();

    uint32_t handled_events() const override;
    bool use_drag_threshold() const override { return false; }
    void on_pointer_down(PointerEventData& e) override { follow(e); }
    void on_drag(PointerEventData& e) override { follow(e); }
    void on_enable() override;
    void on_disable() override;

private:
    void follow(const PointerEventData& e);
};

}  // namespace quellmir::platform::ui
