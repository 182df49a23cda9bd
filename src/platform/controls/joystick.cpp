/*
 * Turns the events of one pointer into axes and moves the knob to match. A press claims the
 * pointer id, drags and releases count only for that id, and a release, the end of the drag or
 * disabling gives up the claim and recentres the knob.
 */
#include "platform/controls/joystick.h"

#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "platform/ui/rect.h"

namespace quellmir::platform::controls {

// Rounding can leave a shortened vector slightly longer than 1.
float Joystick::distance() const { return glm::min(glm::length(axes_), 1.0f); }

uint32_t Joystick::handled_events() const {
    return ui::kPointerDown | ui::kPointerUp | ui::kBeginDrag | ui::kDrag | ui::kEndDrag;
}

void Joystick::on_pointer_down(ui::PointerEventData& e) {
    if (touched_) return;  // a second finger on the same base does not take it over
    touched_ = true;
    pointer_ = e.pointer_id;
    follow(e.position);
}

void Joystick::on_drag(ui::PointerEventData& e) {
    if (touched_ && e.pointer_id == pointer_) follow(e.position);
}

void Joystick::on_pointer_up(ui::PointerEventData& e) {
    if (touched_ && e.pointer_id == pointer_) reset();
}

void Joystick::on_end_drag(ui::PointerEventData& e) {
    if (touched_ && e.pointer_id == pointer_) reset();
}

void Joystick::follow(Vec2 p) {
    Vec2 screen = runtime().service<ui::EventSystem>().screen_size();
    auto r = ui::screen_rect(object(), screen);
    if (!r) return;
    float radius = 0.5f * glm::min(r->width(), r->height());
    if (radius <= 0) return;
    // With a radius of 100, a finger 150 to the right gives (1.5, 0), which is cut to (1, 0).
    Vec2 v = (p - r->center()) / radius;
    float len = glm::length(v);
    if (len > 1) v /= len;
    // Nothing is rescaled: with a dead zone of 0.2, a push of 0.3 still reads 0.3. The knob uses v
    // and moves even inside the zone.
    axes_ = len < dead_zone ? Vec2(0, 0) : v;
    if (Object* k = knob.get()) {
        ui::Rect cr = ui::canvas_rect(object(), screen);
        auto& t = ui::rect_of(*k);
        t.anchor_min = t.anchor_max = {0.5f, 0.5f};
        t.anchored_position = v * (0.5f * glm::min(cr.width(), cr.height()));
    }
}

void Joystick::reset() {
    touched_ = false;
    axes_ = {0, 0};
    if (Object* k = knob.get()) ui::rect_of(*k).anchored_position = {0, 0};
}

}  // namespace quellmir::platform::controls
