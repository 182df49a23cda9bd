#pragma once
// Widget geometry. A widget is a scene object under a canvas with a RectTransform: anchors
// and pivot as fractions of the parent's rectangle, a position of the pivot relative to the
// anchors, and a size added to the anchors' span. All of it is in canvas units; a
// screen-space canvas turns canvas units into pixels by its scale factor (see Canvas), so a
// layout authored for the reference resolution holds on any screen.
//
// Screen coordinates are pixels with the origin at the bottom left and +y up, the same as the
// input service's pointer and touches.
#include <array>
#include <optional>

#include "platform/math.h"
#include "platform/scene/component.h"

namespace quellmir::platform::scene {
class Object;
class Runtime;
}  // namespace quellmir::platform::scene

namespace quellmir::platform::ui {

using scene::Object;
using scene::Runtime;

struct Rect {
    Vec2 min{0, 0};
    Vec2 max{0, 0};

    Vec2 size() const { return max - min; }
    Vec2 center() const { return (min + max) * 0.5f; }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    // Half-open on the right and top, so two widgets that share an edge never both take a point.
    bool contains(Vec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
    Rect intersect(const Rect& o) const;
    bool empty() const { return !(max.x > min.x && max.y > min.y); }
    bool operator==(const Rect&) const = default;
};

// Where a widget sits inside its parent's rectangle.
class RectTransform : public scene::Component {
public:
    Vec2 anchor_min{0.5f, 0.5f};
    Vec2 anchor_max{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchored_position{0, 0};  // pivot relative to the anchors' reference point
    Vec2 size_delta{100, 100};     // size minus the anchors' span
    bool ignore_layout = false;    // layout groups leave this child where it is

    // Anchors together at one point of the parent with a fixed size.
    void set_fixed(Vec2 anchor, Vec2 pivot_, Vec2 position, Vec2 size);
    // Anchors spread over the parent: the rectangle follows the parent's size, inset by margins.
    void set_stretch(Vec2 anchor_min_, Vec2 anchor_max_, Vec2 offset_min = {0, 0}, Vec2 offset_max = {0, 0});

    // The rectangle in the parent's canvas units, given the parent's rectangle.
    Rect rect_in(const Rect& parent) const;
};

enum class RenderMode { ScreenSpace, WorldSpace };

// The root of a widget tree. A screen-space canvas covers the whole screen; a world-space
// canvas is a flat panel in the scene at its object's pose (health bars, name plates).
class Canvas : public scene::Component {
public:
    RenderMode render_mode = RenderMode::ScreenSpace;
    // Screen space: the screen the layout was authored for, and how the scale follows a real
    // screen: 0 follows the width, 1 the height, in between blends them logarithmically.
    Vec2 reference_resolution{1280, 720};
    float match_width_or_height = 0.5f;
    int sort_order = 0;  // higher draws later, on top, and is hit first
    // World space: metres per canvas unit. The canvas rectangle comes from its RectTransform's
    // size_delta around its pivot.
    float world_units_per_unit = 0.01f;

    // Pixels per canvas unit on a screen of this size (screen space).
    float scale_factor(Vec2 screen_px) const;

    void on_enable() override;
    void on_disable() override;
};

// The root canvas of a widget (its outermost Canvas ancestor, itself included), or nullptr.
Canvas* root_canvas(const Object& widget);

// The widget's rectangle in its root canvas's units: for a screen-space canvas (0, 0) is the
// screen's bottom left; for a world-space canvas (0, 0) is the canvas object's own origin.
// An object between canvas and widget without a RectTransform takes its parent's rectangle.
// A widget under no canvas gets an empty rectangle.
Rect canvas_rect(const Object& widget, Vec2 screen_px);

// The widget's rectangle in screen pixels (origin bottom left, +y up); none for a widget of a
// world-space canvas or under no canvas. This is the one function the renderer needs to place
// screen widgets; ScreenWidgets below gives them all, in drawing order, in one pass.
std::optional<Rect> screen_rect(const Object& widget, Vec2 screen_px);

// The four corners of a world-space widget in world coordinates, in the order bottom left,
// top left, top right, bottom right as seen by a viewer in front of the canvas. The canvas
// faces along its object's forward (+Z), and canvas x runs toward the object's -X, so a canvas
// whose object looks at the camera reads the right way round.
std::array<Vec3, 4> world_corners(const Object& widget);

// Moves a screen-space widget so that its pivot lands on a screen point, whatever its anchors.
void set_screen_position(Object& widget, Vec2 screen_point_px, Vec2 screen_px);

// The RectTransform of a widget, added when missing.
RectTransform& rect_of(Object& widget);

}  // namespace quellmir::platform::ui
