#pragma once
// An on-screen joystick: a round base widget that the first finger (or the mouse) pressing
// it drags. Its axes are the finger's offset from the base's centre over the base's radius,
// kept inside the unit circle, so the distance from the centre runs from 0 to 1. Other
// fingers pressing the same base are ignored, and two joysticks follow two fingers.
#include <string>

#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/events.h"

namespace quellmir::platform::controls {

class Joystick : public scene::Component, public ui::PointerHandler {
public:
    std::string control_name;  // "Move", "Atk"
    scene::ObjectRef knob;     // a child widget shown where the finger pushes
    float dead_zone = 0;       // distances below this read as no push at all

    Vec2 axes() const { return axes_; }
    float horizontal() const { return axes_.x; }
    float vertical() const { return axes_.y; }
    float distance() const;  // 0 to 1
    bool touched() const { return touched_; }

    uint32_t handled_events() const override;
    bool use_drag_threshold() const override { return false; }
    void on_pointer_down(ui::PointerEventData& e) override;
    void on_drag(ui::PointerEventData& e) override;
    void on_pointer_up(ui::PointerEventData& e) override;
    void on_end_drag(ui::PointerEventData& e) override;
    void on_disable() override { reset(); }

private:
    void follow(Vec2 screen_point);
    void reset();

    bool touched_ = false;
    int pointer_ = 0;
    Vec2 axes_{0, 0};
};

}  // namespace quellmir::platform::controls
