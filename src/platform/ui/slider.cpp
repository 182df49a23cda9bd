/*
 * Keeps a level between 0 and 1 and shows it by moving the anchors of a fill and a handle. Pointer
 * presses and drags go through follow(), which turns the pointer's place along the bar into a
 * value and passes it to set_value().
 */
#include "platform/ui/slider.h"

#include <cmath>

#include "platform/log/log.h"
#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "platform/ui/rect.h"

namespace quellmir::platform::ui {

void Slider::set_value_without_notify(float v) {
    if (std::isnan(v)) {
        log::error("ui: slider '" + object().name + "' refused a value that is not a number");
        return;
    }
    value = glm::clamp(v, 0.0f, 1.0f);
}

void Slider::set_value(float v) {
    float before = value;
    set_value_without_notify(v);
    // Compares after clamping, so setting 1.5 on a slider already at 1 runs no handler.
    if (value == before) return;
    // Loops over a copy, so a handler may add or remove handlers meanwhile.
    auto handlers = on_value_changed;
    for (auto& h : handlers)
        if (h) h(value);
}

void Slider::sync_visuals() {
    // A value written directly may be anything; show it clamped without changing the field.
    float v = std::isnan(value) ? 0.0f : glm::clamp(value, 0.0f, 1.0f);
    if (Object* f = fill.get()) {
        auto& t = rect_of(*f);
        t.anchor_min = {0, 0};
        // The anchor carries the value, so the fill follows the slider's width without a size of
        // its own.
        t.anchor_max = {v, 1};
        t.anchored_position = {0, 0};
        t.size_delta = {0, 0};
        t.pivot = {0, 0.5f};
    }
    if (Object* h = handle.get()) {
        auto& t = rect_of(*h);
        t.anchor_min = {v, 0};
        t.anchor_max = {v, 1};
        t.anchored_position = {0, 0};
        t.size_delta.y = 0;
    }
}

uint32_t Slider::handled_events() const {
    // A fixed bar lets events through to what lies behind it.
    return draggable ? (kPointerDown | kBeginDrag | kDrag | kEndDrag) : 0u;
}

void Slider::follow(const PointerEventData& e) {
    if (!interactable || !draggable) return;
    auto* es = runtime().find_service<EventSystem>();
    if (!es) return;
    auto r = screen_rect(object(), es->screen_size());
    if (!r || r->width() <= 0) return;
    // A bar starting at pixel 100 and 200 wide gives 0.25 for a pointer at 150; positions past the
    // ends are clamped by set_value().
    set_value((e.position.x - r->min.x) / r->width());
}

void Slider::on_enable() { runtime().service<EventSystem>().add(this); }
void Slider::on_disable() {
    if (auto* es = runtime().find_service<EventSystem>()) es->remove(this);
}

}  // namespace quellmir::platform::ui
