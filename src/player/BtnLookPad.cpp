/*
 * Pointer events record positions, and each physics step turns the change into a speed that
 * LookInput scales to the frame's length.
 */
#include "player/BtnLookPad.h"

#include "platform/scene/runtime.h"

namespace quellmir {

namespace ui = platform::ui;

BtnLookPad* BtnLookPad::In() { return platform::scene::instance<BtnLookPad>(); }

void BtnLookPad::on_create() { runtime().set_instance(this); }

Vec2 BtnLookPad::LookInput() const { return touchInput * runtime().delta_time(); }

void BtnLookPad::on_physics_step() {
    // Moving 12 pixels in a 0.02 s step gives 600; a 0.01 s frame then reads 6.
    touchInput = (dragInput - prevDelta) / runtime().fixed_step();
    prevDelta = dragInput;
}

uint32_t BtnLookPad::handled_events() const { return ui::kPointerDown | ui::kDrag | ui::kEndDrag; }

void BtnLookPad::on_pointer_down(ui::PointerEventData& e) {
    isPressed = true;
    // Both start at the finger; otherwise the jump from the previous touch would count as
    // movement.
    prevDelta = e.position;
    dragInput = e.position;
}

void BtnLookPad::on_drag(ui::PointerEventData& e) { dragInput = e.position; }

void BtnLookPad::on_end_drag(ui::PointerEventData&) {
    touchInput = {0, 0};
    isPressed = false;
}

}  // namespace quellmir
