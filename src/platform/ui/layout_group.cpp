/*
 * Positions the children of a container by rewriting their RectTransforms. Each arrange() measures
 * the container, collects the children that take part together with their sizes, then walks them
 * in child order and hands a running offset from the top left corner to place(). With fit_content
 * the total is written back as the container's own size at the end. Groups join the EventSystem
 * while enabled, which is how the layout pass gets to them.
 */
#include "platform/ui/layout_group.h"

#include <cmath>
#include <vector>

#include "platform/scene/runtime.h"
#include "platform/ui/event_system.h"
#include "platform/ui/rect.h"

namespace quellmir::platform::ui {
namespace {

struct Placed {
    RectTransform* t;
    Vec2 size;  // current size in canvas units
};

// Children that take a place: active in themselves, not leaving, not opted out.
std::vector<Placed> layout_children(Object& container, const Rect& r) {
    std::vector<Placed> out;
    for (Object* c : container.children()) {
        if (!c->active_self() || c->is_destroying()) continue;
        RectTransform* t = c->get<RectTransform>();
        if (!t || t->ignore_layout) continue;
        // Measured before any child is moved, so a child with spread anchors reports its stretched
        // size here until place() pins it.
        out.push_back({t, t->rect_in(r).size()});
    }
    return out;
}

// Puts a child's top left at (x, y) below and right of the container's top left.
void place(RectTransform& t, float x, float y, Vec2 size) {
    // Joined anchors have no span, so size_delta is the whole size. +y is up, hence the minus: a
    // 100 by 40 child with a centred pivot at x 10, y 20 gets (60, -40).
    t.anchor_min = t.anchor_max = {0, 1};
    t.size_delta = size;
    t.anchored_position = {x + t.pivot.x * size.x, -(y + (1 - t.pivot.y) * size.y)};
}

// Sets the container's height (fit_content) whatever its vertical anchors.
void fit_height(Object& container, float height, Vec2 screen_px) {
    auto& t = rect_of(container);
    Rect parent = container.parent() ? canvas_rect(*container.parent(), screen_px) : Rect{};
    // rect_in() adds size_delta to the anchors' span, so the span comes off first: height 300 with
    // anchors 0 and 1 in a parent 200 high stores 100.
    t.size_delta.y = height - (t.anchor_max.y - t.anchor_min.y) * parent.height();
}

void fit_width(Object& container, float width, Vec2 screen_px) {
    auto& t = rect_of(container);
    Rect parent = container.parent() ? canvas_rect(*container.parent(), screen_px) : Rect{};
    t.size_delta.x = width - (t.anchor_max.x - t.anchor_min.x) * parent.width();
}

}  // namespace

void LayoutGroup::on_enable() { runtime().service<EventSystem>().add(this); }
void LayoutGroup::on_disable() {
    if (auto* es = runtime().find_service<EventSystem>()) es->remove(this);
}

void VerticalLayoutGroup::arrange(Vec2 screen_px) {
    Rect r = canvas_rect(object(), screen_px);
    auto kids = layout_children(object(), r);
    float y = padding.top;
    float inner_w = r.width() - padding.left - padding.right;
    for (size_t i = 0; i < kids.size(); ++i) {
        Vec2 size = kids[i].size;
        if (control_child_width) size.x = inner_w;
        place(*kids[i].t, padding.left, y, size);
        // Spacing goes between children only: top padding 10, heights 20 and 30 and spacing 5 end
        // at 65.
        y += size.y + (i + 1 < kids.size() ? spacing : 0);
    }
    if (fit_content) fit_height(object(), y + padding.bottom, screen_px);
}

void HorizontalLayoutGroup::arrange(Vec2 screen_px) {
    Rect r = canvas_rect(object(), screen_px);
    auto kids = layout_children(object(), r);
    float x = padding.left;
    float inner_h = r.height() - padding.top - padding.bottom;
    for (size_t i = 0; i < kids.size(); ++i) {
        Vec2 size = kids[i].size;
        if (control_child_height) size.y = inner_h;
        place(*kids[i].t, x, padding.top, size);
        x += size.x + (i + 1 < kids.size() ? spacing : 0);
    }
    if (fit_content) fit_width(object(), x + padding.right, screen_px);
}

void GridLayoutGroup::arrange(Vec2 screen_px) {
    Rect r = canvas_rect(object(), screen_px);
    auto kids = layout_children(object(), r);
    int cols = columns;
    if (cols <= 0) {
        // The last cell needs no spacing after it, so one is added to make whole steps: width 320
        // without padding, cells of 100 and spacing 10 give 330 / 110 = 3. The small term below
        // keeps rounding from losing a column.
        float inner = r.width() - padding.left - padding.right + spacing.x;
        float step = cell_size.x + spacing.x;
        cols = step > 0 ? static_cast<int>(std::floor(inner / step + 1e-4f)) : 1;
        if (cols < 1) cols = 1;
    }
    for (size_t i = 0; i < kids.size(); ++i) {
        int col = static_cast<int>(i) % cols;
        int row = static_cast<int>(i) / cols;
        place(*kids[i].t, padding.left + col * (cell_size.x + spacing.x),
              padding.top + row * (cell_size.y + spacing.y), cell_size);
    }
    if (fit_content) {
        // Rounds up: 7 children in 3 columns give (7 + 2) / 3 = 3 rows, and no children give 0.
        int rows =
            static_cast<int>((kids.size() + static_cast<size_t>(cols) - 1) / static_cast<size_t>(cols));
        float h = padding.top + padding.bottom + rows * cell_size.y + (rows > 1 ? (rows - 1) * spacing.y : 0);
        fit_height(object(), h, screen_px);
    }
}

}  // namespace quellmir::platform::ui
