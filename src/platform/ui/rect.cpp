/*
 * Computes where widgets lie, from anchors, pivots and sizes to rectangles in canvas units, pixels
 * or world space. canvas_rect() is the centre of it: it finds the outermost canvas, takes that
 * canvas's own rectangle and applies rect_in() level by level down to the widget. The screen and
 * world functions convert its result with the canvas's scale. Nothing is cached, so a changed
 * transform shows in the next call.
 */
#include "platform/ui/rect.h"

#include <cmath>

#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"

namespace quellmir::platform::ui {

Rect Rect::intersect(const Rect& o) const {
    Rect r{glm::max(min, o.min), glm::min(max, o.max)};
    if (r.max.x < r.min.x) r.max.x = r.min.x;
    if (r.max.y < r.min.y) r.max.y = r.min.y;
    return r;
}

void RectTransform::set_fixed(Vec2 anchor, Vec2 pivot_, Vec2 position, Vec2 size) {
    anchor_min = anchor_max = anchor;
    pivot = pivot_;
    anchored_position = position;
    size_delta = size;
}

void RectTransform::set_stretch(Vec2 anchor_min_, Vec2 anchor_max_, Vec2 offset_min, Vec2 offset_max) {
    anchor_min = anchor_min_;
    anchor_max = anchor_max_;
    // Offsets are the distances of the edges from their anchors; keep the pivot where it is.
    size_delta = offset_max - offset_min;
    // With this position the pivot terms in rect_in() cancel out, and the lower left corner lands
    // at its anchor plus offset_min for any pivot.
    anchored_position = offset_min + size_delta * pivot;
}

Rect RectTransform::rect_in(const Rect& parent) const {
    Vec2 psize = parent.size();
    Vec2 amin = parent.min + anchor_min * psize;
    Vec2 amax = parent.min + anchor_max * psize;
    Vec2 size = (amax - amin) + size_delta;
    // The pivot counts twice, as a fraction of the anchors' span here and of the widget's own size
    // below. Parent 0..200, anchors 0 and 1, pivot 0.5 and size_delta -20 give size 180 around
    // 100, so 10..190.
    Vec2 pivot_at = amin + (amax - amin) * pivot + anchored_position;
    Rect r;
    r.min = pivot_at - pivot * size;
    r.max = r.min + size;
    return r;
}

float Canvas::scale_factor(Vec2 screen_px) const {
    if (render_mode == RenderMode::WorldSpace) return 1;
    // Keeps zero and negative sizes away from the logarithms; written as a negated test, it
    // catches not-a-number too.
    if (!(reference_resolution.x > 0 && reference_resolution.y > 0) || !(screen_px.x > 0 && screen_px.y > 0))
        return 1;
    // Blending in log space makes a screen twice as wide and half as high come out at scale 1
    // with an even match, instead of favouring either side.
    float lw = std::log2(screen_px.x / reference_resolution.x);
    float lh = std::log2(screen_px.y / reference_resolution.y);
    float m = glm::clamp(match_width_or_height, 0.0f, 1.0f);
    // A 1920 by 1080 screen against 1280 by 720 has the ratio 1.5 both ways, so the result is 1.5
    // for any match.
    return std::exp2(lw + (lh - lw) * m);
}

void Canvas::on_enable() { runtime().service<EventSystem>().add(this); }
void Canvas::on_disable() {
    if (auto* es = runtime().find_service<EventSystem>()) es->remove(this);
}

Canvas* root_canvas(const Object& widget) {
    // Overwritten at each canvas on the way up, so the outermost one wins and nested canvases do
    // not start units of their own.
    Canvas* found = nullptr;
    for (const Object* o = &widget; o; o = o->parent())
        if (auto* c = o->get<Canvas>()) found = c;
    return found;
}

namespace {

// The rectangle of a root canvas in its own units.
Rect root_rect(const Canvas& c, Vec2 screen_px) {
    if (c.render_mode == RenderMode::ScreenSpace) {
        float s = c.scale_factor(screen_px);
        return Rect{{0, 0}, screen_px / s};
    }
    Vec2 size{100, 100}, pivot{0.5f, 0.5f};
    if (auto* rt = c.object().get<RectTransform>()) {
        size = rt->size_delta;
        pivot = rt->pivot;
    }
    // Puts the origin at the pivot: size 100 with pivot 0.5 spans -50..50.
    return Rect{-pivot * size, (Vec2(1) - pivot) * size};
}

}  // namespace

Rect canvas_rect(const Object& widget, Vec2 screen_px) {
    Canvas* root = root_canvas(widget);
    if (!root) return Rect{};
    // Walk up to the root, then apply each RectTransform on the way down.
    std::vector<const Object*> chain;
    // The root's own object stays out of the chain, because root_rect() already accounts for it.
    for (const Object* o = &widget; o && o != &root->object(); o = o->parent()) chain.push_back(o);
    Rect r = root_rect(*root, screen_px);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (auto* t = (*it)->get<RectTransform>()) r = t->rect_in(r);
    return r;
}

std::optional<Rect> screen_rect(const Object& widget, Vec2 screen_px) {
    Canvas* root = root_canvas(widget);
    if (!root || root->render_mode != RenderMode::ScreenSpace) return std::nullopt;
    Rect r = canvas_rect(widget, screen_px);
    float s = root->scale_factor(screen_px);
    return Rect{r.min * s, r.max * s};
}

std::array<Vec3, 4> world_corners(const Object& widget) {
    Canvas* root = root_canvas(widget);
    if (!root) return {};
    // The screen size plays no part in a world-space canvas, so zeros will do.
    Rect r = canvas_rect(widget, {0, 0});
    float u = root->world_units_per_unit;
    const Object& co = root->object();
    auto at = [&](Vec2 p) { return co.transform_point(Vec3(-p.x * u, p.y * u, 0)); };
    return {at(r.min), at({r.min.x, r.max.y}), at(r.max), at({r.max.x, r.min.y})};
}

void set_screen_position(Object& widget, Vec2 screen_point_px, Vec2 screen_px) {
    Canvas* root = root_canvas(widget);
    if (!root || root->render_mode != RenderMode::ScreenSpace) return;
    // Must come before canvas_rect(): a transform added here changes the rectangle measured below.
    RectTransform& t = rect_of(widget);
    float s = root->scale_factor(screen_px);
    Rect r = canvas_rect(widget, screen_px);
    Vec2 pivot_now = r.min + r.size() * t.pivot;
    // Moves by the difference, so the anchors need not be known: at scale 2, a target x of 400 and
    // a pivot now at 150 give 200 - 150 = 50.
    t.anchored_position += screen_point_px / s - pivot_now;
}

RectTransform& rect_of(Object& widget) {
    if (auto* t = widget.get<RectTransform>()) return *t;
    return widget.add<RectTransform>();
}

}  // namespace quellmir::platform::ui
