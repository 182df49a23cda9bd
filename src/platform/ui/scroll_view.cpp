/*
 * Scrolls a content object inside a viewport by keeping an offset in canvas units. Drag and wheel
 * events only change that offset; sync_visuals() later clamps it against the current sizes and
 * moves the content, so input takes effect with the next layout pass. That pass also stores the
 * pixel conversion that on_drag() uses.
 */
#include "platform/ui/scroll_view.h"

#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "platform/ui/rect.h"

namespace quellmir::platform::ui {

Vec2 ScrollView::max_offset(Vec2 screen_px) const {
    Object* vp = viewport ? viewport.get() : &object();
    Object* c = content.get();
    if (!c) return {0, 0};
    Rect v = canvas_rect(*vp, screen_px);
    // Measures the content as if it sat directly in the viewport. Content 500 high in a view of
    // 200 can move 300; smaller content cannot move.
    Vec2 csize = rect_of(*c).rect_in(v).size();
    return glm::max(csize - v.size(), Vec2(0, 0));
}

float ScrollView::vertical_normalized_position(Vec2 screen_px) const {
    float m = max_offset(screen_px).y;
    // An offset of 75 out of 300 reads as 0.75, and content that fits reads as 1.
    return m > 0 ? 1.0f - glm::clamp(offset.y / m, 0.0f, 1.0f) : 1.0f;
}

void ScrollView::set_vertical_normalized_position(float p, Vec2 screen_px) {
    offset.y = (1.0f - glm::clamp(p, 0.0f, 1.0f)) * max_offset(screen_px).y;
    sync_visuals(screen_px);
}

void ScrollView::sync_visuals(Vec2 screen_px) {
    Object* c = content.get();
    if (!c) return;
    Vec2 m = max_offset(screen_px);
    offset = glm::clamp(offset, Vec2(0, 0), m);
    if (!vertical) offset.y = 0;
    if (!horizontal) offset.x = 0;
    auto& t = rect_of(*c);
    // Keep the content's own width rule (it usually stretches across); pin its top left.
    t.anchor_min.y = t.anchor_max.y = 1;
    t.pivot = {0, 1};
    t.anchored_position = {-offset.x, offset.y};
    if (Canvas* root = root_canvas(object())) {
        float s = root->scale_factor(screen_px);
        drag_scale_ = s > 0 ? 1.0f / s : 1.0f;
    }
}

uint32_t ScrollView::handled_events() const { return kBeginDrag | kDrag | kEndDrag | kScroll; }

void ScrollView::on_drag(PointerEventData& e) {
    // Dragging up moves the content up, showing what lies below.
    offset.x -= e.delta.x * drag_scale_;
    offset.y += e.delta.y * drag_scale_;
}

void ScrollView::on_scroll(PointerEventData& e) {
    // A wheel turned away from the user shows what lies above.
    offset.y -= e.scroll * scroll_sensitivity;
    // The lower limit needs no sizes; the upper one waits for sync_visuals().
    if (offset.y < 0) offset.y = 0;
}

void ScrollView::on_enable() { runtime().service<EventSystem>().add(this); }
void ScrollView::on_disable() {
    if (auto* es = runtime().find_service<EventSystem>()) es->remove(this);
}

}  // namespace quellmir::platform::ui
