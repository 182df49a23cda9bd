#pragma once
// The touch area of the HUD that turns the camera on touch devices: it turns a finger's drag
// into a look input per frame for the camera rig. One per scene, read through In().
#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/events.h"

namespace quellmir {

class BtnLookPad : public platform::scene::Component, public platform::ui::PointerHandler {
public:
    Vec2 touchInput{0, 0};  // drag speed, screen pixels per second
    Vec2 prevDelta{0, 0};   // the pointer position at the previous physics step
    Vec2 dragInput{0, 0};   // the latest pointer position
    bool isPressed = false;
    platform::scene::Ref<platform::ui::EventTrigger> eventTrigger;  // authored; nothing reads it
    platform::scene::ObjectRef canvasGroup;                         // authored; nothing reads it

    static BtnLookPad* In();

    // The pointer movement of this frame, in pixels.
    Vec2 LookInput() const;
    bool IsPressed() const { return isPressed; }

    void on_create() override;
    void on_physics_step() override;

    // A drag starts only past the usual threshold: a tap is no drag, so it never turns.
    uint32_t handled_events() const override;
    void on_pointer_down(platform::ui::PointerEventData& e) override;
    void on_drag(platform::ui::PointerEventData& e) override;
    void on_end_drag(platform::ui::PointerEventData& e) override;
};

}  // namespace quellmir
