#pragma once
// A viewport onto a taller (or wider) content. The content is anchored to the viewport's top
// left; `offset` moves it (y > 0 scrolls down, showing later rows), clamped so the content
// never leaves a gap at its own top or bottom. Drag and wheel scroll it.
#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/ui/events.h"

namespace quellmir::platform::ui {

class ScrollView : public scene::Component, public PointerHandler {
public:
    scene::ObjectRef content;   // holds the rows (usually with a layout group that fits them)
    scene::ObjectRef viewport;  // clips the content; none: the scroll view's own object
    bool vertical = true;
    bool horizontal = false;
    float scroll_sensitivity = 30;  // canvas units per wheel notch
    Vec2 offset{0, 0};

    // 1 shows the top of the content, 0 the bottom.
    float vertical_normalized_position(Vec2 screen_px) const;
    void set_vertical_normalized_position(float p, Vec2 screen_px);

    // Clamps the offset and moves the content; the layout pass calls it every frame.
    void sync_visuals(Vec2 screen_px);

    uint32_t handled_events() const override;
    void on_begin_drag(PointerEventData&) override {}
    void on_drag(PointerEventData& e) override;
    void on_scroll(PointerEventData& e) override;
    void on_enable() override;
    void on_disable() override;

private:
    Vec2 max_offset(Vec2 screen_px) const;
    float drag_scale_ = 1;  // canvas units per pixel, from the last layout pass
};

}  // namespace quellmir::platform::ui
